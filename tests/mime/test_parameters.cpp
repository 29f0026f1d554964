// Parameters of Content-Type and Content-Disposition fields, in the forms
// mailers write them: what MimeParameter gives for each.

#include "mime/parameters.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using mime::MimeParameter;
using mime::TParameterText;

// Many rows expect this same value, whether the field carries it as raw UTF-8, raw Shift-JIS, RFC
// 2231 percent escapes in several charsets, or encoded words in a quoted value.
const std::string kReport = "\xE5\xA0\xB1\xE5\x91\x8A.pdf";  // 報告.pdf in UTF-8

// field starts with the blank after the colon and may still hold folded line breaks. An expected
// std::nullopt means the parameter is absent, which differs from an empty value. as defaults to
// Utf8, which decodes charsets and encoded words; Bytes rows keep the value as written.
struct ParameterCase {
    const char* label;
    std::string field;  // the unfolded field value after the colon
    const char* name;
    std::optional<std::string> expected;
    TParameterText as = TParameterText::Utf8;
};

// Lets gtest print the label of a failing row instead of the field bytes.
void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.label; }

class MimeParameterTest : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(MimeParameterTest, GivesTheValueAsTheMailerMeantIt)
{
    const ParameterCase& c = GetParam();
    // Compares the whole optional, so "absent" and "present but empty" are told apart.
    EXPECT_EQ(MimeParameter(c.field, c.name, c.as), c.expected);
}

// Rows to compare: the segment before the first ';' is the type and never a parameter. Among
// repeated plain parameters the first counts, but an extended name* value wins over a plain one.
// Numbered continuations join by their number, not their order in the field, and may mix extended
// and plain pieces. A character cut across continuations or encoded words is rejoined. Malformed
// percent escapes and encoded words stay as text, and bytes in an unknown charset are guessed. A
// boundary taken as Bytes has no encoded word decoded.
INSTANTIATE_TEST_SUITE_P(
    Rows, MimeParameterTest,
    ::testing::Values(
        // RFC 2045 values
        ParameterCase{"quoted", " attachment; filename=\"a b.pdf\"", "filename", "a b.pdf"},
        ParameterCase{"unquoted", " attachment; filename=report.pdf; size=3", "filename", "report.pdf"},
        ParameterCase{"attribute_any_case", " attachment; FileName=\"x.txt\"", "filename", "x.txt"},
        ParameterCase{"blanks_around_equals", " attachment; filename = \"x.txt\" ", "filename", "x.txt"},
        ParameterCase{"escaped_quote", " attachment; filename=\"say \\\"hi\\\".txt\"", "filename", "say \"hi\".txt"},
        ParameterCase{"windows_path_keeps_backslashes", " a; filename=\"C:\\dir\\x.txt\"", "filename", "C:\\dir\\x.txt"},
        ParameterCase{"semicolon_inside_quotes", " attachment; filename=\"a;b.txt\"; size=1", "filename", "a;b.txt"},
        ParameterCase{"folded_over_lines", " application/pdf;\r\n\tname=\"x.pdf\"", "name", "x.pdf"},
        ParameterCase{"unclosed_quote_runs_to_the_end", " a; filename=\"open.txt", "filename", "open.txt"},
        ParameterCase{"absent", " attachment; size=3", "filename", std::nullopt},
        ParameterCase{"type_is_no_parameter", " name=x.txt", "name", std::nullopt},
        ParameterCase{"name_is_not_filename", " attachment; filename=\"f.txt\"", "name", std::nullopt},
        ParameterCase{"first_plain_one_counts", " a; name=\"one\"; name=\"two\"", "name", "one"},
        ParameterCase{"raw_utf8_kept", " a; filename=\"" + kReport + "\"", "filename", kReport},
        ParameterCase{"raw_shift_jis_read", " a; filename=\"\x95\xF1\x8D\x90.pdf\"", "filename", kReport},
        // RFC 2231
        ParameterCase{"extended_utf8", " a; filename*=utf-8''%E5%A0%B1%E5%91%8A.pdf", "filename", kReport},
        ParameterCase{"extended_with_language", " a; filename*=UTF-8'ja'%E5%A0%B1%E5%91%8A.pdf", "filename", kReport},
        ParameterCase{"extended_iso_2022_jp", " a; name*=iso-2022-jp''%1B%24%42%4A%73%39%70%1B%28%42.pdf", "name", kReport},
        ParameterCase{"extended_shift_jis", " a; name*=Shift_JIS''%95%F1%8D%90.pdf", "name", kReport},
        ParameterCase{"character_split_across_continuations",
                      " a;\r\n filename*0*=utf-8''%E5%A0;\r\n filename*1*=%B1%E5%91%8A.pdf", "filename", kReport},
        ParameterCase{"plain_continuation_after_extended", " a; filename*0*=utf-8''%E5%A0%B1%E5%91%8A; filename*1=\".pdf\"",
                      "filename", kReport},
        ParameterCase{"continuations_out_of_order", " a; name*1=\"b.txt\"; name*0=\"a\"", "name", "ab.txt"},
        ParameterCase{"plain_continuations", " a; name*0=\"long \"; name*1=name.txt", "name", "long name.txt"},
        ParameterCase{"extended_wins_over_plain", " a; filename=\"fallback.pdf\"; filename*=utf-8''real.pdf", "filename",
                      "real.pdf"},
        ParameterCase{"bad_percent_kept", " a; filename*=utf-8''100%25%ZZ.txt", "filename", "100%%ZZ.txt"},
        ParameterCase{"unknown_charset_bytes_guessed", " a; filename*=x-nonesuch''a%E5%A0%B1.txt", "filename",
                      "a\xE5\xA0\xB1.txt"},
        ParameterCase{"no_charset_quotes", " a; filename*=plain.txt", "filename", "plain.txt"},
        // Encoded words in a quoted value, as Japanese mailers send them
        ParameterCase{"word_iso_2022_jp", " a; name=\"=?ISO-2022-JP?B?GyRCSnM5cBsoQi5wZGY=?=\"", "name", kReport},
        ParameterCase{"word_shift_jis", " a; name=\"=?shift_jis?B?lfGNkC5wZGY=?=\"", "name", kReport},
        ParameterCase{"word_euc_jp", " a; name=\"=?EUC-JP?B?yvO58C5wZGY=?=\"", "name", kReport},
        ParameterCase{"words_blank_between_dropped", " a; name=\"=?UTF-8?B?5aCx?= =?UTF-8?B?5ZGKLnBkZg==?=\"", "name", kReport},
        ParameterCase{"character_split_between_words", " a; filename=\"=?UTF-8?B?5YaZ5w==?= =?UTF-8?B?nJ8uanBn?=\"",
                      "filename", "\xE5\x86\x99\xE7\x9C\x9F.jpg"},  // 写真.jpg
        ParameterCase{"word_q_small_letters", " a; name=\"=?utf-8?q?caf=C3=A9_menu.txt?=\"", "name", "caf\xC3\xA9 menu.txt"},
        ParameterCase{"word_among_text", " a; name=\"v2 =?UTF-8?B?5aCx5ZGK?=.pdf\"", "name", "v2 \xE5\xA0\xB1\xE5\x91\x8A.pdf"},
        ParameterCase{"word_half_width_kana", " a; name=\"=?ISO-2022-JP?B?GyhJMTIbKEIudHh0?=\"", "name",
                      "\xEF\xBD\xB1\xEF\xBD\xB2.txt"},
        ParameterCase{"word_nec_special_row", " a; name=\"=?ISO-2022-JP?B?GyRCLSEbKEIudHh0?=\"", "name", "\xE2\x91\xA0.txt"},
        ParameterCase{"word_unknown_charset_stays", " a; name=\"=?x-nonesuch?B?YWJj?=\"", "name", "=?x-nonesuch?B?YWJj?="},
        ParameterCase{"word_malformed_stays", " a; name=\"=?UTF-8?B?###?=.txt\"", "name", "=?UTF-8?B?###?=.txt"},
        // A boundary is taken as bytes
        ParameterCase{"boundary_quoted", " multipart/mixed; boundary=\"=_b1 x\"", "boundary", "=_b1 x", TParameterText::Bytes},
        ParameterCase{"boundary_word_not_decoded", " multipart/mixed; boundary=\"=?UTF-8?B?YWJj?=\"", "boundary",
                      "=?UTF-8?B?YWJj?=", TParameterText::Bytes},
        ParameterCase{"boundary_continued", " multipart/mixed; boundary*0=ab; boundary*1=\"cd\"", "boundary", "abcd",
                      TParameterText::Bytes}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
