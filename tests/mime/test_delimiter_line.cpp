// Which lines of a multipart body are delimiter lines: the one test that the
// message tree and the attachment splitter share.

#include "mime/delimiter_line.h"

#include <gtest/gtest.h>

namespace {

using mime::TDelimiter;

// label becomes the test name through the lambda at the end of the instantiation, so each label
// must be unique and use only letters, digits and underscores.
struct DelimiterCase {
    const char* label;
    std::string_view line;
    std::string_view boundary;
    TDelimiter expected;
};

class DelimiterLineTest : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DelimiterLineTest, TellsDelimitersFromBody)
{
    const DelimiterCase& c = GetParam();
    // DelimiterOf needs the line to start with "--" and then the exact boundary. After that, only
    // blanks are allowed, or "--" and blanks for a close. Any other character, even a hyphen that
    // begins a longer nested boundary, makes the line body text.
    EXPECT_EQ(mime::DelimiterOf(c.line, c.boundary), c.expected);
}

// The rows for boundary "--b--" show that the boundary's own hyphens are matched first: "--" plus
// "--b--" is a part, and a further "--" makes it a close. An empty boundary gives no delimiter
// line, not even for "--".
INSTANTIATE_TEST_SUITE_P(
    Cases, DelimiterLineTest,
    ::testing::Values(DelimiterCase{"part", "--sep", "sep", TDelimiter::Part},
                      DelimiterCase{"close", "--sep--", "sep", TDelimiter::Close},
                      DelimiterCase{"blanks_after_part", "--sep \t ", "sep", TDelimiter::Part},
                      DelimiterCase{"blanks_after_close", "--sep--\t", "sep", TDelimiter::Close},
                      DelimiterCase{"boundary_later_in_the_line", "see --sep", "sep", TDelimiter::None},
                      DelimiterCase{"blank_before_the_dashes", " --sep", "sep", TDelimiter::None},
                      DelimiterCase{"text_after_the_boundary", "--sep and more", "sep", TDelimiter::None},
                      DelimiterCase{"nested_boundary_begins_with_ours", "--sep-inner", "sep", TDelimiter::None},
                      DelimiterCase{"nested_close_begins_with_ours", "--sep-inner--", "sep", TDelimiter::None},
                      DelimiterCase{"text_after_the_close", "--sep--x", "sep", TDelimiter::None},
                      DelimiterCase{"boundary_ending_in_hyphens_part", "----b--", "--b--", TDelimiter::Part},
                      DelimiterCase{"boundary_ending_in_hyphens_close", "----b----", "--b--", TDelimiter::Close},
                      DelimiterCase{"no_dashes", "sep", "sep", TDelimiter::None},
                      DelimiterCase{"empty_boundary_has_no_delimiters", "--", "", TDelimiter::None},
                      DelimiterCase{"short_line", "--se", "sep", TDelimiter::None}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
