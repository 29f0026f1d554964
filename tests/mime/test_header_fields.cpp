// UnfoldedField: the last field of a name, its continuation lines unfolded.

#include "mime/header_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mime::UnfoldedField;

// Builds the list with one Add per element, in order, so each case's lines keep the order they are
// written in; an element "" stands for the empty line that ends the header.
TExStringList Lines(const std::vector<std::string>& lines)
{
    TExStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    return list;
}

// One row: the header lines, the value UnfoldedField should give for the name asked, and the
// reason printed when the row fails.
struct FieldCase {
    std::vector<std::string> header;
    std::string subject;
    std::string why;
};

// With the default pick the last field of the name wins. For example, "Subject: one", "Subject:
// two", " more" gives "two more": the continuation is joined to the field it follows, and the
// earlier Subject is dropped whole.
TEST(UnfoldedField, SubjectAsRfc5322ReadsIt)
{
    const std::vector<FieldCase> cases = {
        {{"Subject: hello", ""}, "hello", "one line"},
        {{"From: a@example.com", ""}, "", "no Subject"},
        {{"Subject: first", " second", "\tthird", ""}, "first second\tthird", "continuation lines, blanks kept"},
        {{"Subject: =?utf-8?b?44GC?=", " =?utf-8?b?44GE?=", "To: b@example.com", " c@example.com", ""},
         "=?utf-8?b?44GC?= =?utf-8?b?44GE?=", "a folded field ends at the next field"},
        {{"Subject:   lead and trail  ", ""}, "lead and trail  ", "blanks after the colon are dropped, trailing kept"},
        {{"Subject:", " on the next line", ""}, " on the next line", "empty first line: the continuation's blank stays"},
        {{"Subject:x", ""}, "x", "no blank after the colon"},
        {{"SUBJECT : shouted", ""}, "shouted", "any case, blank before the colon"},
        {{"Subject: one", "Subject: two", " more", ""}, "two more", "the last Subject counts"},
        {{"Subject: one", " more", "Subject: two", ""}, "two", "the last Subject replaces all of the first"},
        {{"X-Subject: no", "Subjects: no", "Subject: yes", ""}, "yes", "only the exact name"},
        {{"Subject: head", "", "Subject: body", " folded"}, "head", "the header ends at the empty line"},
        {{" stray continuation", "Subject: s", ""}, "s", "a continuation before any field"},
        {{"Subject: a", "no colon here", " b", ""}, "a", "a line that is no field ends the Subject"},
    };
    // A header with no field of the name gives an empty string, not an error.
    for (const FieldCase& c : cases)
        EXPECT_EQ(UnfoldedField(Lines(c.header), "Subject"), c.subject) << c.why;
}

TEST(UnfoldedField, FirstOfSeveralWhenAsked)
{
    // With First the first field still takes its own continuation lines. It stops at the next
    // field line, so " more" after a second Subject is never added to the first.
    const std::vector<FieldCase> cases = {
        {{"Subject: one", " more", "Subject: two", ""}, "one more", "the first, with its continuation"},
        {{"Subject: one", "Subject: two", " more", ""}, "one", "a later field's continuation is not the first's"},
        {{"From: a", "Subject: only", ""}, "only", "a single field"},
        {{"From: a", ""}, "", "none"},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(UnfoldedField(Lines(c.header), "Subject", mime::TFieldPick::First), c.subject) << c.why;
}

}  // namespace
