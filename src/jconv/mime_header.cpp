#include "jconv/mime_header.h"

#include "jconv/base64_decode.h"
#include "jconv/charset_decoder.h"
#include "jconv/jis_to_utf8.h"
#include "jconv/raw_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace jconv {

namespace {

struct EncodedWord {
    std::string_view charset;
    char encoding = 0;  // 'B' or 'Q'
    std::string_view text;
    std::size_t end = 0;  // just after the closing "?="
};

bool CharsetByte(unsigned char c)
{
    // Token characters, less the few that cannot be in a charset name, so
    // that a stray "=?" is given up at once.
    return c > 0x20 && c < 0x7F && c != '?' && c != '=' && c != '"' && c != '(' && c != ')' && c != ',';
}

// The encoded word that begins with the "=?" at P, if there is one.
std::optional<EncodedWord> WordAt(std::string_view Value, std::size_t P)
{
    const auto byte = [&Value](std::size_t i) { return static_cast<unsigned char>(Value[i]); };
    const std::size_t n = Value.size();
    std::size_t q = P + 2;
    while (q < n && CharsetByte(byte(q)))
        ++q;
    if (q == P + 2 || n - q < 5 || Value[q] != '?' || Value[q + 2] != '?')
        return std::nullopt;
    EncodedWord word;
    word.charset = Value.substr(P + 2, q - P - 2);
    word.encoding = static_cast<char>(Value[q + 1] & ~0x20);
    if (word.encoding != 'B' && word.encoding != 'Q')
        return std::nullopt;
    // The text up to the next '?'; its bytes are checked as it is decoded.
    const std::size_t textStart = q + 3;
    const void* const question = std::memchr(Value.data() + textStart, '?', n - textStart);
    if (question == nullptr)
        return std::nullopt;
    const auto t = static_cast<std::size_t>(static_cast<const char*>(question) - Value.data());
    if (n - t < 2 || Value[t + 1] != '=')
        return std::nullopt;
    word.text = Value.substr(textStart, t - textStart);
    word.end = t + 2;
    return word;
}

// Room for bytes that are written before they are read: grown when too
// small, never cleared, kept for the next call of the thread.
class Scratch {
public:
    char* Room(std::size_t Size)
    {
        Size = std::max<std::size_t>(Size, 256);  // never null, seldom grown
        if (Size > size_) {
            data_ = std::make_unique_for_overwrite<char[]>(Size);
            size_ = Size;
        }
        return data_.get();
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Strict base64: the alphabet, then pad characters only at the end. A
// missing pad is forgiven, a single character left over is not. Writes to
// Out, which has room for Text.size() bytes, and returns the end; null when
// the text is no base64.
char* DecodeB(std::string_view Text, char* Out)
{
    while (!Text.empty() && Text.back() == '=')
        Text.remove_suffix(1);
    if (Text.size() % 4 == 1)
        return nullptr;
    const auto* in = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t n = Text.size();
    unsigned bad = 0;
    std::size_t p = 0;
    for (; n - p >= 4; p += 4) {
        const unsigned v0 = Base64ValueOf(in[p]);
        const unsigned v1 = Base64ValueOf(in[p + 1]);
        const unsigned v2 = Base64ValueOf(in[p + 2]);
        const unsigned v3 = Base64ValueOf(in[p + 3]);
        bad |= v0 | v1 | v2 | v3;
        const unsigned group = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
        *Out++ = static_cast<char>(group >> 16);
        *Out++ = static_cast<char>(group >> 8);
        *Out++ = static_cast<char>(group);
    }
    if (n - p >= 2) {
        const unsigned v0 = Base64ValueOf(in[p]);
        const unsigned v1 = Base64ValueOf(in[p + 1]);
        const unsigned v2 = n - p == 3 ? Base64ValueOf(in[p + 2]) : 0;
        bad |= v0 | v1 | v2;
        const unsigned group = (v0 << 18) | (v1 << 12) | (v2 << 6);
        *Out++ = static_cast<char>(group >> 16);
        if (n - p == 3)
            *Out++ = static_cast<char>(group >> 8);
    }
    // Only the value 64, "not base64", has bit 6.
    return (bad & kNotBase64) != 0 ? nullptr : Out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char upper = static_cast<char>(c & ~0x20);
    if (upper >= 'A' && upper <= 'F')
        return upper - 'A' + 10;
    return -1;
}

// Q: '_' is a space and "=XX" a byte; a '=' without two hex digits is kept.
// Writes to Out, which has room for Text.size() bytes, and returns the end;
// null for a blank, control or 8-bit byte, which no Q text holds.
char* DecodeQ(std::string_view Text, char* Out)
{
    for (std::size_t p = 0; p < Text.size(); ++p) {
        const char c = Text[p];
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return nullptr;
        if (c == '_') {
            *Out++ = ' ';
        } else if (c == '=' && p + 2 < Text.size() && HexValue(Text[p + 1]) >= 0 && HexValue(Text[p + 2]) >= 0) {
            *Out++ = static_cast<char>(HexValue(Text[p + 1]) * 16 + HexValue(Text[p + 2]));
            p += 2;
        } else {
            *Out++ = c;
        }
    }
    return Out;
}

bool AllBlank(std::string_view Text)
{
    for (const char c : Text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

bool HasEightBit(std::string_view Text)
{
    // Eight bytes at a time: most header text is ASCII.
    std::uint64_t high = 0;
    std::size_t p = 0;
    for (; Text.size() - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, Text.data() + p, sizeof word);
        high |= word;
    }
    for (; p < Text.size(); ++p)
        high |= static_cast<unsigned char>(Text[p]);
    return (high & 0x8080808080808080u) != 0;
}

// The charset of most Japanese mail, recognised without building its name.
bool SentAsIso2022Jp(std::string_view Charset)
{
    constexpr std::string_view kName = "iso-2022-jp";
    if (Charset.size() != kName.size())
        return false;
    for (std::size_t i = 0; i < kName.size(); ++i) {
        const char c = Charset[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != kName[i])
            return false;
    }
    return true;
}

// The output of one call: text outside words, and decoded words, of which
// the last may wait for a neighbour of the same charset.
class Decoding {
public:
    explicit Decoding(std::string_view Value)
    {
        out_.reserve(Value.size() + Value.size() / 2 + 16);
        if (HasEightBit(Value))
            raw_ = ChooseRawCharset(Value);
    }

    void Text(std::string_view Text)
    {
        Flush();
        if (raw_)
            AppendRawText(*raw_, Text, out_);
        else
            out_.append(Text);
    }

    void Iso2022JpWord(std::string_view Bytes)
    {
        Flush();
        thread_local Scratch converted;
        char* const room = converted.Room(JisUtf8Bound(Bytes.size()));
        const char* const end = WriteJisAsUtf8(Bytes, room);
        out_.append(room, static_cast<std::size_t>(end - room));
    }

    void Word(const std::string& Charset, std::string_view Bytes)
    {
        if (!pendingCharset_.empty() && pendingCharset_ != Charset)
            Flush();
        pendingCharset_ = Charset;
        pending_.append(Bytes);
    }

    std::string Result()
    {
        Flush();
        return std::move(out_);
    }

private:
    std::string out_;
    std::optional<RawCharset> raw_;
    std::string pendingCharset_;
    std::string pending_;

    void Flush()
    {
        if (pendingCharset_.empty())
            return;
        AppendCharset(pendingCharset_, pending_, out_);
        pendingCharset_.clear();
        pending_.clear();
    }
};

}  // namespace

std::string DecodeMimeHeader(std::string_view Value)
{
    Decoding decoding(Value);
    thread_local Scratch wordBytes;
    std::size_t textStart = 0;  // text not yet given to the decoding
    bool afterWord = false;
    std::size_t p = 0;
    while (p + 1 < Value.size()) {
        const void* const found = std::memchr(Value.data() + p, '=', Value.size() - p - 1);
        if (found == nullptr)
            break;
        p = static_cast<std::size_t>(static_cast<const char*>(found) - Value.data());
        if (Value[p + 1] != '?') {
            ++p;
            continue;
        }
        const std::optional<EncodedWord> word = WordAt(Value, p);
        bool iso2022Jp = false;
        std::string charset;
        if (word) {
            iso2022Jp = SentAsIso2022Jp(word->charset);
            if (!iso2022Jp) {
                charset = CharsetName(word->charset);
                iso2022Jp = IsIso2022Jp(charset);
            }
        }
        const char* end = nullptr;
        char* const room = word ? wordBytes.Room(word->text.size()) : nullptr;
        if (word && (iso2022Jp || KnownCharset(charset)))
            end = word->encoding == 'B' ? DecodeB(word->text, room) : DecodeQ(word->text, room);
        if (end == nullptr) {
            ++p;
            continue;
        }
        const std::string_view bytes(room, static_cast<std::size_t>(end - room));
        const std::string_view between = Value.substr(textStart, p - textStart);
        if (!afterWord || !AllBlank(between))
            decoding.Text(between);
        if (iso2022Jp)
            decoding.Iso2022JpWord(bytes);
        else
            decoding.Word(charset, bytes);
        afterWord = true;
        p = textStart = word->end;
    }
    decoding.Text(Value.substr(textStart));
    return decoding.Result();
}

}  // namespace jconv
