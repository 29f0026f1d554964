// The header scan over captured lines: what each header line sets, and where
// the scan stops. (The scan from the connection is driven through
// RetrieveMessage in the scripted-server tests.)

#include "pop3/pop3_client.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Scanned {
    std::string subject, from, contentType, messageId, boundary, transferEncoding, partFileName;
};

// lines are fed to the scan in order. Any optional left unset must still read kUntouched after the
// scan.
struct ScanCase {
    const char* label;
    std::vector<std::string> lines;
    // Only the fields given are checked; the rest must stay at "untouched".
    std::optional<std::string> subject, from, contentType, messageId, boundary, transferEncoding, partFileName;
};

// Every field is seeded with this value, so a field the scan never touched can be told apart from
// one it set to "".
const std::string kUntouched = "untouched";

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

class HeaderScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HeaderScanTest, SetsTheFieldsItsLinesName)
{
    const ScanCase& c = GetParam();
    // Each row uses a new client, so no field carries over from an earlier row's scan.
    TPop3Client client;
    TMailMessage& message = client.MailMessage();
    for (std::string* field : {&message.Subject, &message.From, &message.ContentType, &message.MessageId})
        *field = kUntouched;
    client.TransferEncoding = kUntouched;
    client.PartFileName = kUntouched;
    message.Boundary = kUntouched;
    // target is the part being scanned. A boundary found in its lines must land in
    // target.Boundary, and message.Boundary must stay as it was.
    TMailMessage target;
    target.Boundary = kUntouched;
    // The scan reads the captured lines from message.RawLines, starting at LineCursor.
    for (const std::string& line : c.lines)
        message.RawLines.Add(line);
    client.PartMode = pmBody;
    // LineCursor is not part of the new client and is not reset with it, so each scan must set it
    // back to the first line here.
    LineCursor = 0;

    client.ReadHeaderLines(true, target);

    EXPECT_EQ(message.Subject, c.subject.value_or(kUntouched));
    EXPECT_EQ(message.From, c.from.value_or(kUntouched));
    EXPECT_EQ(message.ContentType, c.contentType.value_or(kUntouched));
    EXPECT_EQ(message.MessageId, c.messageId.value_or(kUntouched));
    EXPECT_EQ(target.Boundary, c.boundary.value_or(kUntouched));
    EXPECT_EQ(client.TransferEncoding, c.transferEncoding.value_or(kUntouched));
    EXPECT_EQ(client.PartFileName, c.partFileName.value_or(kUntouched));
    EXPECT_EQ(message.Boundary, kUntouched) << "a part's boundary goes to the target only";
    EXPECT_TRUE(message.Header.Empty()) << "part header lines are not collected";
    EXPECT_EQ(client.PartMode, pmBody);
}

// Row leaves every optional unset, so a row only names the fields it expects to be changed.
ScanCase Row(const char* label, std::vector<std::string> lines)
{
    ScanCase c;
    c.label = label;
    c.lines = std::move(lines);
    return c;
}

// Traced rows: the text after "Subject:" is kept with its leading blank, giving " Hello".
// "Subject:Hello", with no blank, sets nothing. Folded lines are not joined onto the first. A
// later header of the same name overwrites an earlier one.
std::vector<ScanCase> Rows()
{
    std::vector<ScanCase> rows;
    auto add = [&](ScanCase c) { rows.push_back(std::move(c)); };
    // c is reused, but each Row call replaces it whole, so fields set for one row do not leak into
    // the next.
    ScanCase c;

    c = Row("subject_keeps_the_blank", {"Subject: Hello", ""});
    c.subject = " Hello";
    add(c);
    c = Row("subject_small_letters", {"subject: Hello", ""});
    c.subject = " Hello";
    add(c);
    c = Row("subject_without_blank_is_no_subject", {"Subject:Hello", ""});
    add(c);
    c = Row("subject_alone", {"Subject:", ""});
    c.subject = "";
    add(c);
    c = Row("folded_subject_first_line_only", {"Subject: first", " second", "\tthird", ""});
    c.subject = " first";
    add(c);
    c = Row("last_subject_wins", {"Subject: one", "Subject: two", ""});
    c.subject = " two";
    add(c);
    // 300 's' after the blank is cut so that the stored subject is 256 characters: one blank
    // followed by 255 's'.
    c = Row("subject_cut_at_256", {"Subject: " + std::string(300, 's'), ""});
    c.subject = " " + std::string(255, 's');
    add(c);
    c = Row("from_and_message_id", {"From: a@b.example", "Message-ID: <1@b.example>", ""});
    c.from = "a@b.example";
    c.messageId = "<1@b.example>";
    add(c);
    c = Row("content_type_with_boundary", {"Content-Type: multipart/mixed; boundary=\"=_b1\"", ""});
    c.contentType = "multipart/mixed; boundary=\"=_b1\"";
    c.boundary = "=_b1";
    add(c);
    // The boundary parameter is found on a continuation line of Content-Type, and its name is
    // matched in any case. Only the first line of the header is stored as contentType.
    c = Row("boundary_on_continuation_line", {"Content-Type: multipart/mixed;", "\tBoundary=\"xyz\"; charset=x", ""});
    c.contentType = "multipart/mixed;";
    c.boundary = "xyz";
    add(c);
    c = Row("boundary_unquoted_cut_at_semicolon", {"Content-Type: multipart/mixed;", "\tboundary=abc;type=x", ""});
    c.contentType = "multipart/mixed;";
    c.boundary = "abc";
    add(c);
    c = Row("boundary_unclosed_quote_runs_to_end", {"Content-Type: multipart/mixed;", "\tboundary=\"abc", ""});
    c.contentType = "multipart/mixed;";
    c.boundary = "abc";
    add(c);
    c = Row("boundary_empty", {"Content-Type: multipart/mixed; boundary=\"\"", ""});
    c.contentType = "multipart/mixed; boundary=\"\"";
    c.boundary = "";
    add(c);
    // The numbered pieces "ab" and "cd" are joined in order to make the single boundary "abcd".
    c = Row("boundary_in_rfc2231_continuations", {"Content-Type: multipart/mixed;", " boundary*0=\"ab\";", " boundary*1=cd", ""});
    c.contentType = "multipart/mixed;";
    c.boundary = "abcd";
    add(c);
    // boundary= counts only within Content-Type, so the same text under another header, or on that
    // header's continuation line, leaves target.Boundary alone.
    c = Row("boundary_outside_content_type_is_ignored", {"X-Note: boundary=\"zz\"", "\tboundary=yy", ""});
    add(c);
    c = Row("transfer_encoding", {"Content-Transfer-Encoding: base64", ""});
    c.transferEncoding = "base64";
    add(c);
    c = Row("transfer_encoding_any_case", {"content-transfer-encoding: X-UUENCODE", ""});
    c.transferEncoding = "X-UUENCODE";
    add(c);
    c = Row("filename_in_disposition", {"Content-Disposition: attachment; filename=\"report.pdf\"", ""});
    c.partFileName = "report.pdf";
    add(c);
    c = Row("name_in_content_type", {"Content-Type: application/pdf; name=\"a b.pdf\"", ""});
    c.contentType = "application/pdf; name=\"a b.pdf\"";
    c.partFileName = "a b.pdf";
    add(c);
    // A word that merely contains "name", in this header or in the From row below, is not taken as
    // a file name.
    c = Row("received_host_name_leaves_the_name", {"Received: from host by hostname.example", ""});
    add(c);
    c = Row("from_display_name_leaves_the_name", {"From: \"Filename Tester\" <a@b.example>", ""});
    c.from = "\"Filename Tester\" <a@b.example>";
    add(c);
    c = Row("name_without_closing_quote", {"Content-Disposition: attachment;", "\tfilename=\"open.txt", ""});
    c.partFileName = "open.txt";
    add(c);
    c = Row("filename_on_a_continuation_line", {"Content-Disposition: attachment;", " filename=\"a.pdf\"", ""});
    c.partFileName = "a.pdf";
    add(c);
    // The percent-escaped UTF-8 bytes after the charset and empty language are decoded into the
    // stored name.
    c = Row("filename_rfc2231_utf8", {"Content-Disposition: attachment;", " filename*=utf-8''%E5%A0%B1%E5%91%8A.pdf", ""});
    c.partFileName = "\xE5\xA0\xB1\xE5\x91\x8A.pdf";
    add(c);
    c = Row("encoded_word_in_quoted_name", {"Content-Type: application/pdf;", " name=\"=?UTF-8?B?5aCx5ZGKLnBkZg==?=\"", ""});
    c.contentType = "application/pdf;";
    c.partFileName = "\xE5\xA0\xB1\xE5\x91\x8A.pdf";
    add(c);
    c = Row("last_field_that_names_the_file_wins",
            {"Content-Type: application/pdf; name=\"first.pdf\"", "Content-Disposition: attachment; filename=\"second.pdf\"", ""});
    c.contentType = "application/pdf; name=\"first.pdf\"";
    c.partFileName = "second.pdf";
    add(c);
    // A later field that names no file does not clear a name found earlier.
    c = Row("field_without_a_name_keeps_the_earlier_one",
            {"Content-Type: application/pdf; name=\"first.pdf\"", "Content-Disposition: attachment", ""});
    c.contentType = "application/pdf; name=\"first.pdf\"";
    c.partFileName = "first.pdf";
    add(c);
    // This row has no empty line at the end; the open field is still finished and its filename
    // taken when the lines run out.
    c = Row("field_ends_where_the_part_header_runs_out", {"Content-Disposition: attachment;", " filename=last.txt"});
    c.partFileName = "last.txt";
    add(c);
    // The scan stops at the empty line, so the second Subject is never read.
    c = Row("stops_at_empty_line", {"Subject: a", "", "Subject: b"});
    c.subject = " a";
    add(c);
    // A "--" delimiter line does not stop the scan, so the Subject after it overwrites the first.
    c = Row("reads_through_delimiter_lines", {"Subject: a", "--b1", "Subject: b", ""});
    c.subject = " b";
    add(c);
    c = Row("runs_out_of_lines", {"Subject: a"});
    c.subject = " a";
    add(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderScanTest, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.label); });

// Traced: the first scan reads the header line and its empty line, leaving LineCursor at 2 on
// "body". The second scan reads "body" and the next empty line, leaving it at 4. The third scan
// starts at the end and reads nothing. PartMode stays pmFile throughout.
TEST(HeaderScan, ConsumesItsEmptyLineAndNoMore)
{
    TPop3Client client;
    for (const char* line : {"Content-Type: text/plain", "", "body", ""})
        client.MailMessage().RawLines.Add(line);
    client.PartMode = pmFile;
    LineCursor = 0;
    TMailMessage target;
    client.ReadHeaderLines(true, target);
    EXPECT_EQ(LineCursor, 2);
    EXPECT_EQ(client.PartMode, pmFile);
    client.ReadHeaderLines(true, target);
    EXPECT_EQ(LineCursor, 4);
    client.ReadHeaderLines(true, target);  // nothing left: returns at once
    EXPECT_EQ(LineCursor, 4);
}

}  // namespace
