// The multipart walk over captured lines: which lines become the message
// text, which become files, under which names, and where the walk stops.

#include "platform/exception.h"
#include "pop3/pop3_client.h"

#include "encoders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <sys/stat.h>

namespace {

using Lines = std::vector<std::string>;

// Appends the lists in the order given, so encoder output can be spliced between the header lines
// and the delimiter lines of a part.
Lines Join(std::initializer_list<Lines> pieces)
{
    Lines all;
    for (const Lines& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// The body line the walk is expected to add for each saved file; it begins with CR LF, so the
// stored line itself starts with a line break.
std::string Announce(const std::string& name) { return "\r\nFile \"" + name + "\" extracted"; }

// "Temp{k}.mme" stands for the k-th temporary file of the walk under test.
std::string ResolveTemp(std::string name, int base)
{
    // Only the first "{k}" is replaced, and names without a brace come back unchanged; for example
    // "Temp{1}.mme" with base 41 becomes "Temp42.mme".
    const auto open = name.find("{");
    if (open == std::string::npos)
        return name;
    const auto close = name.find('}', open);
    const int k = std::stoi(name.substr(open + 1, close - open - 1));
    return name.replace(open, close - open + 1, std::to_string(base + k));
}

// One table row: before and after are written and compared with temporary names resolved against
// the counter value read at the start of the test.
struct WalkCase {
    const char* label;
    std::string boundary = "sep42";
    std::map<std::string, std::string> before;  // files in the directory beforehand
    Lines lines;
    Lines body;
    Lines attachments;
    std::map<std::string, std::string> after;  // the whole directory afterwards
    int tempFiles = 0;                          // temporary names taken
    // Expected BytesRecvd, and also the expected number of packet events; in these rows it counts
    // one per content line of every part, with headers, the blank separator and delimiter lines
    // left out.
    int bytesRecvd = 0;
};

// Two different payloads, so a file decoded from the wrong part cannot match.
const std::string kPdf = PatternBytes(300, 7);
const std::string kOther = PatternBytes(100, 8);

// The form in which a temporary file is expected to hold the raw lines of a part: each line ends
// in CR LF, and an empty list gives an empty string.
std::string CrLf(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::vector<WalkCase> Cases()
{
    std::vector<WalkCase> cases;
    WalkCase c;

    // Each row starts from a fresh WalkCase, so fields such as boundary and before return to their
    // defaults instead of leaking from the previous row.
    c = {};
    c.label = "preamble_text_part_and_base64_attachment";
    c.lines = Join({{"This is a MIME preamble.", "--sep42", "Content-Type: text/plain", "", "Hello", "World", "--sep42",
                     "Content-Type: application/pdf; name=\"report.pdf\"", "Content-Transfer-Encoding: base64", ""},
                    Base64Lines(kPdf),
                    {"--sep42--", "epilogue"}});
    // The preamble and the epilogue are dropped, the first part's lines become the text, and the
    // second part is saved; bytesRecvd is 2 for Hello and World plus one per base64 line.
    c.body = {"Hello", "World", Announce("report.pdf")};
    c.attachments = {"report.pdf"};
    c.after = {{"Temp{1}.mme", CrLf(Base64Lines(kPdf))}, {"report.pdf", kPdf}};
    c.tempFiles = 1;
    c.bytesRecvd = 2 + static_cast<int>(Base64Lines(kPdf).size());
    cases.push_back(c);

    c = {};
    c.label = "empty_part_leaves_an_empty_temporary_file";
    c.lines = {"--sep42", "", "text", "--sep42", "Content-Type: text/plain; name=\"e.txt\"", "", "--sep42--"};
    c.body = {"text"};
    // A part with no content lines still takes a temporary name and leaves an empty file, but
    // nothing is announced or listed.
    c.after = {{"Temp{1}.mme", ""}};
    c.tempFiles = 1;
    c.bytesRecvd = 1;
    cases.push_back(c);

    c = {};
    c.label = "no_delimiter_line_makes_the_whole_body_the_text";
    c.lines = {"just", "text", "here"};
    c.body = {"just", "text", "here"};
    cases.push_back(c);

    c = {};
    c.label = "empty_boundary_makes_the_whole_body_the_text";
    c.boundary = "";
    c.lines = {"--", "text"};
    c.body = {"--", "text"};
    cases.push_back(c);

    c = {};
    c.label = "unstuffed_dot_lines_reach_the_files_as_they_are";
    c.lines = {"--sep42", "", ".hidden", "--sep42", "Content-Type: text/plain; name=\"list.txt\"", "", ".gitignore", ".",
               "--sep42--"};
    c.body = {".hidden", Announce("list.txt")};
    c.attachments = {"list.txt"};
    // Lines starting with a dot are written unchanged, and the part, having no encoding, ends
    // under its own name with no temporary file left; tempFiles is still 1 because a temporary
    // name was taken.
    c.after = {{"list.txt", ".gitignore\r\n.\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 3;
    cases.push_back(c);

    c = {};
    c.label = "unnamed_parts_are_numbered_by_the_collision_rule";
    c.lines = {"--sep42", "", "first", "--sep42", "", "second", "--sep42", "", "third", "--sep42", "", "fourth", "--sep42--"};
    // The first part is the text, and each later unnamed part gets "text.tmp", then "_1", then
    // "_2" inserted before the extension.
    c.body = {"first", Announce("text.tmp"), Announce("text_1.tmp"), Announce("text_2.tmp")};
    c.attachments = {"text.tmp", "text_1.tmp", "text_2.tmp"};
    c.after = {{"text.tmp", "second\r\n"}, {"text_1.tmp", "third\r\n"}, {"text_2.tmp", "fourth\r\n"}};
    c.tempFiles = 3;
    c.bytesRecvd = 4;
    cases.push_back(c);

    c = {};
    c.label = "existing_file_is_not_replaced";
    c.before = {{"report.pdf", "old"}};
    // The name may come from Content-Disposition's filename as well as from Content-Type's name.
    c.lines = {"--sep42", "", "text", "--sep42", "Content-Disposition: attachment; filename=\"report.pdf\"", "", "new", "--sep42--"};
    c.body = {"text", Announce("report_1.pdf")};
    c.attachments = {"report_1.pdf"};
    // The file already present keeps its bytes, and the new one takes the next free numbered name.
    c.after = {{"report.pdf", "old"}, {"report_1.pdf", "new\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 2;
    cases.push_back(c);

    // 写真.jpg, its second character split between two encoded words.
    const std::string photo = "\xE5\x86\x99\xE7\x9C\x9F.jpg";
    c = {};
    c.label = "name_split_between_encoded_words_is_saved_whole";
    c.lines = {"--sep42", "", "text", "--sep42",
               "Content-Disposition: attachment; filename=\"=?UTF-8?B?5YaZ5w==?= =?UTF-8?B?nJ8uanBn?=\"", "", "jpg",
               "--sep42--"};
    // The encoded words are expected to be joined before their bytes are decoded, so a character
    // split across them comes out whole.
    c.body = {"text", Announce(photo)};
    c.attachments = {photo};
    c.after = {{photo, "jpg\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 2;
    cases.push_back(c);

    c = {};
    c.label = "name_with_two_dots";
    c.before = {{"archive.tar.gz", "old"}};
    c.lines = {"--sep42", "", "text", "--sep42", "Content-Type: application/gzip; name=\"archive.tar.gz\"", "", "gz", "--sep42--"};
    // The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar_1.gz".
    c.body = {"text", Announce("archive.tar_1.gz")};
    c.attachments = {"archive.tar_1.gz"};
    c.after = {{"archive.tar.gz", "old"}, {"archive.tar_1.gz", "gz\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 2;
    cases.push_back(c);

    c = {};
    c.label = "uuencode_in_small_letters_is_decoded";
    c.lines = Join({{"--sep42", "", "text", "--sep42", "Content-Type: application/octet-stream; name=\"u.bin\"",
                     "Content-Transfer-Encoding: x-uuencode", ""},
                    UuencodeLines("u.bin", kOther),
                    {"--sep42--"}});
    c.body = {"text", Announce("u.bin")};
    c.attachments = {"u.bin"};
    // For an encoded part the temporary file keeps the encoded lines, and the decoded bytes go to
    // the named file.
    c.after = {{"Temp{1}.mme", CrLf(UuencodeLines("u.bin", kOther))}, {"u.bin", kOther}};
    c.tempFiles = 1;
    c.bytesRecvd = 1 + static_cast<int>(UuencodeLines("u.bin", kOther).size());
    cases.push_back(c);

    c = {};
    // Same part as the row before, with the encoding name in capitals; the expected result is
    // identical, so the encoding name is matched without regard to case.
    c.label = "uuencode_in_capitals_is_decoded";
    c.lines = Join({{"--sep42", "", "text", "--sep42", "Content-Type: application/octet-stream; name=\"u.bin\"",
                     "Content-Transfer-Encoding: X-UUENCODE", ""},
                    UuencodeLines("u.bin", kOther),
                    {"--sep42--"}});
    c.body = {"text", Announce("u.bin")};
    c.attachments = {"u.bin"};
    c.after = {{"Temp{1}.mme", CrLf(UuencodeLines("u.bin", kOther))}, {"u.bin", kOther}};
    c.tempFiles = 1;
    c.bytesRecvd = 1 + static_cast<int>(UuencodeLines("u.bin", kOther).size());
    cases.push_back(c);

    c = {};
    c.label = "base64_in_capitals_is_decoded";
    c.lines = Join({{"--sep42", "", "text", "--sep42", "Content-Type: image/png; name=\"p.png\"", "Content-Transfer-Encoding: BASE64", ""},
                    Base64Lines(kOther),
                    {"--sep42--"}});
    c.body = {"text", Announce("p.png")};
    c.attachments = {"p.png"};
    c.after = {{"Temp{1}.mme", CrLf(Base64Lines(kOther))}, {"p.png", kOther}};
    c.tempFiles = 1;
    c.bytesRecvd = 1 + static_cast<int>(Base64Lines(kOther).size());
    cases.push_back(c);

    // Quoted-printable parts are saved decoded too: "=XX" bytes, soft line
    // breaks joined, the blanks before a line end dropped, line ends kept.
    c = {};
    c.label = "quoted_printable_is_decoded";
    c.lines = {"--sep42", "", "text", "--sep42", "Content-Type: text/plain; name=\"q.txt\"",
               "Content-Transfer-Encoding: Quoted-Printable", "", "caf=C3=A9 =3D price  ", "soft=", "ly joined",
               "=E6=97=A5=E6=9C=AC", "--sep42--"};
    c.body = {"text", Announce("q.txt")};
    c.attachments = {"q.txt"};
    // The temporary file keeps the raw lines; in the decoded file the last line still ends in CR
    // LF because it has no soft break.
    c.after = {{"Temp{1}.mme", "caf=C3=A9 =3D price  \r\nsoft=\r\nly joined\r\n=E6=97=A5=E6=9C=AC\r\n"},
               {"q.txt", "caf\xC3\xA9 = price\r\nsoftly joined\r\n\xE6\x97\xA5\xE6\x9C\xAC\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 5;
    cases.push_back(c);

    // A malformed "=" stays as sent; a soft break at the very end ends the file.
    c = {};
    c.label = "quoted_printable_that_is_malformed_keeps_its_bytes";
    c.lines = {"--sep42", "", "text", "--sep42", "Content-Type: text/plain; name=\"m.txt\"",
               "Content-Transfer-Encoding: quoted-printable", "", "a=ZZb=4", "last=", "--sep42--"};
    c.body = {"text", Announce("m.txt")};
    c.attachments = {"m.txt"};
    // "=ZZ" and a line-final "=4" stay as sent, with the line end after "=4" kept; the final
    // "last=" is a soft break, so the file ends without CR LF.
    c.after = {{"Temp{1}.mme", "a=ZZb=4\r\nlast=\r\n"}, {"m.txt", "a=ZZb=4\r\nlast"}};
    c.tempFiles = 1;
    c.bytesRecvd = 3;
    cases.push_back(c);

    c = {};
    c.label = "part_after_a_base64_one_has_neither_its_name_nor_its_encoding";
    c.lines = Join({{"--sep42", "", "text", "--sep42", "Content-Type: application/pdf; name=\"report.pdf\"",
                     "Content-Transfer-Encoding: base64", ""},
                    Base64Lines(kPdf),
                    {"--sep42", "Content-Type: text/plain", "", "closing words", "--sep42--"}});
    // The third part is announced as "text.tmp" and saved raw, so the name and base64 encoding of
    // the part before it must not carry over.
    c.body = {"text", Announce("report.pdf"), Announce("text.tmp")};
    c.attachments = {"report.pdf", "text.tmp"};
    c.after = {{"Temp{1}.mme", CrLf(Base64Lines(kPdf))}, {"report.pdf", kPdf}, {"text.tmp", "closing words\r\n"}};
    c.tempFiles = 2;
    c.bytesRecvd = 2 + static_cast<int>(Base64Lines(kPdf).size());
    cases.push_back(c);

    c = {};
    // The first part is always the text, even when it names a file and is base64: its lines go
    // into the body undecoded, and no file, temporary name or decode-start event is produced.
    c.label = "first_part_base64_goes_encoded_into_body";
    c.lines = Join({{"--sep42", "Content-Type: image/png; name=\"p.png\"", "Content-Transfer-Encoding: base64", ""},
                    Base64Lines("abc"),
                    {"--sep42--"}});
    c.body = Base64Lines("abc");
    c.bytesRecvd = 1;
    cases.push_back(c);

    c = {};
    c.label = "boundary_with_hyphens_near_its_end_still_splits";
    // "--b--1" opens a part and only "--b--1--" closes it; lines after the close delimiter are not
    // counted.
    c.boundary = "b--1";
    c.lines = {"--b--1", "", "first", "--b--1", "", "second", "--b--1--", "", "epilogue"};
    c.body = {"first", Announce("text.tmp")};
    c.attachments = {"text.tmp"};
    c.after = {{"text.tmp", "second\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 2;
    cases.push_back(c);

    c = {};
    c.label = "boundary_ending_in_hyphens_closes_only_at_its_close_delimiter";
    // The delimiter line itself ends in "--", so the close is recognised only when two more
    // hyphens follow the whole delimiter, here with trailing blanks and a tab allowed.
    c.boundary = "--Next_Part(1)--";
    c.lines = {"----Next_Part(1)--", "", "first", "----Next_Part(1)--", "", "second", "----Next_Part(1)---- \t",
               "", "epilogue"};
    c.body = {"first", Announce("text.tmp")};
    c.attachments = {"text.tmp"};
    c.after = {{"text.tmp", "second\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 2;
    cases.push_back(c);

    c = {};
    c.label = "nested_multipart_as_first_part_goes_whole_into_body";
    c.lines = {"--sep42", "Content-Type: multipart/alternative; boundary=\"in\"", "", "--in", "Content-Type: text/plain",
               "", "plain", "--in--", "--sep42--"};
    // Inner delimiters are not split on when the nested multipart is the first part: its lines go
    // into the body as they are.
    c.body = {"--in", "Content-Type: text/plain", "", "plain", "--in--"};
    c.bytesRecvd = 5;
    cases.push_back(c);

    c = {};
    c.label = "nested_multipart_as_later_part_is_one_file";
    c.lines = {"--sep42", "", "text", "--sep42", "Content-Type: multipart/alternative; boundary=\"in\"", "", "--in", "",
               "inner", "--in--", "--sep42--"};
    c.body = {"text", Announce("text.tmp")};
    c.attachments = {"text.tmp"};
    // A nested multipart in a later part is saved as a single file holding all its lines, inner
    // delimiters included.
    c.after = {{"text.tmp", "--in\r\n\r\ninner\r\n--in--\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 5;
    cases.push_back(c);

    c = {};
    c.label = "lines_holding_the_boundary_elsewhere_are_body";
    // Only a line that starts with the delimiter, with nothing after it but trailing blanks,
    // counts as a delimiter: quoted, prefixed, indented or trailed copies stay as content, and
    // "--sep42--x" does not close.
    c.lines = {"preamble quoting --sep42", "--sep42", "", "the next line is --sep42", "x--sep42", " --sep42", "--sep42 trailer",
               "--sep42", "Content-Disposition: attachment; filename=\"a.txt\"", "", "see --sep42--", "--sep42--x",
               "--sep42-- \t", "epilogue"};
    c.body = {"the next line is --sep42", "x--sep42", " --sep42", "--sep42 trailer", Announce("a.txt")};
    c.attachments = {"a.txt"};
    c.after = {{"a.txt", "see --sep42--\r\n--sep42--x\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 6;
    cases.push_back(c);

    c = {};
    c.label = "nested_boundary_beginning_with_the_outer_one_stays_in_its_part";
    // The inner boundary starts with the outer one, so "--=_NextPart_001_alt" must not be taken
    // for an outer delimiter; the whole inner multipart is one file, and the part after it gets
    // text_1.tmp.
    c.boundary = "=_NextPart_001";
    c.lines = {"--=_NextPart_001", "", "text", "--=_NextPart_001",
               "Content-Type: multipart/alternative; boundary=\"=_NextPart_001_alt\"", "", "--=_NextPart_001_alt", "",
               "plain", "--=_NextPart_001_alt", "", "rich", "--=_NextPart_001_alt--", "--=_NextPart_001", "", "after",
               "--=_NextPart_001--"};
    c.body = {"text", Announce("text.tmp"), Announce("text_1.tmp")};
    c.attachments = {"text.tmp", "text_1.tmp"};
    c.after = {{"text.tmp", "--=_NextPart_001_alt\r\n\r\nplain\r\n--=_NextPart_001_alt\r\n\r\nrich\r\n--=_NextPart_001_alt--\r\n"},
               {"text_1.tmp", "after\r\n"}};
    c.tempFiles = 2;
    c.bytesRecvd = 9;
    cases.push_back(c);

    c = {};
    c.label = "truncated_part_ends_with_the_lines";
    // Without a close delimiter, the last part runs to the end of the lines and is still saved.
    c.lines = {"--sep42", "", "first", "--sep42", "", "partial", "more"};
    c.body = {"first", Announce("text.tmp")};
    c.attachments = {"text.tmp"};
    c.after = {{"text.tmp", "partial\r\nmore\r\n"}};
    c.tempFiles = 1;
    c.bytesRecvd = 3;
    cases.push_back(c);

    c = {};
    c.label = "existing_temporary_file_is_skipped_not_truncated";
    // The first temporary name is already taken, so the walk moves on to the next number and
    // leaves the existing file untouched; this is why tempFiles is 2 for a single part.
    c.before = {{"Temp{1}.mme", "only copy of an earlier part"}};
    c.lines = Join({{"--sep42", "", "text", "--sep42", "Content-Type: image/png; name=\"p.png\"",
                     "Content-Transfer-Encoding: base64", ""},
                    Base64Lines(kOther),
                    {"--sep42--"}});
    c.body = {"text", Announce("p.png")};
    c.attachments = {"p.png"};
    c.after = {{"Temp{1}.mme", "only copy of an earlier part"}, {"Temp{2}.mme", CrLf(Base64Lines(kOther))}, {"p.png", kOther}};
    c.tempFiles = 2;
    c.bytesRecvd = 1 + static_cast<int>(Base64Lines(kOther).size());
    cases.push_back(c);

    return cases;
}

// A client set up as RetrieveMessage leaves it after the message header.
class Walk {
public:
    // The handlers capture this, so a Walk must stay where it was built. LineCursor is not a
    // member; it is reset so the parse starts at the first raw line, which tests that build
    // several Walk objects rely on.
    explicit Walk(const std::string& dir, const std::string& boundary, const Lines& lines)
    {
        client.SetAttachFilePath(dir);
        client.PartMode = pmBody;
        client.MailMessage().Boundary = boundary;
        for (const std::string& line : lines)
            client.MailMessage().RawLines.Add(line);
        client.OnPacketRecvd = [this](TComponent*) { ++packets; };
        client.OnDecodeStart = [this](std::string&) { ++decodeStarts; };
        LineCursor = 0;
    }

    TPop3Client client;
    // Number of OnPacketRecvd calls, compared with BytesRecvd.
    int packets = 0;
    // Number of OnDecodeStart calls, expected to be one per listed attachment.
    int decodeStarts = 0;
};

// Lets gtest print the row's label in failure messages instead of the raw bytes of the struct.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.label; }

class MultipartWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(MultipartWalkTest, SplitsTheBodyIntoTextAndFiles)
{
    const WalkCase& c = GetParam();
    const TempDir dir;
    // The temporary counter is shared by the whole process and keeps running, so expected
    // temporary names are taken relative to its value here.
    const int base = TempFileCount;
    for (const auto& [name, bytes] : c.before)
        WriteFileBytes(dir.Path() + ResolveTemp(name, base), bytes);
    Walk walk(dir.Path(), c.boundary, c.lines);

    walk.client.ParseMultipart();

    const TMailMessage& message = walk.client.MailMessage();
    EXPECT_EQ(message.Body.Items(), c.body);
    EXPECT_EQ(message.Attachments.Items(), c.attachments);
    EXPECT_EQ(TempFileCount - base, c.tempFiles);
    EXPECT_EQ(walk.client.BytesRecvd, c.bytesRecvd);
    EXPECT_EQ(walk.packets, c.bytesRecvd);
    EXPECT_EQ(walk.decodeStarts, static_cast<int>(c.attachments.size()));

    // The expected directory is the files written beforehand overlaid by the after map, so a file
    // named in before but not in after must keep its old bytes.
    std::map<std::string, std::string> expected(c.before.begin(), c.before.end());
    for (const auto& [name, bytes] : c.after)
        expected[name] = bytes;
    // Every file in the directory is read, so any extra file left behind also makes the comparison
    // fail.
    std::map<std::string, std::string> actual;
    for (const std::string& name : dir.Names())
        actual[name] = ReadFileBytes(dir.Path() + name);
    std::map<std::string, std::string> resolved;
    for (const auto& [name, bytes] : expected)
        resolved[ResolveTemp(name, base)] = bytes;
    EXPECT_EQ(actual, resolved);
}

// Labels become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MultipartWalkTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(MultipartWalk, TemporaryNumbersGoOnAcrossMessages)
{
    const TempDir dir;
    // The second part is base64 with no name, so it is decoded into a "text" file and its
    // temporary file stays.
    const Lines lines = {"--sep42", "", "text", "--sep42", "Content-Transfer-Encoding: base64", "", "QUJD", "--sep42--"};
    const int base = TempFileCount;
    for (int message = 0; message < 2; ++message) {
        Walk walk(dir.Path(), "sep42", lines);
        walk.client.ParseMultipart();
    }
    // Each message takes one temporary number: base+1 for the first walk and base+2 for the
    // second.
    EXPECT_EQ(TempFileCount, base + 2);
    const auto names = dir.Names();
    EXPECT_TRUE(names.count("Temp" + std::to_string(base + 1) + ".mme"));
    EXPECT_TRUE(names.count("Temp" + std::to_string(base + 2) + ".mme"));
    // The first message already wrote text.tmp, so the second one's decoded part is expected as
    // text_1.tmp.
    EXPECT_EQ(ReadFileBytes(dir.Path() + "text_1.tmp"), "ABC");
}

TEST(MultipartWalk, TemporaryFilesRunFromOneInAFreshProcess)
{
    const TempDir dir;
    const int saved = TempFileCount;
    // The old value is kept so that, after the walk, the counter is set to the larger of the two
    // and never falls back to numbers already handed out.
    TempFileCount = 0;  // as at process start
    Walk walk(dir.Path(), "sep42",
              {"--sep42", "", "t", "--sep42", "Content-Transfer-Encoding: base64", "", "QUJD", "--sep42", "", "REVG", "--sep42--"});
    walk.client.ParseMultipart();
    const int used = TempFileCount;
    TempFileCount = std::max(used, saved);
    // Two numbers are taken: Temp1 for the base64 part, and a second one for the third part, which
    // is renamed to text_1.tmp and so leaves no Temp2.mme.
    EXPECT_EQ(used, 2);
    // The third part has no encoding of its own: renamed, not decoded.
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"Temp1.mme", "text.tmp", "text_1.tmp"}));
    EXPECT_EQ(ReadFileBytes(dir.Path() + "text.tmp"), "ABC");
    EXPECT_EQ(ReadFileBytes(dir.Path() + "text_1.tmp"), "REVG\r\n");
}

// Part names from mail never reach outside the attachment directory.
TEST(MultipartWalk, UnsafeNamesStayInTheDirectory)
{
    const TempDir root;
    // The attachment directory is two levels deep, so "../../" would reach root; the listings
    // below prove that nothing was written above it.
    const std::string dir = root.Path("a/b");
    const Lines lines = Join({
        {"--sep42", "", "text"},
        {"--sep42", "Content-Type: text/plain; name=\"../../up.txt\"", "", "up"},
        {"--sep42", "Content-Type: text/plain; name=\"" + root.Path() + "abs.txt\"", "", "abs"},
        {"--sep42", "Content-Type: text/plain; name=\"..\"", "", "dots"},
        {"--sep42", "Content-Type: text/plain; name=\"..\\..\\win.txt\"", "", "win"},
        {"--sep42", "Content-Type: text/plain; name=\"c\x01trl.txt\"", "", "ctrl"},
        {"--sep42", "Content-Type: text/plain; name=\"\x95\x5C.txt\"", "", "sjis"},
        {"--sep42", "Content-Disposition: attachment; filename=.bash_profile", "", "export X=1"},
        {"--sep42--"},
    });
    Walk walk(dir, "sep42", lines);
    walk.client.ParseMultipart();

    // Expected sanitised names: only the last path component is kept for both slash and backslash
    // separators, ".." becomes "__", a control character becomes "_", and a leading dot becomes
    // "_".
    EXPECT_EQ(walk.client.MailMessage().Attachments.Items(),
              (Lines{"up.txt", "abs.txt", "__", "win.txt", "c_trl.txt", "\xE8\xA1\xA8.txt", "_bash_profile"}));
    EXPECT_EQ(root.Names(), (std::set<std::string>{"a"}));
    EXPECT_EQ(root.Names("a"), (std::set<std::string>{"b"}));
    EXPECT_EQ(ReadFileBytes(dir + "up.txt"), "up\r\n");
    EXPECT_EQ(ReadFileBytes(dir + "\xE8\xA1\xA8.txt"), "sjis\r\n");
    EXPECT_EQ(ReadFileBytes(dir + "_bash_profile"), "export X=1\r\n");
}

TEST(MultipartWalk, DecodedPartNeverWritesThroughASymbolicLink)
{
    const TempDir root;
    const std::string dir = root.Path("att");
    const std::string outside = root.Path("outside") + "victim";
    // The target's name is already taken by a link, so the walk must pick "evil_1.bin" and never
    // create the file the link points to.
    std::filesystem::create_symlink(outside, dir + "evil.bin");
    Walk walk(dir, "sep42",
              {"--sep42", "", "t", "--sep42", "Content-Type: x; name=\"evil.bin\"", "Content-Transfer-Encoding: base64", "",
               "QUJD", "--sep42--"});
    walk.client.ParseMultipart();
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(walk.client.MailMessage().Attachments.Items(), (Lines{"evil_1.bin"}));
    EXPECT_EQ(ReadFileBytes(dir + "evil_1.bin"), "ABC");
}

TEST(MultipartWalk, DecodeStartHandlerNamesTheFile)
{
    const TempDir dir;
    Walk walk(dir.Path(), "sep42", {"--sep42", "", "t", "--sep42", "Content-Type: x; name=\"a.txt\"", "", "data", "--sep42--"});
    // This replaces Walk's counting handler; the handler gets the proposed name by reference, and
    // whatever it leaves there becomes both the saved file and the listed attachment.
    walk.client.OnDecodeStart = [](std::string& name) {
        EXPECT_EQ(name, "a.txt");
        name = "chosen.txt";
    };
    walk.client.ParseMultipart();
    EXPECT_EQ(walk.client.MailMessage().Attachments.Items(), (Lines{"chosen.txt"}));
    EXPECT_EQ(ReadFileBytes(dir.Path() + "chosen.txt"), "data\r\n");
}

// Parts larger than one copy block: the temporary file holds the lines, and
// the file decoded block by block equals the whole.
TEST(MultipartWalk, PartsAcrossCopyBlocksDecodeWhole)
{
    const TempDir dir;
    // Sizes chosen above one megabyte, and not a multiple of any block, so the final partial block
    // is exercised too.
    const std::string big = PatternBytes(1024 * 1024 + 7, 11);
    const std::string uu = PatternBytes(600 * 1024 + 1, 12);
    const Lines base64Lines = Base64Lines(big, 73);  // groups and lines fall across block ends
    const Lines uuLines = UuencodeLines("u.bin", uu);
    const int base = TempFileCount;
    Walk walk(dir.Path(), "sep42",
              Join({{"--sep42", "", "t", "--sep42", "Content-Type: x; name=\"big.bin\"", "Content-Transfer-Encoding: base64", ""},
                    base64Lines,
                    {"--sep42", "Content-Type: x; name=\"u.bin\"", "Content-Transfer-Encoding: X-UUENCODE", ""},
                    uuLines,
                    {"--sep42--"}}));
    walk.client.ParseMultipart();
    EXPECT_EQ(walk.client.MailMessage().Attachments.Items(), (Lines{"big.bin", "u.bin"}));
    EXPECT_TRUE(ReadFileBytes(dir.Path() + "big.bin") == big);
    EXPECT_TRUE(ReadFileBytes(dir.Path() + "u.bin") == uu);
    EXPECT_TRUE(ReadFileBytes(dir.Path() + "Temp" + std::to_string(base + 1) + ".mme") == CrLf(base64Lines));
    EXPECT_TRUE(ReadFileBytes(dir.Path() + "Temp" + std::to_string(base + 2) + ".mme") == CrLf(uuLines));
    // Two temporary files holding encoded lines plus two decoded files: any scratch file from
    // block copying would make the count larger.
    EXPECT_EQ(dir.Names().size(), 4U) << "no scratch file is left behind";
}

// Attachments are private mail, whatever the umask.
TEST(MultipartWalk, FilesAreCreatedOwnerOnly)
{
    const TempDir dir;
    // With a zero umask, any permission bits beyond owner read and write would show up; the old
    // umask is restored right after the walk.
    const mode_t saved = ::umask(0);
    Walk walk(dir.Path(), "sep42",
              {"--sep42", "", "t", "--sep42", "Content-Type: x; name=\"plain.txt\"", "", "data", "--sep42",
               "Content-Type: x; name=\"d.bin\"", "Content-Transfer-Encoding: base64", "", "QUJD", "--sep42--"});
    walk.client.ParseMultipart();
    ::umask(saved);
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const std::string& name : dir.Names())
        EXPECT_EQ(std::filesystem::status(dir.Path() + name).permissions(), ownerOnly) << name;
    // plain.txt renamed from its temporary file, the Temp file of the base64 part, and d.bin.
    EXPECT_EQ(dir.Names().size(), 3U);
}

TEST(MultipartWalk, UnwritableDirectoryFailsWithTheFileError)
{
    const TempDir dir;
    // The attachment path names a subdirectory that does not exist, so the first file the walk
    // tries to create fails.
    Walk walk(dir.Path() + "missing/", "sep42", {"--sep42", "", "t", "--sep42", "", "data", "--sep42--"});
    EXPECT_THROW(walk.client.ParseMultipart(), EFileError);
    // The text part is handled before the failing file, so the body already holds its line when
    // the error is thrown.
    EXPECT_EQ(walk.client.MailMessage().Body.Items(), (Lines{"t"}));
}

}  // namespace
