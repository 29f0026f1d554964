/*
 * Guesses the charset of raw 8-bit header text and decodes it to UTF-8. ChooseRawCharset accepts
 * valid UTF-8 at once, otherwise decodes the whole text both as cp932 and as euc-jp through
 * AppendCharset, dropping any reading that holds U+FFFD; AppendRawText then decodes with the
 * chosen charset.
 */
#include "jconv/raw_text.h"

#include "jconv/charset_decoder.h"
#include "jconv/utf8_text.h"

#include <optional>

namespace jconv {

namespace {

// Half-width kana (U+FF61..U+FF9F) and private-use characters (U+E000..U+F8FF)
// in valid UTF-8: rare in real Japanese text, common in a misreading.
int Oddities(std::string_view Utf8)
{
    int count = 0;
    // Only three-byte lead bytes are decoded, and the two continuation bytes after one are
    // skipped; for example EF BD B1 gives 0xFF71, which counts.
    for (std::size_t p = 0; p + 2 < Utf8.size(); ++p) {
        const auto byte = [&Utf8](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(Utf8[i])); };
        if ((byte(p) & 0xF0u) != 0xE0u)
            continue;
        const unsigned code = ((byte(p) & 0x0Fu) << 12) | ((byte(p + 1) & 0x3Fu) << 6) | (byte(p + 2) & 0x3Fu);
        if ((code >= 0xFF61 && code <= 0xFF9F) || (code >= 0xE000 && code <= 0xF8FF))
            ++count;
        p += 2;
    }
    return count;
}

// The text read in Name when every byte of it is allowed there.
std::optional<std::string> CleanReading(std::string_view Name, std::string_view Text)
{
    std::string out;
    AppendCharset(Name, Text, out);
    if (out.find(kReplacementUtf8) != std::string::npos)
        return std::nullopt;
    return out;
}

}  // namespace

RawCharset ChooseRawCharset(std::string_view Text)
{
    if (IsValidUtf8(Text))
        return RawCharset::Utf8;
    const std::optional<std::string> sjis = CleanReading("cp932", Text);
    const std::optional<std::string> euc = CleanReading("euc-jp", Text);
    if (sjis && euc)
        return Oddities(*euc) < Oddities(*sjis) ? RawCharset::EucJp : RawCharset::Cp932;
    // When neither reading is clean, Cp932.
    return euc && !sjis ? RawCharset::EucJp : RawCharset::Cp932;
}

void AppendRawText(RawCharset Charset, std::string_view Text, std::string& Out)
{
    switch (Charset) {
    case RawCharset::Utf8:
        AppendUtf8Repaired(Out, Text);
        return;
    case RawCharset::Cp932:
        AppendCharset("cp932", Text, Out);
        return;
    case RawCharset::EucJp:
        AppendCharset("euc-jp", Text, Out);
        return;
    }
}

}  // namespace jconv
