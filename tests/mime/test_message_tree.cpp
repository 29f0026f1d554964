// The MIME tree of whole messages: which parts there are, their types,
// charsets, names and decoded bytes, for well-formed and malformed mail.

#include "mime/message_tree.h"
#include "mime/transfer_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One line per part, indented by depth: type, charset, file name and the
// decoded body (a multipart has its parts instead).
void Describe(const mime::TMimePart& Part, int Depth, std::string& Out)
{
    // Two spaces per level: a part at depth 2 starts with four spaces.
    Out += std::string(static_cast<std::size_t>(Depth) * 2, ' ') + Part.contentType;
    // Charset and file name are printed only when set, so a part without them shows just its type.
    if (!Part.charset.empty())
        Out += " charset=" + Part.charset;
    if (!Part.fileName.empty())
        Out += " name=" + Part.fileName;
    // A leaf always shows its body in brackets, "[]" when empty. A multipart shows one only when
    // its body is kept, as when no boundary or delimiter line splits it; a split multipart lists
    // its parts instead.
    if (Part.parts.empty() || !Part.body.empty())
        Out += " [" + Part.body + "]";
    Out += "\n";
    // Children are described in tree order, one level deeper than their parent.
    for (const mime::TMimePart& part : Part.parts)
        Describe(part, Depth + 1, Out);
}

// Renders the whole parse as one string, so each case checks every part, its order and its nesting
// in a single comparison.
std::string Tree(const std::string& Message)
{
    std::string out;
    Describe(mime::ParseMessage(Message), 0, out);
    return out;
}

// label also names the generated test, through the lambda at the end of the instantiation, so each
// label must be unique and usable as a test name.
struct TreeCase {
    const char* label;
    std::string message;
    std::string tree;
};

// Lets gtest print the label of a failing row instead of the raw message bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.label; }

class MessageTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MessageTreeTest, HasThePartsTheSenderMeant)
{
    EXPECT_EQ(Tree(GetParam().message), GetParam().tree);
}

// The preamble and epilogue belong to no part and must not appear in the tree. The
// quoted-printable soft break "=\r\n" joins the two lines, and the base64 body runs over two lines
// to give four bytes. The expected output shows the charset in lower case.
const std::string kMixed =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "This is a preamble.\r\n"
    "--outer\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "caf=C3=A9 =\r\n"
    "au lait\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC\r\n"
    "/w==\r\n"
    "--outer--\r\n"
    "epilogue\r\n";

// The inner boundary "b-alt" begins with the outer boundary "b", so a "--b-alt" line must not end
// an outer part. The CRLF before each delimiter line belongs to the delimiter, which is why the
// bodies read "plain", not "plain\r\n".
const std::string kNested =
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: multipart/alternative; boundary=\"b-alt\"\r\n"
    "\r\n"
    "--b-alt\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain\r\n"
    "--b-alt\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>html</p>\r\n"
    "--b-alt--\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain; name=\"notes.txt\"\r\n"
    "\r\n"
    "notes\r\n"
    "--b--\r\n";

// Rows to compare: a part ended by a delimiter loses the CRLF before it, while the last part of an
// unclosed multipart keeps its text up to the end. A delimiter line may carry only blanks after
// the boundary, so "--qq" stays body text. Digest parts default to message/rfc822. A base64
// message/rfc822 part is not parsed further.
INSTANTIATE_TEST_SUITE_P(
    Rows, MessageTreeTest,
    ::testing::Values(
        TreeCase{"simple_text", "Subject: hi\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHello\r\nthere\r\n",
                 "text/plain charset=us-ascii [Hello\r\nthere\r\n]\n"},
        TreeCase{"non_mime_message", "From: a@example.com\r\nSubject: old\r\n\r\nplain body\r\n",
                 "text/plain [plain body\r\n]\n"},
        TreeCase{"header_only", "Subject: nothing else\r\n", "text/plain []\n"},
        TreeCase{"mixed_with_qp_and_base64", kMixed,
                 "multipart/mixed\n"
                 "  text/plain charset=utf-8 [caf\xC3\xA9 au lait]\n"
                 "  application/octet-stream name=data.bin [" + std::string("\x00\x01\x02\xFF", 4) + "]\n"},
        TreeCase{"alternative_inside_mixed_boundary_begins_with_outer", kNested,
                 "multipart/mixed\n"
                 "  multipart/alternative\n"
                 "    text/plain [plain]\n"
                 "    text/html [<p>html</p>]\n"
                 "  text/plain name=notes.txt [notes]\n"},
        TreeCase{"missing_close_delimiter_ends_with_the_text",
                 "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nfirst\r\n--q\r\n\r\nlast, open\r\n",
                 "multipart/mixed\n  text/plain [first]\n  text/plain [last, open\r\n]\n"},
        TreeCase{"no_boundary_parameter_keeps_the_body",
                 "Content-Type: multipart/mixed\r\n\r\n--q\r\n\r\ntext\r\n--q--\r\n",
                 "multipart/mixed [--q\r\n\r\ntext\r\n--q--\r\n]\n"},
        TreeCase{"no_delimiter_line_keeps_the_body",
                 "Content-Type: multipart/mixed; boundary=zz\r\n\r\njust text\r\n",
                 "multipart/mixed [just text\r\n]\n"},
        TreeCase{"delimiter_needs_only_blanks_after_the_boundary",
                 "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q \t\r\n\r\na\r\n--qq\r\n--q-- \r\n",
                 "multipart/mixed\n  text/plain [a\r\n--qq]\n"},
        TreeCase{"adjacent_delimiters_enclose_no_part",
                 "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n--q\r\n\r\n\r\n--q\r\n\r\nx\r\n--q--\r\n",
                 "multipart/mixed\n  text/plain []\n  text/plain [x]\n"},
        TreeCase{"lf_line_ends",
                 "Content-Type: multipart/mixed; boundary=q\n\n--q\nContent-Type: text/plain\n\none\n--q--\n",
                 "multipart/mixed\n  text/plain [one]\n"},
        TreeCase{"rfc2231_name_split_across_continuations",
                 "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n"
                 "Content-Disposition: attachment;\r\n filename*0*=utf-8''%E5%A0;\r\n filename*1*=%B1.txt\r\n\r\nx\r\n--q--\r\n",
                 "multipart/mixed\n  text/plain name=\xE5\xA0\xB1.txt [x]\n"},
        TreeCase{"disposition_name_wins_over_type_name",
                 "Content-Type: text/plain; name=type.txt\r\nContent-Disposition: attachment; filename=disp.txt\r\n\r\nx",
                 "text/plain name=disp.txt [x]\n"},
        TreeCase{"encoded_word_name",
                 "Content-Type: image/jpeg; name=\"=?UTF-8?B?5YaZ5w==?= =?UTF-8?B?nJ8uanBn?=\"\r\n\r\n",
                 "image/jpeg name=\xE5\x86\x99\xE7\x9C\x9F.jpg []\n"},
        TreeCase{"header_without_empty_line_ends_at_the_first_text_line",
                 "Subject: x\r\nno colon here, the body\r\nmore\r\n", "text/plain [no colon here, the body\r\nmore\r\n]\n"},
        TreeCase{"digest_parts_are_messages",
                 "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nSubject: one\r\n\r\nfirst\r\n--d--\r\n",
                 "multipart/digest\n  message/rfc822\n    text/plain [first]\n"},
        TreeCase{"broken_content_type_is_text_plain", "Content-Type: nonsense\r\n\r\nx", "text/plain [x]\n"},
        TreeCase{"type_in_capitals", "Content-Type: Text/HTML; Charset=\"Shift_JIS\"\r\n\r\nx",
                 "text/html charset=shift_jis [x]\n"},
        TreeCase{"enclosed_message",
                 "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: text/plain\r\n\r\ninside\r\n",
                 "message/rfc822\n  text/plain [inside\r\n]\n"},
        TreeCase{"encoded_enclosed_message_is_a_leaf",
                 "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\nU3ViamVjdDogeA==\r\n",
                 "message/rfc822 [Subject: x]\n"}),
    [](const auto& row) { return std::string(row.param.label); });

// PartText turns the decoded body into UTF-8 from the part's declared charset. The ISO-2022-JP
// part switches sets with escapes. The Shift-JIS part uses a NEC-row code and must still come out
// as UTF-8. A part with no charset still has its raw Shift-JIS bytes read as Japanese text.
TEST(MessageTree, PartTextReadsTheDeclaredCharset)
{
    // "こんにちは" in ISO-2022-JP, and a Shift-JIS part with the NEC row.
    const mime::TMimePart jis =
        mime::ParseMessage("Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\x1B$B$3$s$K$A$O\x1B(B");
    EXPECT_EQ(mime::PartText(jis), "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF");
    const mime::TMimePart sjis = mime::ParseMessage("Content-Type: text/plain; charset=shift_jis\r\n\r\n\x87\x40");
    EXPECT_EQ(mime::PartText(sjis), "\xE2\x91\xA0");
    const mime::TMimePart none = mime::ParseMessage("Subject: x\r\n\r\n\x95\x5C");  // 表, raw Shift-JIS
    EXPECT_EQ(mime::PartText(none), "\xE8\xA1\xA8");
}

// fields holds each header field once, in order, with continuation lines joined to its value.
// FieldValue finds a field whatever the case of the name asked. An empty field is kept, with an
// empty value.
TEST(MessageTree, HeaderFieldsAreUnfolded)
{
    const mime::TMimePart part = mime::ParseMessage("Subject: one\r\n two\r\nX-Empty:\r\n\r\nbody");
    ASSERT_EQ(part.fields.size(), 2U);
    EXPECT_EQ(part.fields[0].name, "Subject");
    EXPECT_EQ(part.fields[0].value, "one two");
    EXPECT_EQ(mime::FieldValue(part.fields, "subject"), "one two");
    EXPECT_EQ(part.fields[1].value, "");
}

// Each of the 200 levels opens a new multipart with its own boundary. The parser stops nesting at
// kMaxMimeDepth, so the chain of first children has exactly that many links, not 200.
TEST(MessageTree, DeepNestingIsBounded)
{
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
    message += "\r\ninnermost\r\n";
    const mime::TMimePart root = mime::ParseMessage(message);
    int depth = 0;
    // Counts the links from the root down the first child until a part has no parts.
    for (const mime::TMimePart* part = &root; !part->parts.empty(); part = &part->parts.front())
        ++depth;
    EXPECT_EQ(depth, mime::kMaxMimeDepth);
}

// Writes five more parts than kMaxMimeParts allows. The tree keeps exactly kMaxMimeParts parts,
// and the last one kept takes the rest of the text unsplit, close delimiter included, so no text
// is lost.
TEST(MessageTree, PartsAreBoundedAndTheRestKept)
{
    std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (std::size_t i = 0; i < mime::kMaxMimeParts + 5; ++i)
        message += "--b\r\n\r\npart\r\n";
    message += "--b--\r\n";
    const mime::TMimePart root = mime::ParseMessage(message);
    ASSERT_EQ(root.parts.size(), mime::kMaxMimeParts);
    EXPECT_EQ(root.parts.front().body, "part");
    EXPECT_TRUE(root.parts.back().body.ends_with("part\r\n--b--\r\n")) << "the last part keeps the rest";
}

// encoding is the value as written in Content-Transfer-Encoding; text is the body as sent; bytes
// is what decoding must give.
struct DecodingCase {
    const char* label;
    std::string encoding;
    std::string text;
    std::string bytes;
};

void PrintTo(const DecodingCase& c, std::ostream* os) { *os << c.label; }

class TransferDecodingTest : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(TransferDecodingTest, GivesTheSentBytes)
{
    EXPECT_EQ(mime::DecodeTransferEncoding(GetParam().text, GetParam().encoding), GetParam().bytes);
}

// Rows to compare: the encoding name matches in any case and with blanks around it. base64 skips
// line breaks and characters outside its alphabet. In quoted-printable, a "=" at the end of a line
// joins it to the next, even with blanks after it; trailing blanks are dropped; a malformed escape
// stays as text. 7bit and unknown names leave the text untouched.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransferDecodingTest,
    ::testing::Values(
        DecodingCase{"base64_over_lines", "base64", "aGVs\r\nbG8=\r\n", "hello"},
        DecodingCase{"base64_any_case_name", " BASE64 ", "aGk=", "hi"},
        DecodingCase{"base64_garbage_skipped", "base64", "aG*Vs#bG8", "hello"},
        DecodingCase{"qp_escapes_either_case", "quoted-printable", "=E5=a0=B1", "\xE5\xA0\xB1"},
        DecodingCase{"qp_soft_break", "quoted-printable", "long =\r\nline\r\n", "long line\r\n"},
        DecodingCase{"qp_soft_break_with_blanks_after", "quoted-printable", "a= \t\nb", "ab"},
        DecodingCase{"qp_trailing_blanks_dropped", "quoted-printable", "a  \r\nb\t\r\n", "a\r\nb\r\n"},
        DecodingCase{"qp_bad_escape_kept", "quoted-printable", "100=%\r\n=Z1=4", "100=%\r\n=Z1=4"},
        DecodingCase{"seven_bit_as_is", "7bit", "a=20b\r\n", "a=20b\r\n"},
        DecodingCase{"unknown_as_is", "x-nonesuch", "aGk=", "aGk="}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
