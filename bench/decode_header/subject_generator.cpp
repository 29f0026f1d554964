/*
 * Produces reproducible Subject lines from an mt19937 seeded by the caller: the same seed and the
 * same sequence of calls give the same lines. Next builds four forms of each line in step. ASCII
 * text goes into all four alike through addText. Each ISO-2022-JP word from WordJis is put into
 * the line as B-encoded JIS, as raw JIS bytes, and, after jconv::AppendJisAsUtf8, as UTF-8 in B
 * and in Q encoding. Roll is the only source of randomness, so adding or reordering Roll calls
 * changes every later line.
 */
#include "subject_generator.h"

#include "jconv/jis_to_utf8.h"

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kOpen = "=?ISO-2022-JP?B?";
constexpr std::string_view kOpenUtf8 = "=?UTF-8?B?";
constexpr std::string_view kClose = "?=";

constexpr std::array<std::string_view, 12> kWords = {
    "Re:",   "Fwd:",    "meeting", "report", "2024-05", "[list:1234]",
    "draft", "invoice", "#42",     "(3)",    "update",  "OK",
};

// Standard base64 with '=' padding. Each group of up to three bytes gives four characters, and `k
// <= n` writes n + 1 of them before padding. Example: a final group of 2 bytes gives 3 characters
// and one '='; empty input gives an empty string.
std::string Base64(std::string_view Bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < Bytes.size(); i += 3) {
        const std::size_t n = Bytes.size() - i < 3 ? Bytes.size() - i : 3;
        unsigned group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(Bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

// Q-style encoding. A space becomes '_', ASCII letters and digits are copied as they are, and
// every other byte becomes '=' plus two upper-case hex digits. Example: byte 0xE3 becomes "=E3".
std::string QuotedPrintable(std::string_view Bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : Bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ') {
            text += '_';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            text += c;
        } else {
            text += '=';
            text += kHex[u >> 4];
            text += kHex[u & 0xF];
        }
    }
    return text;
}

} // namespace

// Both bounds are inclusive. A fresh distribution is built on each call, so all state lives in
// random_.
int SubjectGenerator::Roll(int Low, int High)
{
    return std::uniform_int_distribution<int>(Low, High)(random_);
}

std::string SubjectGenerator::AsciiPhrase()
{
    std::string phrase;
    // Joins 1 to 5 words with single spaces, with no leading or trailing space.
    const int words = Roll(1, 5);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            phrase += ' ';
        phrase += kWords[static_cast<std::size_t>(Roll(0, static_cast<int>(kWords.size()) - 1))];
    }
    return phrase;
}

// Kana and level-1 kanji in runs, with the odd ASCII run between them (a
// number, a tag), always ending in ASCII mode so that each word stands
// alone, and short enough for one 75-byte word.
std::string SubjectGenerator::WordJis()
{
    std::string jis;
    bool twoByte = false;
    // Starts in two-byte mode 8 times in 10.
    bool wantTwoByte = Roll(0, 9) < 8;
    const int chars = Roll(2, 14);
    for (int i = 0; i < chars; ++i) {
        // Each character has a 12 in 100 chance of switching mode. An escape sequence is written
        // only when the mode actually changes.
        if (Roll(0, 99) < 12)
            wantTwoByte = !wantTwoByte;
        if (wantTwoByte != twoByte) {
            jis += wantTwoByte ? "\x1B$B" : "\x1B(B";
            twoByte = wantTwoByte;
        }
        if (!twoByte) {
            jis += static_cast<char>(Roll('a', 'z'));
            continue;
        }
        // 3 in 10 characters use row 0x24 and 1 in 10 use row 0x25. The other 6 take a first byte
        // of 0x30 to 0x4E and a second byte of 0x21 to 0x7E.
        const int kind = Roll(0, 9);
        if (kind < 3) { // hiragana
            jis += '\x24';
            jis += static_cast<char>(Roll(0x21, 0x73));
        } else if (kind < 4) { // katakana
            jis += '\x25';
            jis += static_cast<char>(Roll(0x21, 0x76));
        } else { // level-1 kanji
            jis += static_cast<char>(Roll(0x30, 0x4E));
            jis += static_cast<char>(Roll(0x21, 0x7E));
        }
    }
    if (twoByte)
        jis += "\x1B(B";
    return jis;
}

SubjectGenerator::Line SubjectGenerator::Next()
{
    // All four forms start with the same header name.
    Line line{"Subject: ", "Subject: ", "Subject: ", "Subject: "};
    const auto addText = [&line](const std::string& text) {
        line.encoded += text;
        line.rawJis += text;
        line.utf8 += text;
        line.q += text;
    };
    // One line in four is plain ASCII and is returned without any encoded word.
    if (Roll(0, 3) == 0) { // plain ASCII subject
        addText(AsciiPhrase());
        return line;
    }
    // One in three of the other lines starts with an ASCII phrase.
    if (Roll(0, 2) == 0)
        addText(AsciiPhrase() + ' ');
    const int words = Roll(1, 3);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            addText(" ");
        // The same JIS bytes feed all three encodings, so the four forms decode to the same text.
        const std::string jis = WordJis();
        line.encoded += kOpen;
        line.encoded += Base64(jis);
        line.encoded += kClose;
        line.rawJis += jis;
        std::string utf8;
        jconv::AppendJisAsUtf8(jis, utf8);
        line.utf8 += kOpenUtf8;
        line.utf8 += Base64(utf8);
        line.utf8 += kClose;
        line.q += "=?UTF-8?Q?";
        line.q += QuotedPrintable(utf8);
        line.q += kClose;
    }
    // One in four of these lines also ends with an ASCII phrase.
    if (Roll(0, 3) == 0)
        addText(' ' + AsciiPhrase());
    return line;
}
