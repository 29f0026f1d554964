#include "jconv/mime_header.h"

#include "jconv/base64_decode.h"
#include "jconv/charset_decoder.h"
#include "jconv/jis_to_utf8.h"
#include "jconv/raw_text.h"

#include <cstring>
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
    const std::size_t textStart = q + 3;
    std::size_t t = textStart;
    while (t < n && byte(t) > 0x20 && byte(t) < 0x7F && byte(t) != '?')
        ++t;
    if (n - t < 2 || Value[t] != '?' || Value[t + 1] != '=')
        return std::nullopt;
    word.text = Value.substr(textStart, t - textStart);
    word.end = t + 2;
    return word;
}

// Strict base64: the alphabet, then pad characters only at the end. A
// missing pad is forgiven, a single character left over is not.
bool DecodeB(std::string_view Text, std::string& Out)
{
    while (!Text.empty() && Text.back() == '=')
        Text.remove_suffix(1);
    if (Text.size() % 4 == 1)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t n = Text.size();
    const std::size_t start = Out.size();
    Out.resize(start + n / 4 * 3 + 2);
    char* out = Out.data() + start;
    unsigned bad = 0;
    std::size_t p = 0;
    for (; n - p >= 4; p += 4) {
        const unsigned v0 = Base64ValueOf(in[p]);
        const unsigned v1 = Base64ValueOf(in[p + 1]);
        const unsigned v2 = Base64ValueOf(in[p + 2]);
        const unsigned v3 = Base64ValueOf(in[p + 3]);
        bad |= v0 | v1 | v2 | v3;
        const unsigned group = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8);
        *out++ = static_cast<char>(group);
    }
    if (n - p >= 2) {
        const unsigned v0 = Base64ValueOf(in[p]);
        const unsigned v1 = Base64ValueOf(in[p + 1]);
        const unsigned v2 = n - p == 3 ? Base64ValueOf(in[p + 2]) : 0;
        bad |= v0 | v1 | v2;
        const unsigned group = (v0 << 18) | (v1 << 12) | (v2 << 6);
        *out++ = static_cast<char>(group >> 16);
        if (n - p == 3)
            *out++ = static_cast<char>(group >> 8);
    }
    // Only the value 64, "not base64", has bit 6.
    if ((bad & kNotBase64) != 0) {
        Out.resize(start);
        return false;
    }
    Out.resize(static_cast<std::size_t>(out - Out.data()));
    return true;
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
void DecodeQ(std::string_view Text, std::string& Out)
{
    for (std::size_t p = 0; p < Text.size(); ++p) {
        const char c = Text[p];
        if (c == '_') {
            Out.push_back(' ');
        } else if (c == '=' && p + 2 < Text.size() && HexValue(Text[p + 1]) >= 0 && HexValue(Text[p + 2]) >= 0) {
            Out.push_back(static_cast<char>(HexValue(Text[p + 1]) * 16 + HexValue(Text[p + 2])));
            p += 2;
        } else {
            Out.push_back(c);
        }
    }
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
    for (const char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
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
        AppendJisAsUtf8(Bytes, out_);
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
    std::string bytes;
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
        std::string charset;
        if (word)
            charset = CharsetName(word->charset);
        bytes.clear();
        const bool decoded = word && KnownCharset(charset) &&
                             (word->encoding == 'B' ? DecodeB(word->text, bytes) : (DecodeQ(word->text, bytes), true));
        if (!decoded) {
            ++p;
            continue;
        }
        const std::string_view between = Value.substr(textStart, p - textStart);
        if (!afterWord || !AllBlank(between))
            decoding.Text(between);
        if (IsIso2022Jp(charset))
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
