/*
 * Converts mail text in a named charset to UTF-8. UTF-8 is only checked. Japanese charsets go to
 * iconv under fixed names with fallbacks; ISO-2022-JP that iconv refuses, or leaves escapes in, is
 * rewritten to Shift-JIS here and then converted as CP932. Any other name goes to iconv
 * uppercased. GuessToUtf8 tries UTF-8, Shift_JIS and EUC-JP in turn.
 */
#include "pop3/charset_text.h"

#include "pop3/header_text.h"

#include <array>
#include <cerrno>

#include <iconv.h>

namespace {

// One iconv conversion descriptor, closed with its owner.
class TIconv {
public:
    explicit TIconv(const char* From) : cd_(::iconv_open("UTF-8", From)) {}
    ~TIconv()
    {
        if (Valid())
            ::iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open returns (iconv_t)-1 when it cannot convert from the given name, for example an
    // unknown charset; Iconv then gives nothing.
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string_view Bytes)
    {
        std::string out;
        std::array<char, 4096> chunk{};
        char* in = const_cast<char*>(Bytes.data());  // iconv's interface; the bytes are not changed
        std::size_t inLeft = Bytes.size();
        for (bool flushing = false;;) {
            char* outPtr = chunk.data();
            std::size_t outLeft = chunk.size();
            // Once the input is used up, a call with no input writes whatever returns a stateful
            // encoding to its initial shift state.
            const std::size_t result = flushing ? ::iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                                : ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(chunk.data(), chunk.size() - outLeft);
            if (result == static_cast<std::size_t>(-1)) {
                // E2BIG only means the chunk filled up. Its bytes are already appended and in and
                // inLeft have moved on, so the same call repeats with an empty chunk.
                if (errno == E2BIG)
                    continue;
                return std::nullopt;  // an invalid or truncated sequence
            }
            if (flushing)
                return out;
            flushing = true;  // the shift state back to its start
        }
    }

private:
    iconv_t cd_;
};

std::optional<std::string> Iconv(std::string_view Bytes, const char* From)
{
    TIconv cd(From);
    if (!cd.Valid())
        return std::nullopt;
    return cd.Convert(Bytes);
}

// ISO-2022-JP as Windows writes it, read into Shift-JIS (CP932): the JIS
// rows map onto Shift-JIS by arithmetic, so the NEC and IBM rows and
// half-width kana come through where the strict charset refuses them.
std::optional<std::string> Iso2022JpToCp932(std::string_view Bytes)
{
    enum class TSet { Ascii, Kanji, Kana };
    TSet set = TSet::Ascii;
    std::string out;
    for (std::size_t i = 0; i < Bytes.size();) {
        const auto c = static_cast<unsigned char>(Bytes[i]);
        if (c == 0x1B) {
            // substr clamps at the end of the input, so an ESC in the last two bytes yields a
            // short escape that matches nothing and fails.
            const std::string_view escape = Bytes.substr(i + 1, 2);
            if (escape == "$B" || escape == "$@")
                set = TSet::Kanji;
            else if (escape == "(B" || escape == "(J")
                set = TSet::Ascii;
            else if (escape == "(I")
                set = TSet::Kana;
            else
                return std::nullopt;
            i += 3;
            continue;
        }
        if (c >= 0x80)
            return std::nullopt;
        // Line ends pass through in any set and leave the set unchanged, so a shift lasts across
        // lines until the next escape.
        if (c == '\r' || c == '\n' || set == TSet::Ascii) {
            out += static_cast<char>(c);
            ++i;
        } else if (set == TSet::Kana) {
            if (c < 0x21 || c > 0x5F)
                return std::nullopt;
            // Kana 0x21..0x5F become 0xA1..0xDF, the single-byte half-width kana of Shift-JIS.
            out += static_cast<char>(c + 0x80);
            ++i;
        } else {
            if (i + 1 >= Bytes.size())
                return std::nullopt;
            const unsigned j1 = c;
            const auto j2 = static_cast<unsigned char>(Bytes[i + 1]);
            if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E)
                return std::nullopt;
            // For an odd row, JIS 0x21 0x21 gives s1 = (0x22 >> 1) + 0x70 = 0x81 and s2 = 0x21 +
            // 0x1F = 0x40. Rows above 0x5E add 0xB0 instead, so row 0x5F starts at 0xE0.
            const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
            unsigned s2 = j2 + ((j1 & 1) != 0 ? 0x1F : 0x7D);
            // A trail byte of 0x7F is skipped: in an odd row, j2 = 0x60 would give 0x7F and
            // becomes 0x80.
            if ((j1 & 1) != 0 && s2 >= 0x7F)
                ++s2;
            out += static_cast<char>(s1);
            out += static_cast<char>(s2);
            i += 2;
        }
    }
    return out;
}

bool IsCharset(std::string_view Upper, std::initializer_list<std::string_view> Names)
{
    for (const std::string_view name : Names) {
        if (Upper == name)
            return true;
    }
    return false;
}

}  // namespace

// Accepts only shortest-form sequences up to U+10FFFF with no surrogates. C0, C1 and F5..FF never
// lead, and the first trail byte is narrowed after E0, ED, F0 and F4. So ED A0 80, a surrogate,
// fails because A0 exceeds 0x9F.
bool IsValidUtf8(std::string_view Text)
{
    for (std::size_t i = 0; i < Text.size();) {
        const auto c = static_cast<unsigned char>(Text[i]);
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + length > Text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto t = static_cast<unsigned char>(Text[i + k]);
            if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

std::optional<std::string> CharsetToUtf8(std::string_view Bytes, std::string_view Charset)
{
    std::string upper = AsciiUpper(Charset);
    // The name reaches iconv_open through c_str, where an embedded NUL would cut it short, so such
    // a name is refused.
    if (upper.empty() || upper.find('\0') != std::string::npos)
        return std::nullopt;
    if (IsCharset(upper, {"UTF-8", "UTF8"}))
        return IsValidUtf8(Bytes) ? std::optional<std::string>(Bytes) : std::nullopt;
    if (IsCharset(upper, {"ISO-2022-JP", "CSISO2022JP", "ISO-2022-JP-MS", "CP50220", "CP50221", "CP50222"})) {
        // iconv passes an escape sequence it does not know (ESC ( I) through.
        if (auto text = Iconv(Bytes, "ISO-2022-JP"); text && text->find('\x1B') == std::string::npos)
            return text;
        if (const auto sjis = Iso2022JpToCp932(Bytes))
            return Iconv(*sjis, "CP932");
        return std::nullopt;
    }
    if (IsCharset(upper, {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "X-SJIS", "MS_KANJI", "CSSHIFTJIS", "CP932",
                          "WINDOWS-31J", "MS932"})) {
        // As Windows writes it: 0x5C is a backslash, and the NEC and IBM rows
        // are there.
        return Iconv(Bytes, "CP932");
    }
    if (IsCharset(upper, {"EUC-JP", "EUCJP", "X-EUC-JP", "CSEUCPKDFMTJAPANESE", "EUCJP-MS", "EUC-JP-MS"})) {
        // The strict EUC-JP table is tried first; EUC-JP-MS is only a fallback for the bytes it
        // refuses.
        if (auto text = Iconv(Bytes, "EUC-JP"))
            return text;
        return Iconv(Bytes, "EUC-JP-MS");
    }
    return Iconv(Bytes, upper.c_str());
}

std::string GuessToUtf8(std::string_view Bytes)
{
    if (IsValidUtf8(Bytes))
        return std::string(Bytes);
    if (auto text = CharsetToUtf8(Bytes, "SHIFT_JIS"))
        return *std::move(text);
    if (auto text = CharsetToUtf8(Bytes, "EUC-JP"))
        return *std::move(text);
    // Last resort: ASCII bytes are kept and every byte from 0x80 becomes '_', so the result is
    // always valid UTF-8.
    std::string out;
    for (const char c : Bytes)
        out += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    return out;
}
