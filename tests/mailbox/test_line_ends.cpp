/*
 * Tests two line-end conversions. LinesAsLfText puts one LF after each captured line and turns
 * only a final CR into that LF. CrlfToLf turns each CR LF pair into LF, and any other CR stays.
 */
#include "mailbox/line_ends.h"

#include <gtest/gtest.h>

TEST(LineEnds, CapturedLinesBecomeLfText)
{
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    } const cases[] = {
        {{}, ""},
        {{""}, "\n"},
        {{"Subject: a", "", "body"}, "Subject: a\n\nbody\n"},
        {{"with CR\r", "inner\rCR"}, "with CR\ninner\rCR\n"},  // only a trailing CR is a line end
        {{".", ".."}, ".\n..\n"},                              // dot-stuffing is the caller's
    };
    for (const auto& c : cases)
        EXPECT_EQ(mailbox::LinesAsLfText(c.lines), c.text);
}

TEST(LineEnds, CrlfBecomesLfAndLoneCrStays)
{
    // In "\r\r\n\n" the first CR has no LF after it and stays, the CR LF pair becomes one LF, and
    // the last LF is kept. The NUL row needs an explicit length of 3 so that its first byte is not
    // taken as the end.
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\n\r", "a\rb\n\r"},
        {"\r\r\n\n", "\r\n\n"},
        {std::string("\0\r\n", 3), std::string("\0\n", 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mailbox::CrlfToLf(c.in), c.out);
}
