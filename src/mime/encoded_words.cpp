#include "mime/encoded_words.h"

#include "jconv/base64_decode.h"
#include "jconv/charset_decoder.h"
#include "jconv/jis_to_utf8.h"
#include "jconv/raw_text.h"
#include "mime/header_fields.h"
#include "platform/byte_buffer.h"
#include "platform/hex_digit.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mime {

using namespace jconv;

namespace {

// What comes before an encoded word's text: "=?" charset "?" encoding "?".
struct WordHead {
    std::string_view charset;
    bool iso2022Jp = false;  // the charset is "ISO-2022-JP" in some letter case
    char encoding = 0;       // 'B' or 'Q'
    std::size_t text = 0;    // where the text begins
};

constexpr std::size_t kNoWord = std::string_view::npos;

// The position of the first C in Text from From on, or Text.size(). Inline
// and sixteen bytes at a time: the distances are short, a call to memchr
// costs more than the search.
inline std::size_t FindByte(std::string_view Text, std::size_t From, char C)
{
    const std::size_t n = Text.size();
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(C);
    while (n - From >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + From));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        if (found != 0)
            return From + static_cast<std::size_t>(std::countr_zero(found));
        From += 16;
    }
    if (n >= 16 && From < n) {
        // The last sixteen bytes, of which those before From are done.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + n - 16));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) >> (From - (n - 16));
        return found != 0 ? From + static_cast<std::size_t>(std::countr_zero(found)) : n;
    }
#endif
    while (From < n && Text[From] != C)
        ++From;
    return From;
}

// Token characters, less the few that cannot be in a charset name, so that
// a stray "=?" is given up at once; looked up, as every byte of a name is.
constexpr std::array<bool, 256> kCharsetBytes = [] {
    std::array<bool, 256> bytes{};
    for (unsigned c = 0x21; c < 0x7F; ++c)
        bytes[c] = c != '?' && c != '=' && c != '"' && c != '(' && c != ')' && c != ',';
    return bytes;
}();

bool CharsetByte(unsigned char c)
{
    return kCharsetBytes[c];
}

// True when "ISO-2022-JP?" in any letter case is at P, the charset of most
// Japanese mail: two compares, the letters folded by their bit 5 alone.
bool Iso2022JpAt(std::string_view Value, std::size_t P)
{
    static_assert(std::endian::native == std::endian::little, "the words are little-endian");
    constexpr std::uint64_t kName = 0x32323032'2d6f7369u;      // "iso-2022"
    constexpr std::uint64_t kNameLetters = 0x00000000'00202020u;
    constexpr std::uint32_t kTail = 0x3f706a2du;               // "-jp?"
    constexpr std::uint32_t kTailLetters = 0x00202000u;
    if (Value.size() - P < 12)
        return false;
    std::uint64_t name;
    std::uint32_t tail;
    std::memcpy(&name, Value.data() + P, sizeof name);
    std::memcpy(&tail, Value.data() + P + 8, sizeof tail);
    return (name | kNameLetters) == kName && (tail | kTailLetters) == kTail;
}

// The head of the encoded word that begins with the "=?" at P, if there is
// one; the text and the closing "?=" are read as the text is decoded.
std::optional<WordHead> WordHeadAt(std::string_view Value, std::size_t P)
{
    const auto byte = [&Value](std::size_t i) { return static_cast<unsigned char>(Value[i]); };
    const std::size_t n = Value.size();
    std::size_t q = P + 2;
    const bool iso2022Jp = Iso2022JpAt(Value, q);
    if (iso2022Jp)
        q += 11;
    while (q < n && CharsetByte(byte(q)))
        ++q;
    if (q == P + 2 || n - q < 5 || Value[q] != '?' || Value[q + 2] != '?')
        return std::nullopt;
    WordHead head;
    head.charset = Value.substr(P + 2, q - P - 2);
    head.iso2022Jp = iso2022Jp;
    head.encoding = static_cast<char>(Value[q + 1] & ~0x20);
    if (head.encoding != 'B' && head.encoding != 'Q')
        return std::nullopt;
    head.text = q + 3;
    return head;
}

// The last group of a B word, from P up to the closing "?=", one byte at a
// time: up to three characters of the alphabet, the pad, "?=". Writes and
// returns as DecodeBWord.
std::size_t DecodeLastGroup(std::string_view Value, std::size_t P, char*& Out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(Value.data());
    const std::size_t n = Value.size();
    unsigned values[3] = {0, 0, 0};
    std::size_t k = 0;
    for (; P < n && k < 3 && Base64ValueOf(in[P]) != kNotBase64; ++P)
        values[k++] = Base64ValueOf(in[P]);
    if (k == 1)
        return kNoWord;
    while (P < n && in[P] == '=')
        ++P;
    if (n - P < 2 || in[P] != '?' || in[P + 1] != '=')
        return kNoWord;
    const unsigned group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6);
    if (k >= 2)
        *Out++ = static_cast<char>(group >> 16);
    if (k == 3)
        *Out++ = static_cast<char>(group >> 8);
    return P + 2;
}

// Strict base64 from From up to the closing "?=": the alphabet, then pad
// characters only at the end. A missing pad is forgiven, a single character
// left over is not. Writes the bytes at Out, which has room for as many as
// there are characters and four more, and moves it past them. Returns where
// the word ends (after "?="), or kNoWord when the text is no base64 or is not
// closed.
std::size_t DecodeBWord(std::string_view Value, std::size_t From, char*& Out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(Value.data());
    const std::size_t n = Value.size();
    const auto& place = kBase64InGroup;
    std::size_t p = From;
    for (; n - p >= 4; p += 4) {
        const std::uint32_t group = place[0][in[p]] | place[1][in[p + 1]] | place[2][in[p + 2]] | place[3][in[p + 3]];
        if ((group & kNotBase64InGroup) != 0)
            break;
        // Four bytes written, three kept: the room has the spare byte.
        const std::uint32_t bytes = __builtin_bswap32(group << 8);
        std::memcpy(Out, &bytes, sizeof bytes);
        Out += 3;
    }
    // The last group: up to three characters of the alphabet, the pad, "?=".
    // Counted without branches where there is room to look ahead: the
    // lengths of words vary at random, and a mispredicted branch costs more
    // than the few loads.
    if (n - p < 5)
        return DecodeLastGroup(Value, p, Out);
    const unsigned v0 = Base64ValueOf(in[p]);
    const unsigned v1 = Base64ValueOf(in[p + 1]);
    const unsigned v2 = Base64ValueOf(in[p + 2]);
    const unsigned a0 = v0 != kNotBase64;
    const unsigned a1 = a0 & (v1 != kNotBase64);
    const unsigned a2 = a1 & (v2 != kNotBase64);
    const unsigned k = a0 + a1 + a2;
    if (k == 1)
        return kNoWord;
    p += k;
    p += in[p] == '=';
    p += in[p] == '=';
    while (p < n && in[p] == '=')
        ++p;
    if (n - p < 2 || in[p] != '?' || in[p + 1] != '=')
        return kNoWord;
    // Two bytes written, the ones the characters hold kept.
    const unsigned group = ((v0 & a0 * 0x3Fu) << 18) | ((v1 & a1 * 0x3Fu) << 12) | ((v2 & a2 * 0x3Fu) << 6);
    Out[0] = static_cast<char>(group >> 16);
    Out[1] = static_cast<char>(group >> 8);
    Out += k - (k != 0);
    return p + 2;
}

// What a byte means in Q text: a hex digit's value, or one of the kinds
// below; one lookup instead of a chain of compares.
constexpr unsigned char kQOther = 16;
constexpr unsigned char kQUnderscore = 17;
constexpr unsigned char kQEquals = 18;
constexpr unsigned char kQQuestion = 19;
constexpr unsigned char kQNever = 20;

constexpr std::array<unsigned char, 256> kQBytes = [] {
    std::array<unsigned char, 256> kinds{};
    for (std::size_t c = 0; c < 256; ++c) {
        const int digit = HexDigitValue(static_cast<char>(c));
        kinds[c] = digit >= 0 ? static_cast<unsigned char>(digit) : kQOther;
        if (c <= 0x20 || c >= 0x7F)
            kinds[c] = kQNever;  // a blank, control or 8-bit byte
    }
    kinds['_'] = kQUnderscore;
    kinds['='] = kQEquals;
    kinds['?'] = kQQuestion;
    return kinds;
}();

// Q from From up to the closing "?=": '_' is a space and "=XX" a byte; a
// '=' without two hex digits is kept. Writes and returns as DecodeBWord; a
// blank, control or 8-bit byte, which no Q text holds, gives kNoWord.
std::size_t DecodeQWord(std::string_view Value, std::size_t From, char*& Out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(Value.data());
    const std::size_t n = Value.size();
    for (std::size_t p = From; p < n; ++p) {
        const unsigned char kind = kQBytes[in[p]];
        if (kind < kQUnderscore) {  // a digit or other text, kept as it is
            *Out++ = static_cast<char>(in[p]);
        } else if (kind == kQUnderscore) {
            *Out++ = ' ';
        } else if (kind == kQEquals) {
            const unsigned char high = p + 2 < n ? kQBytes[in[p + 1]] : kQOther;
            const unsigned char low = p + 2 < n ? kQBytes[in[p + 2]] : kQOther;
            if (high < 16 && low < 16) {
                *Out++ = static_cast<char>(high * 16 + low);
                p += 2;
            } else {
                *Out++ = '=';
            }
        } else if (kind == kQQuestion) {
            return p + 1 < n && in[p + 1] == '=' ? p + 2 : kNoWord;
        } else {
            return kNoWord;
        }
    }
    return kNoWord;
}

bool AllBlank(std::string_view Text)
{
    for (const char c : Text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// What raw text a value holds: 8-bit bytes, and escapes (ESC) that may be
// raw ISO-2022-JP. One pass, sixteen bytes at a time: most header text is
// ASCII.
struct RawBytes {
    bool eightBit = false;
    bool escape = false;
};

RawBytes RawBytesOf(std::string_view Text)
{
    std::size_t p = 0;
    unsigned high = 0;
    unsigned escape = 0;
#ifdef __SSE2__
    __m128i any = _mm_setzero_si128();
    __m128i escapes = _mm_setzero_si128();
    const __m128i esc = _mm_set1_epi8('\x1B');
    for (; Text.size() - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + p));
        any = _mm_or_si128(any, chunk);
        escapes = _mm_or_si128(escapes, _mm_cmpeq_epi8(chunk, esc));
    }
    if (p > 0 && p < Text.size()) {
        // The rest within the last sixteen bytes, some looked at twice.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + Text.size() - 16));
        any = _mm_or_si128(any, chunk);
        escapes = _mm_or_si128(escapes, _mm_cmpeq_epi8(chunk, esc));
        p = Text.size();
    }
    high = static_cast<unsigned>(_mm_movemask_epi8(any));
    escape = static_cast<unsigned>(_mm_movemask_epi8(escapes));
#endif
    for (; p < Text.size(); ++p) {
        high |= static_cast<unsigned char>(Text[p]) & 0x80u;
        escape |= Text[p] == '\x1B' ? 1u : 0u;
    }
    return {high != 0, escape != 0};
}

// A buffer of the thread for text converted by a charset decoder, before it
// joins the output: emptied, never freed.
std::string& Scratch()
{
    thread_local std::string scratch;
    scratch.clear();
    return scratch;
}

// The output of one call: text outside words, and decoded words, of which
// the last may wait for a neighbour of the same charset. A word's bytes are
// decoded straight after those waiting, so that joining them costs no copy.
class Decoding {
public:
    explicit Decoding(std::string_view Value) : buffer_(Buffer()), pending_(PendingBuffer())
    {
        // The charset of raw text is chosen from all of the value. Old
        // Japanese mailers send ISO-2022-JP as it is, in 7 bits: an escape
        // sequence tells it from ASCII.
        const RawBytes raw = RawBytesOf(Value);
        if (raw.eightBit)
            raw_ = ChooseRawCharset(Value);
        else
            rawJis_ = raw.escape;
    }

    void Text(std::string_view Text)
    {
        Flush();
        if (rawJis_) {
            AppendJis(Text);
            return;
        }
        if (!raw_) {
            Append(Text);
            return;
        }
        std::string& decoded = Scratch();
        AppendRawText(*raw_, Text, decoded);
        Append(decoded);
    }

    // Where the bytes of the next word go, Size at most (and four spare).
    // Unless the word may join the waiting ones (same charset, nothing but
    // blanks between), those are sent on first: should the word prove
    // malformed after all, its text is no blank and would send them on too.
    char* WordRoom(bool Joinable, std::string_view Charset, std::size_t Size)
    {
        if (!Joinable || pendingCharset_ != Charset)
            Flush();
        return pending_.Room(pendingUsed_, Size + 4);
    }

    // The bytes of an ISO-2022-JP word, from WordRoom up to End.
    void Iso2022JpWord(const char* End)
    {
        AppendJis(std::string_view(pending_.Data(), static_cast<std::size_t>(End - pending_.Data())));
    }

    // The bytes of a word of Charset, from WordRoom up to End: they wait for
    // the next word, which may finish a character they split.
    void Word(std::string_view Charset, bool Utf8, const char* End)
    {
        pendingCharset_ = Charset;
        pendingUtf8_ = Utf8;
        pendingUsed_ = static_cast<std::size_t>(End - pending_.Data());
    }

    // The decoded text, in the buffer of the thread until its next call.
    std::string_view Result()
    {
        Flush();
        return {buffer_.Data(), used_};
    }

private:
    ByteBuffer& buffer_;
    std::size_t used_ = 0;
    ByteBuffer& pending_;
    std::size_t pendingUsed_ = 0;
    std::string pendingCharset_;
    bool pendingUtf8_ = false;  // the charset is UTF-8 by one of its names
    std::optional<RawCharset> raw_;
    bool rawJis_ = false;

    static ByteBuffer& Buffer()
    {
        thread_local ByteBuffer buffer;
        return buffer;
    }

    static ByteBuffer& PendingBuffer()
    {
        thread_local ByteBuffer buffer;
        return buffer;
    }

    void Append(std::string_view Bytes)
    {
        if (Bytes.empty())
            return;
        std::memcpy(buffer_.Room(used_, Bytes.size()), Bytes.data(), Bytes.size());
        used_ += Bytes.size();
    }

    void AppendJis(std::string_view Jis)
    {
        char* const room = buffer_.Room(used_, JisUtf8Bound(Jis.size()));
        used_ = static_cast<std::size_t>(WriteJisAsUtf8(Jis, room) - buffer_.Data());
    }

    void Flush()
    {
        if (pendingCharset_.empty())
            return;
        const std::string_view bytes(pending_.Data(), pendingUsed_);
        if (pendingUtf8_ && IsValidUtf8(bytes)) {
            Append(bytes);  // nothing to convert or repair
        } else {
            std::string& decoded = Scratch();
            AppendCharset(pendingCharset_, bytes, decoded);
            Append(decoded);
        }
        pendingCharset_.clear();
        pendingUsed_ = 0;
    }
};

// The charset of a word as sent, normalised and looked up once for a run of
// words that name it alike: mail repeats one charset word after word.
struct WordCharset {
    std::string sent;
    std::string name;  // as CharsetName gives it
    bool iso2022Jp = false;
    bool utf8 = false;
    bool known = false;
};

const WordCharset& CharsetOfWord(std::string_view Sent)
{
    thread_local WordCharset last;
    if (Sent != last.sent) {
        last.sent = Sent;
        last.name = CharsetName(Sent);
        last.iso2022Jp = IsIso2022Jp(last.name);
        last.utf8 = IsUtf8(last.name);
        last.known = last.iso2022Jp || KnownCharset(last.name);
    }
    return last;
}

}  // namespace

std::string DecodeEncodedWords(std::string_view Value)
{
    return std::string(DecodedEncodedWordsView(Value));
}

std::string_view DecodedEncodedWordsView(std::string_view Value)
{
    Decoding decoding(Value);
    std::size_t textStart = 0;  // text not yet given to the decoding
    bool afterWord = false;
    std::size_t p = 0;
    while (p + 1 < Value.size()) {
        p = FindByte(Value, p, '=');
        if (p + 1 >= Value.size())
            break;
        if (Value[p + 1] != '?') {
            ++p;
            continue;
        }
        const std::optional<WordHead> head = WordHeadAt(Value, p);
        const WordCharset* charset = nullptr;
        if (head && !head->iso2022Jp)
            charset = &CharsetOfWord(head->charset);
        const bool iso2022Jp = head && (head->iso2022Jp || charset->iso2022Jp);
        if (!head || !(iso2022Jp || charset->known)) {
            ++p;
            continue;
        }
        const std::string_view between = Value.substr(textStart, p - textStart);
        const bool textBefore = !afterWord || !AllBlank(between);
        const std::string_view name = iso2022Jp ? std::string_view() : std::string_view(charset->name);
        // Neither encoding gives more bytes than it has characters.
        char* const bytes = decoding.WordRoom(!iso2022Jp && !textBefore, name, Value.size() - head->text);
        char* end = bytes;
        const std::size_t wordEnd = head->encoding == 'B' ? DecodeBWord(Value, head->text, end)
                                                          : DecodeQWord(Value, head->text, end);
        if (wordEnd == kNoWord) {
            ++p;
            continue;
        }
        if (textBefore)
            decoding.Text(between);
        if (iso2022Jp)
            decoding.Iso2022JpWord(end);
        else
            decoding.Word(name, charset->utf8, end);
        afterWord = true;
        p = textStart = wordEnd;
    }
    decoding.Text(Value.substr(textStart));
    return decoding.Result();
}

std::string DecodedField(const TExStringList& Header, std::string_view Name, TFieldPick Pick)
{
    return DecodeEncodedWords(UnfoldedField(Header, Name, Pick));
}

}  // namespace mime
