/*
 * Decodes MIME encoded words in a header value to UTF-8. DecodeEncodedWords finds each "=?" and
 * passes it to DecodeWordAt, which checks the word's shape, decodes its B or Q text to bytes and
 * converts them with CharsetToUtf8. A word that fails at any step stays in the text as plain text.
 * Text between words goes through GuessToUtf8, except blanks between two decoded words, which are
 * dropped.
 */
#include "pop3/encoded_words.h"

#include "pop3/charset_text.h"

#include <optional>

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace {

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Each four symbols give three bytes. Decoding stops at the first '=' pad, and a symbol outside
// the alphabet fails the whole word.
std::optional<std::string> DecodeB(std::string_view Text)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : Text) {
        if (c == '=')
            break;
        const int value = Base64Value(c);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Leftover symbols: one carries only 6 bits, too few for a byte. Two carry 12 bits, whose top
    // 8 make one byte ("QQ": bits 1040, 1040 >> 4 = 65, 'A'). Three carry 18 bits, which make two
    // bytes.
    if (count == 1)
        return std::nullopt;
    if (count == 2)
        out += static_cast<char>((bits >> 4) & 0xFF);
    if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

// Q text never fails: '_' is a space, '=' with two hex digits is that byte ("=41" gives 'A'), and
// any other '=' is kept as it is.
std::string DecodeQ(std::string_view Text)
{
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < Text.size() && HexValue(Text[i + 1]) >= 0 && HexValue(Text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoded word that starts at Text[At] ("=?"): its length and its
// decoded text, or nullopt when it is not a word that decodes. Every scan
// stops at the next '?', which the next "=?" also holds, so a field full of
// broken words costs linear time.
std::optional<std::string> DecodeWordAt(std::string_view Text, std::size_t At, std::size_t& Length)
{
    const std::size_t charsetEnd = Text.find('?', At + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= Text.size() || Text[charsetEnd + 2] != '?')
        return std::nullopt;
    const std::size_t textStart = charsetEnd + 3;
    const std::size_t textEnd = Text.find_first_of("? \t\r\n", textStart);
    // The text ends at the next '?', which must be followed by '='. A blank before it means this
    // is no word.
    if (textEnd == std::string_view::npos || Text[textEnd] != '?' || textEnd + 1 >= Text.size()
        || Text[textEnd + 1] != '=')
        return std::nullopt;
    std::string_view charset = Text.substr(At + 2, charsetEnd - At - 2);
    if (charset.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    charset = charset.substr(0, charset.find('*'));  // a language tag may follow
    const std::string_view encoded = Text.substr(textStart, textEnd - textStart);
    const char method = Text[charsetEnd + 1];
    std::optional<std::string> bytes;
    if (method == 'B' || method == 'b')
        bytes = DecodeB(encoded);
    else if (method == 'Q' || method == 'q')
        bytes = DecodeQ(encoded);
    if (!bytes)
        return std::nullopt;
    auto text = CharsetToUtf8(*bytes, charset);
    // Length is set only for a word that converts. For "=?UTF-8?Q?a?=" at 0, textEnd is 11 and
    // Length is 13, the whole word.
    if (text)
        Length = textEnd + 2 - At;
    return text;
}

}  // namespace

std::string DecodeEncodedWords(std::string_view Text)
{
    std::string out;
    std::size_t plainStart = 0;  // text not yet copied
    bool afterWord = false;      // the text since plainStart follows a decoded word
    // Searching from at + 1 finds overlapping starts; a start inside a word already decoded is
    // skipped below.
    for (std::size_t at = Text.find("=?"); at != std::string_view::npos; at = Text.find("=?", at + 1)) {
        if (at < plainStart)
            continue;
        std::size_t length = 0;
        const auto word = DecodeWordAt(Text, at, length);
        if (!word)
            continue;
        const std::string_view between = Text.substr(plainStart, at - plainStart);
        bool blankOnly = true;
        for (const char c : between)
            blankOnly = blankOnly && IsBlank(c);
        // Blanks between two decoded words are dropped, so two adjacent words joined by a space
        // decode with no space between them; any other text, failed words included, goes through
        // GuessToUtf8.
        if (!(afterWord && blankOnly))
            out += GuessToUtf8(between);
        out += *word;
        plainStart = at + length;
        afterWord = true;
    }
    // The tail after the last decoded word, or the whole text when no word decoded.
    out += GuessToUtf8(Text.substr(plainStart));
    return out;
}
