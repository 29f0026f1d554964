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

}  // namespace
