/*
 * Converts text between Shift-JIS (CP932) and UTF-8 through iconv-backed converters, one per
 * thread and direction, opened on the first call in each thread. The overloads without a flag
 * forward to the flagged ones and drop the flag. When a converter is not usable, each byte from
 * 0x80 up is swapped for a replacement and the flag reports whether any such byte was present.
 */
#include "platform/sjis.h"

#include "platform/iconv_converter.h"

#include <string_view>

namespace {

constexpr std::string_view kReplacementSjis = "?";

bool IsAscii(std::string_view in)
{
    for (const char c : in)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Without a converter (iconv lacks CP932) only ASCII survives.
std::string AsciiOnly(std::string_view in, std::string_view replacement)
{
    std::string out;
    out.reserve(in.size());
    // Each byte from 0x80 up is replaced separately, so a two-byte Shift-JIS character yields two
    // replacements.
    for (const char c : in) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += replacement;
    }
    return out;
}

}  // namespace

std::string SjisToUtf8(const std::string& Sjis)
{
    bool replaced = false;
    return SjisToUtf8(Sjis, replaced);
}

std::string Utf8ToSjis(const std::string& Utf8)
{
    bool replaced = false;
    return Utf8ToSjis(Utf8, replaced);
}

// One converter per thread and direction: opening one per call costs more
// than the conversion.
std::string SjisToUtf8(const std::string& Sjis, bool& Replaced)
{
    thread_local IconvToUtf8 converter("CP932");
    if (!converter.Usable()) {
        Replaced = !IsAscii(Sjis);
        return AsciiOnly(Sjis, kReplacementUtf8);
    }
    std::string out;
    // A one-byte Shift-JIS character stays one UTF-8 byte and a two-byte one becomes three, so
    // half again the input size is a starting guess: 100 input bytes reserve 150.
    out.reserve(Sjis.size() * 3 / 2);
    // AppendConverted answers false when it had to substitute something, so Replaced is its
    // negation.
    Replaced = !converter.AppendConverted(Sjis, out);
    return out;
}

std::string Utf8ToSjis(const std::string& Utf8, bool& Replaced)
{
    // The converter is given TBrokenUtf8::OneMarkPerByte, and each failed conversion writes
    // kReplacementSjis.
    thread_local IconvConverter converter("CP932", "UTF-8", TBrokenUtf8::OneMarkPerByte);
    if (!converter.Usable()) {
        Replaced = !IsAscii(Utf8);
        return AsciiOnly(Utf8, kReplacementSjis);
    }
    std::string out;
    out.reserve(Utf8.size());
    Replaced = !converter.AppendConverted(Utf8, out, kReplacementSjis);
    return out;
}
