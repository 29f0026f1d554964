// DecodeEncodedWords: encoded words of every kind, the blanks between them,
// malformed words, and raw 8-bit text, case by case.

#include "mime/encoded_words.h"
#include "base64_encode.h"
#include "hex_bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using jconv_test::Base64Encode;
using jconv_test::ToHex;

struct MimeCase {
    std::string input;
    std::string expected;  // UTF-8
    std::string why;
};

void PrintTo(const MimeCase& c, std::ostream* os)
{
    *os << c.why << " [input " << ToHex(c.input) << "]";
}

std::string JisWord(const std::string& jis, const std::string& charset = "ISO-2022-JP")
{
    return "=?" + charset + "?B?" + Base64Encode(jis) + "?=";
}

class EncodedWords : public testing::TestWithParam<MimeCase> {};

TEST_P(EncodedWords, DecodeToUtf8)
{
    EXPECT_EQ(ToHex(mime::DecodeEncodedWords(GetParam().input)), ToHex(GetParam().expected))
        << GetParam().expected;
}

INSTANTIATE_TEST_SUITE_P(
    FormsAndCase, EncodedWords,
    testing::ValuesIn(std::vector<MimeCase>{
        {"", "", "empty"},
        {"Hello, world", "Hello, world", "plain ASCII is copied"},
        {"=?utf-8?b?44GC44GE?=", "あい", "B, lower case"},
        {"=?UTF-8?B?44GC44GE?=", "あい", "B, upper case"},
        {"=?UTF-8?Q?caf=C3=A9_ok?=", "café ok", "Q: '_' is a space, =XX a byte"},
        {"=?uTf-8?q?caf=c3=a9?=", "café", "Q with lower-case hex digits"},
        {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "テスト", "ISO-2022-JP"},
        {"=?iso-2022-jp?b?GyRCJUYlOSVIGyhC?=", "テスト", "ISO-2022-JP, lower case"},
        {"=?ISO-2022-JP?Q?=1B$B%F%9%H=1B(B?=", "テスト", "ISO-2022-JP in Q"},
        {"=?utf-8*ja?B?44GC?=", "あ", "RFC 2231 language after the charset"},
        {"=?utf-8?b?44GC44GE44GG?=", "あいう", "padding not needed"},
        {"=?utf-8?b?44GC44GE44G?=", "あい\uFFFD", "missing padding is forgiven; the cut character is one U+FFFD"},
        {"=?utf-8?B?44GC====?=", "あ", "extra padding"},
        {"=?utf-8?b?" "?=x", "x", "an empty word adds nothing"},  // split: "??=" is a trigraph
        {"=?utf-8?q?a=zz?=", "a=zz", "'=' without hex digits is kept"},
        {"=?utf-8?Q?a=3?=", "a=3", "'=' with one digit at the end is kept"},
        {"=?utf-8?b?8J+YgA==?=", "😀", "emoji"},
        {"=?utf-8?q?=F0=A0=AE=B7=E9=87=8E=E5=AE=B6?=", "𠮷野家", "a character outside Shift-JIS"},
    }));

INSTANTIATE_TEST_SUITE_P(
    Charsets, EncodedWords,
    testing::ValuesIn(std::vector<MimeCase>{
        {"=?shift_jis?b?gqCCog==?=", "あい", "Shift_JIS"},
        {"=?Shift_JIS?B?h0CHVA==?=", "①Ⅰ", "Shift_JIS with the NEC special row (code page 932)"},
        {"=?x-sjis?b?gqA=?=", "あ", "an alias of Shift_JIS"},
        {"=?windows-31j?b?gqA=?=", "あ", "code page 932 by its IANA name"},
        {"=?euc-jp?b?pKKkpA==?=", "あい", "EUC-JP"},
        {"=?EUC-JP?Q?=AD=A1?=", "①", "EUC-JP with the NEC special row"},
        {"=?us-ascii?q?hi?=", "hi", "US-ASCII"},
        {"=?us-ascii?q?h=E9?=", "h\uFFFD", "an 8-bit byte in US-ASCII"},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "André Pirard", "ISO-8859-1"},
        {"=?iso-8859-15?q?=A4?=", "€", "ISO-8859-15"},
        {"=?windows-1252?q?=93hi=94?=", "“hi”", "Windows-1252"},
        {"=?koi8-r?q?=CD=C9=D2?=", "мир", "a charset only iconv knows"},
        {"=?gb2312?b?1tDOxA==?=", "中文", "another one"},
        {"=?utf-8?b?/w==?=", "\uFFFD", "a byte UTF-8 does not allow"},
    }));

// Two-byte codes read as code page 932 reads the Shift-JIS the old display
// made of them; the escapes Japanese senders use besides ESC $ B.
INSTANTIATE_TEST_SUITE_P(
    Iso2022JpExtensions, EncodedWords,
    testing::ValuesIn(std::vector<MimeCase>{
        {JisWord("\x1B(I\x31\x32\x1B(B"), "ｱｲ", "JIS X 0201 kana after ESC ( I"},
        {JisWord("\x1B(I\x21\x5F\x1B(Bx"), "｡ﾟx", "the first and last kana, then ASCII again"},
        {JisWord("\x1B$B\x2D\x21\x2D\x35\x1B(B"), "①Ⅰ", "NEC special row"},
        {JisWord("\x1B$B\x79\x21\x7C\x7E\x1B(B"), "纊＂", "IBM extensions in the rows Windows writes"},
        {JisWord("\x1B$@\x30\x21\x1B(B"), "亜", "ESC $ @, the older designation"},
        {JisWord("\x1B(Jabc"), "abc", "JIS X 0201 Roman as ASCII"},
        {JisWord("\x1B$B\x21\x41\x1B(B"), "～", "the wave dash as code page 932 has it"},
        {JisWord("\x1B$B\x29\x21\x1B(B"), "\uFFFD", "a code with no character"},
        {JisWord("\x1B$B\x30\x21\x0D\x0A\x30\x21\x1B(B"), "亜亜", "a pair that is no code is dropped"},
        {JisWord("\x1B$B\x30\x21\x30"), "亜", "the odd last byte is dropped"},
        {JisWord("a\xA0"), "a\uFFFD", "an 8-bit byte"},
    }));

INSTANTIATE_TEST_SUITE_P(
    Neighbours, EncodedWords,
    testing::ValuesIn(std::vector<MimeCase>{
        {"=?ISO-2022-JP?B?GyRCJEgbKEI=?= =?ISO-2022-JP?B?GyRCJEgbKEI=?=", "とと",
         "the blank between two words is dropped"},
        {"=?utf-8?b?44GC?= \t  =?utf-8?b?44GE?= tail", "あい tail", "a longer blank too, but not before text"},
        {"=?utf-8?b?44GC?=\r\n =?utf-8?b?44GE?=", "あい", "a line break is blank as well"},
        {"=?utf-8?b?44GC?==?utf-8?b?44GE?=", "あい", "words with nothing between them"},
        {"=?utf-8?b?44GC?= abc =?utf-8?b?44GE?=", "あ abc い", "blanks next to text stay"},
        {"a  =?utf-8?q?b?=", "a  b", "the blank before the first word stays"},
        {"=?utf-8?q?a_b?= =?utf-8?q?_c?=", "a b c", "encoded blanks stay"},
        {"=?UTF-8?B?44GC?= =?ISO-8859-1?Q?=E9?=", "あé", "words of two charsets"},
        {"=?utf-8?b?44E=?= =?utf-8?b?gg==?=", "あ", "a character split between two words"},
        {"=?utf-8?b?44E=?= =?UTF-8?q?=82?=", "あ", "split between a B and a Q word"},
        {JisWord("\x1B$B$\"") + " " + JisWord("$$\x1B(B"), "あ$$",
         "each ISO-2022-JP word begins in ASCII"},
        {"abc=?utf-8?b?44GC?=", "abcあ", "a word right after text"},
        {"=?utf-8?b?44GC?=x=?utf-8?b?44GE?=", "あxい", "text between words"},
        {"(=?utf-8?b?44GC?=)", "(あ)", "in parentheses"},
        {"=?x-unknown?b?44GC?= =?utf-8?b?44GE?=", "=?x-unknown?b?44GC?= い",
         "the blank after a word left as sent stays"},
    }));

INSTANTIATE_TEST_SUITE_P(
    MalformedStaysAsSent, EncodedWords,
    testing::ValuesIn(std::vector<MimeCase>{
        {"=?x-unknown?b?44GC?= x", "=?x-unknown?b?44GC?= x", "unknown charset"},
        {"=??b?44GC?=", "=??b?44GC?=", "no charset"},
        {"=?utf-8//IGNORE?b?44GC?=", "=?utf-8//IGNORE?b?44GC?=", "no iconv options through the charset"},
        {"=?utf-8?x?44GC?= x", "=?utf-8?x?44GC?= x", "unknown encoding"},
        {"=?utf-8?bb?44GC?=", "=?utf-8?bb?44GC?=", "encoding of two letters"},
        {"=?utf-8?b?44GC?", "=?utf-8?b?44GC?", "no closing marker"},
        {"=?utf-8?b?44GC", "=?utf-8?b?44GC", "cut short"},
        {"=?utf-8?b?4 4GC?=", "=?utf-8?b?4 4GC?=", "a blank inside"},
        {"=?utf-8?B?44GC4?=", "=?utf-8?B?44GC4?=", "one base64 character too many"},
        {"=?utf-8?B?4=GC?=", "=?utf-8?B?4=GC?=", "a pad character inside"},
        {"=?utf-8?B?44G*?=", "=?utf-8?B?44G*?=", "out of the base64 alphabet"},
        {"1+1?=2 =?", "1+1?=2 =?", "markers outside words are text"},
        {"=?utf-8?q?a?b?= x", "=?utf-8?q?a?b?= x", "a '?' too many"},
        {"=?=?utf-8?b?44GC?=", "=?あ", "a word right after a stray opening"},
    }));

INSTANTIATE_TEST_SUITE_P(
    RawEightBit, EncodedWords,
    testing::ValuesIn(std::vector<MimeCase>{
        {"\xE3\x81\x82\xE3\x81\x84", "あい", "UTF-8"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "café 😀", "UTF-8 outside Shift-JIS"},
        {"\x82\xA0\x82\xA2 \x93\xFA\x96\x7B", "あい 日本", "Shift-JIS"},
        {"\x87\x40\x81\x60", "①～", "Shift-JIS as code page 932"},
        {"\xA4\xA2\xA4\xA4 \xC6\xFC\xCB\xDC", "あい 日本", "EUC-JP, which is also clean Shift-JIS"},
        {"caf\xE9", "caf\uFFFD", "neither: read as Shift-JIS"},
        {"\xE3\x81\x82 =?utf-8?b?44GE?=", "あ い", "UTF-8 beside an encoded word"},
        {"\x82\xA0 =?ISO-2022-JP?B?GyRCJEgbKEI=?=", "あ と", "Shift-JIS beside an encoded word"},
        {"\xC3\xA9\xA0", "ﾃｩ\uFFFD", "clean in neither: Shift-JIS, with U+FFFD"},
    }));

}  // namespace
