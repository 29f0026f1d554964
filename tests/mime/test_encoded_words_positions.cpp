// DecodeEncodedWords gives the same text wherever a word or a byte sits in
// the value: the decoder reads ahead where the value has room and byte by
// byte near its end, and scans sixteen bytes at a time, the last few as one
// overlapping chunk. Each case runs at the end of the value and with text
// after it, and behind prefixes of every length across a chunk.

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

struct WordCase {
    std::string word;
    std::string expected;  // UTF-8, for the word at the end of the value
    std::string why;
};

void PrintTo(const WordCase& c, std::ostream* os)
{
    *os << c.why << " [word " << ToHex(c.word) << "]";
}

std::string JisWord(const std::string& jis)
{
    return "=?ISO-2022-JP?B?" + Base64Encode(jis) + "?=";
}

class WordAnywhere : public testing::TestWithParam<WordCase> {};

// Text after the word must neither change it nor be changed: the last
// base64 group is read ahead only when there is room for it.
TEST_P(WordAnywhere, TextAfterTheWordChangesNothing)
{
    for (const std::string tail : {"", "x", "?", "ab", " abc", " abcdef", "\tmeeting notes"}) {
        EXPECT_EQ(ToHex(mime::DecodeEncodedWords(GetParam().word + tail)), ToHex(GetParam().expected + tail))
            << "followed by \"" << tail << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    LastGroup, WordAnywhere,
    testing::ValuesIn(std::vector<WordCase>{
        {"=?UTF-8?B?44GC44GE?=", "あい", "no pad needed"},
        {"=?UTF-8?B?44GC4w==?=", "あ\uFFFD", "two pad characters"},
        {"=?UTF-8?B?44GC44E=?=", "あ\uFFFD", "one pad character"},
        {"=?UTF-8?B?44GC4w?=", "あ\uFFFD", "pad missing: forgiven"},
        {"=?UTF-8?B?QUI=====?=", "AB", "more pad than needed"},
        {"=?UTF-8?B?QUJDRA?=", "ABCD", "three characters short of a group, no pad"},
        {"=?UTF-8?B?QUJDREU?=", "ABCDE", "one character short, no pad"},
        {"=?UTF-8?B?QUJDR?=", "=?UTF-8?B?QUJDR?=", "one character left over: no base64"},
        {"=?UTF-8?B?Q?=", "=?UTF-8?B?Q?=", "a single character: no base64"},
        {"=?UTF-8?B?QU=JD?=", "=?UTF-8?B?QU=JD?=", "pad in the middle"},
        {"=?UTF-8?B?QU*J?=", "=?UTF-8?B?QU*J?=", "a byte out of the alphabet in the last group"},
        {"=?UTF-8?B?QUJD", "=?UTF-8?B?QUJD", "not closed"},
        {"=?UTF-8?B?QUJD?", "=?UTF-8?B?QUJD?", "closed by '?' alone"},
        {"=?UTF-8?B?" "?=", "", "an empty word"},  // split: "??=" is a trigraph
        {"=?UTF-8?B?==?=", "", "only pad"},
        {"=?UTF-8?B?44GC?= =?UTF-8?B?44?=", "あ\uFFFD", "a character cut across two words, the second short"},
        {"=?UTF-8?B?4w==?= =?UTF-8?B?gYI=?=", "あ", "a character split between two words is joined"},
        {"=?UTF-8?B?4w==?= =?ISO-8859-1?Q?=E9?=", "\uFFFDé", "a split character before another charset"},
        {JisWord("\x1B$B-!-\"\x1B(B"), "①②", "NEC special row"},
        {JisWord("\x1B$By!y\"\x1B(B"), "纊褜", "IBM extension row as Windows writes it"},
        {JisWord("\x1B$B$\"$$"), "あい", "JIS without the escape back"},
        {JisWord("\x1B$B$\"$"), "あ", "JIS cut in the middle of a pair"},
        {JisWord("\x1B(I1\x1B(B"), "ｱ", "half-width kana"},
        {"=?ISO-2022-JP?Q?=1B$B$=22=1B(B?=", "あ", "JIS in Q"},
        {"=?UTF-8?Q?a_b=3D=e3=81=82?=", "a b=あ", "Q: '_' and =XX in either case"},
        {"=?UTF-8?Q?=4?=", "=4", "Q: '=' and one hex digit at the end"},
        {"=?UTF-8?Q?=G1?=", "=G1", "Q: '=' without hex digits"},
        {"=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?=", "Q: a blank inside"},
        {"=?UTF-8?B?" + Base64Encode(std::string(3000, 'z') + "あ") + "?=", std::string(3000, 'z') + "あ",
         "a huge word"},
    }));

// A word, raw ISO-2022-JP and raw 8-bit text decode alike behind every
// prefix length, whether the marks the scan looks for fall in a whole
// chunk of sixteen or in the overlapping last one.
TEST(ScanPositions, EveryPrefixLengthAcrossAChunk)
{
    struct Piece {
        std::string text;
        std::string expected;
    };
    const std::vector<Piece> pieces = {
        {"=?UTF-8?Q?=E3=81=82?=", "あ"},
        {"=?ISO-2022-JP?B?GyRCJCIbKEI=?=", "あ"},
        {"\x1B$B$\"\x1B(B", "あ"},
        {"\xE3\x81\x82", "あ"},
        {"=?x", "=?x"},
    };
    for (const Piece& piece : pieces) {
        for (std::size_t prefix = 0; prefix <= 40; ++prefix) {
            for (const std::string suffix : {"", "z", "zzzzzzz"}) {
                const std::string lead(prefix, 'a');
                EXPECT_EQ(ToHex(mime::DecodeEncodedWords(lead + piece.text + suffix)),
                          ToHex(lead + piece.expected + suffix))
                    << "prefix " << prefix << ", suffix " << suffix.size() << ", " << ToHex(piece.text);
            }
        }
    }
}

}  // namespace
