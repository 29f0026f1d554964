// Decoded text on its way out: the printable line and the Shift-JIS form.

#include "jconv/sjis_output.h"
#include "jconv/utf8_text.h"
#include "hex_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using jconv_test::Hex;
using jconv_test::ToHex;

struct OutputCase {
    std::string input;
    std::string expected;
};

TEST(PrintableLine, ControlsBecomeQuestionMarks)
{
    const std::vector<OutputCase> cases = {
        {"plain あ 😀", "plain あ 😀"},
        {"tab\tstays", "tab\tstays"},
        {"two\r\nlines", "two??lines"},
        {"\x1B]0;title\x07", "?]0;title?"},
        {"del\x7F", "del?"},
        {"c1 \xC2\x9B" "31m", "c1 ?31m"},
        {"no c1: \xC2\xA0\xC3\xA9", "no c1: \xC2\xA0\xC3\xA9"},
    };
    for (const OutputCase& c : cases)
        EXPECT_EQ(jconv::PrintableLine(c.input), c.expected) << ToHex(c.input);
}

TEST(Utf8ToSjisWithGeta, WhatShiftJisCannotHoldIsTheGetaMark)
{
    const std::vector<OutputCase> cases = {
        {"abc", "abc"},
        {"あい①～", Hex("82 A0 82 A2 87 40 81 60")},
        {"😀x", Hex("81 AC 78")},
        {"𠮷野家", Hex("81 AC 96 EC 89 C6")},
        {"café", Hex("63 61 66 81 AC")},
        {"a\xFF" "b", Hex("61 81 AC 62")},
        {"cut \xE3\x81", Hex("63 75 74 20 81 AC")},
        {"〓", Hex("81 AC")},
    };
    for (const OutputCase& c : cases)
        EXPECT_EQ(ToHex(jconv::Utf8ToSjisWithGeta(c.input)), ToHex(c.expected)) << c.input;
}

TEST(Utf8Repair, EachBrokenSequenceIsOneReplacement)
{
    const std::vector<OutputCase> cases = {
        {"\xE3\x81", "\uFFFD"},                  // cut short
        {"\xE3\x81x", "\uFFFDx"},                // cut short before ASCII
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong: neither byte begins a sequence
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", "\uFFFD"},
        {"ok\xF0\x9F\x98\x80", "ok😀"},
    };
    for (const OutputCase& c : cases) {
        std::string out;
        AppendUtf8Repaired(out, c.input);
        EXPECT_EQ(ToHex(out), ToHex(c.expected)) << ToHex(c.input);
        EXPECT_EQ(IsValidUtf8(c.input), c.input == c.expected);
    }
}

// Lines are copied sixteen bytes at a time up to the first control, the last
// few bytes as one overlapping chunk: a control is found at every position
// of lines of every length across two chunks.
TEST(PrintableLine, ControlsAtEveryPosition)
{
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string clean;
        for (std::size_t i = 0; i < length; ++i)
            clean.push_back(static_cast<char>('a' + i % 26));  // every byte in its place
        EXPECT_EQ(jconv::PrintableLine(clean), clean) << "length " << length << ", no control";
        for (std::size_t at = 0; at < length; ++at) {
            std::string line = clean;
            std::string expected = line;
            line[at] = '\x01';
            expected[at] = '?';
            EXPECT_EQ(jconv::PrintableLine(line), expected) << "length " << length << ", control at " << at;
            std::string c1 = line;
            c1.replace(at, 1, "\xC2\x85");
            EXPECT_EQ(jconv::PrintableLine(c1), expected) << "length " << length << ", C1 control at " << at;
            line[at] = '\t';
            EXPECT_EQ(jconv::PrintableLine(line), line) << "length " << length << ", tab at " << at;
        }
    }
}

// ASCII is passed over eight bytes at a time: a broken sequence is found
// behind ASCII runs of every length, and text after it is kept.
TEST(Utf8Repair, BrokenSequenceAfterAsciiRunsOfEveryLength)
{
    const std::vector<OutputCase> broken = {
        {"\xFF", "\uFFFD"},
        {"\xE3\x81", "\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\x80\x80", "\uFFFD\uFFFD"},
        {"\xE3\x81\x82", "あ"},  // well formed, for contrast
    };
    for (const OutputCase& c : broken) {
        for (std::size_t run = 0; run <= 24; ++run) {
            for (const std::string after : {"", "z", "zzzzzzzzz", "あいう"}) {
                const std::string ascii(run, 'a');
                std::string out;
                AppendUtf8Repaired(out, ascii + c.input + after);
                EXPECT_EQ(ToHex(out), ToHex(ascii + c.expected + after)) << "run " << run << ", " << ToHex(c.input);
                EXPECT_EQ(IsValidUtf8(ascii + c.input + after), c.input == c.expected);
            }
        }
    }
}

}  // namespace
