// The captured lines' buffer: lines built from pieces stay whole across the
// buffer's growth, copies share their text until one changes, and a cleared
// buffer starts empty whatever room it keeps.

#include "pop3/line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(LineBuffer, LinesBuiltFromPiecesSurviveEveryGrowth)
{
    TLineBuffer lines;
    Lines expected;
    // Pieces of many sizes, so that the text is moved by realloc many times
    // while lines are open and after they are closed.
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (int piece = 0; piece < i % 7; ++piece) {
            const std::string text(static_cast<std::size_t>(i * 37 + piece * 1000), static_cast<char>('a' + piece));
            lines.Append(text);
            line += text;
        }
        lines.EndLine();
        expected.push_back(line);
    }
    lines.Add("last");
    expected.push_back("last");
    EXPECT_EQ(lines.Items(), expected);
    EXPECT_EQ(lines.Count(), 201);
    std::size_t bytes = 0;
    for (const std::string& line : expected)
        bytes += line.size();
    EXPECT_EQ(lines.TextBytes(), bytes);
}

TEST(LineBuffer, ReservedRoomHoldsNoLines)
{
    TLineBuffer lines;
    lines.Reserve(1024 * 1024);
    EXPECT_TRUE(lines.Empty());
    EXPECT_EQ(lines.TextBytes(), 0U);
    lines.Add("");
    lines.Add("one");
    EXPECT_EQ(lines.Items(), (Lines{"", "one"}));
}

TEST(LineBuffer, CopiesShareUntilOneChanges)
{
    TLineBuffer original;
    original.Add("first");
    original.Add("second");
    TLineBuffer copy = original;
    copy.Add("third");
    copy.Append("open");
    EXPECT_EQ(original.Items(), (Lines{"first", "second"}));
    EXPECT_EQ(copy.Items(), (Lines{"first", "second", "third"}));
    original.Clear();
    EXPECT_TRUE(original.Empty());
    EXPECT_EQ(copy[1], "second") << "clearing one copy leaves the other whole";
    copy.EndLine();
    EXPECT_EQ(copy[3], "open");
}

TEST(LineBuffer, ClearedBufferStartsEmptyWhetherItKeepsItsRoomOrNot)
{
    for (const std::size_t size : {std::size_t{100}, std::size_t{8} * 1024 * 1024}) {
        TLineBuffer lines;
        lines.Add(std::string(size, 'x'));
        lines.Append("half a line");
        lines.Clear();
        EXPECT_TRUE(lines.Empty()) << size;
        EXPECT_EQ(lines.TextBytes(), 0U) << size;
        lines.Add("again");
        EXPECT_EQ(lines.Items(), Lines{"again"}) << size;
    }
}

TEST(LineBuffer, ReadingOutsideTheListRaisesTheListError)
{
    TLineBuffer lines;
    lines.Add("only");
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{1}, std::int64_t{1} << 40}) {
        try {
            (void)lines[index];
            ADD_FAILURE() << index;
        } catch (const EListError& error) {
            EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

}  // namespace
