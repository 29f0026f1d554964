// Mail written by strangers, retrieved with DeleteOnRead: huge part counts,
// broken structure, NUL and 8-bit bytes, endless headers, hostile and
// colliding file names, garbage for the decoders. Each message is either
// retrieved, saved whole and then deleted, or refused with a clear error and
// left on the server; no file ever lands outside the attachment directory.

#include "mail_text.h"
#include "watched_client.h"

#include "platform/poll_pump.h"
#include "support/temp_dir.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace {

// What a case's check receives after a successful retrieval. message and dir are references into
// the OneMessageSession that produced them, so a Retrieved must not outlive that session; names is
// a copy of the directory listing.
struct Retrieved {
    const TMailMessage& message;
    const std::string& dir;        // the attachment directory, ending in '/'
    std::set<std::string> names;   // its entries
};

// One row of the table. The message is built by a function, so each case's text is made only when
// its test runs. check runs only when failure is empty; its default does nothing.
struct MalformedCase {
    const char* name;
    std::function<std::string()> message;
    std::string failure;  // "" when the retrieval succeeds
    std::function<void(const Retrieved&)> check = [](const Retrieved&) {};
};

// Lets gtest print the parameter as its name instead of the struct's raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// The name goes into the quoted Content-Type parameter exactly as given, so separators, quotes,
// control bytes or NULs reach the client's parser unchanged.
MimePart Named(const std::string& name, Lines body)
{
    return {{"Content-Type: application/octet-stream; name=\"" + name + "\""}, std::move(body)};
}

// Bytes 0x80..0xFF only: no ASCII, so no header test can match by chance.
std::string HighBytes(std::mt19937& random, std::size_t count)
{
    // Inclusive range, so every byte drawn has its high bit set.
    std::uniform_int_distribution<int> byte(0x80, 0xFF);
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>(byte(random));
    return text;
}

// Calls part(i) for i from 0 to count - 1 and joins the parts under the boundary "=_b". Part 0 is
// the one the cases use as the body.
std::string ManyParts(int count, const std::function<MimePart(int)>& part)
{
    std::vector<MimePart> parts;
    parts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        parts.push_back(part(i));
    return MultipartMessage("=_b", parts);
}

// Every row here expects success (failure ""), so each check below runs, and each message must be
// deleted only after its copy is saved.
std::vector<MalformedCase> Cases()
{
    return {
        {"ten_thousand_parts",
         [] {
             // Part 0 has no header and becomes the body, leaving p1.txt .. p9999.txt as
             // attachments; that is why the counts below are 9999.
             return ManyParts(10000, [](int i) {
                 const std::string n = std::to_string(i);
                 return i == 0 ? MimePart{{}, {"text"}} : Named("p" + n + ".txt", {"part " + n});
             });
         },
         "",
         [](const Retrieved& r) {
             EXPECT_EQ(r.message.Attachments.Count(), 9999);
             EXPECT_EQ(r.names.size(), 9999U) << "9999 parts; the message itself went into the mailbox";
             EXPECT_EQ(FileBytes(r.dir + "p9999.txt"), "part 9999\r\n");
         }},
        {"ten_thousand_unnamed_parts",
         [] {
             // No part has a name, so nothing here tells the client what to call the files.
             return ManyParts(10000, [](int i) { return MimePart{{"Content-Type: text/plain"}, {"part " + std::to_string(i)}}; });
         },
         "",
         [](const Retrieved& r) {
             // 10000 parts less the body part.
             EXPECT_EQ(r.message.Attachments.Count(), 9999);
             // Each part starts from the name the one before ended with, so
             // the names grow until they are cut; whatever they become, every
             // part's bytes are kept in a file of their own.
             std::set<std::string> contents;
             // File names are not predictable here, so the check matches parts by content instead.
             for (const std::string& name : r.names)
                 contents.insert(FileBytes(r.dir + name));
             // Starts at 1 because part 0 is the body.
             for (int i = 1; i < 10000; ++i)
                 ASSERT_TRUE(contents.count("part " + std::to_string(i) + "\r\n")) << "part " << i << " is lost";
         }},
        {"part_header_without_its_empty_line",
         [] {
             // The first part's header runs straight into its text with no empty line after it.
             return CrLf({"Content-Type: multipart/mixed; boundary=\"=_b\"", "", "--=_b",
                          "Content-Type: text/plain; name=\"a.txt\"", "first part text", "--=_b",
                          "Content-Disposition: attachment; filename=\"b.txt\"", "", "data", "--=_b--"});
         },
         "",
         [](const Retrieved& r) {
             // The scan runs on through the next delimiter to the first empty
             // line: what follows it is the first part, text for the reader.
             EXPECT_EQ(r.message.Body.Items(), Lines{"data"});
             // The b.txt header was read as part of the first part's header, so no part is left to
             // become an attachment.
             EXPECT_TRUE(r.message.Attachments.Empty());
         }},
        {"part_header_that_never_ends",
         [] { return CrLf({"Content-Type: multipart/mixed; boundary=\"=_b\"", "", "--=_b", "X-A: 1", "X-B: 2"}); },
         "",
         [](const Retrieved& r) { EXPECT_TRUE(r.message.Body.Empty()); }},
        {"boundary_that_never_closes",
         [] {
             // The closing delimiter "--=_b--" never comes; the second part ends at the end of the
             // message.
             return CrLf({"Content-Type: multipart/mixed; boundary=\"=_b\"", "", "--=_b", "", "text", "--=_b",
                          "Content-Disposition: attachment; filename=\"t.bin\"", "", "data1", "data2"});
         },
         "",
         [](const Retrieved& r) {
             // The body holds the first part's text plus a line naming the extracted file.
             EXPECT_EQ(r.message.Body.Items(), (Lines{"text", "\r\nFile \"t.bin\" extracted"}));
             EXPECT_EQ(FileBytes(r.dir + "t.bin"), "data1\r\ndata2\r\n");
         }},
        {"boundary_that_never_appears",
         [] { return CrLf({"Content-Type: multipart/mixed; boundary=\"=_b\"", "", "just text", "more"}); },
         "",
         [](const Retrieved& r) { EXPECT_EQ(r.message.Body.Items(), (Lines{"just text", "more"})); }},
        {"empty_boundary",
         [] { return CrLf({"Content-Type: multipart/mixed; boundary=\"\"", "", "--", "text", "----"}); },
         "",
         [](const Retrieved& r) { EXPECT_EQ(r.message.Body.Items(), (Lines{"--", "text", "----"})); }},
        {"nul_bytes",
         [] {
             // A one-byte string made this way, because a NUL inside a literal would end the
             // literal.
             const std::string nul(1, '\0');
             // NULs in the body, in an attachment's name and content, and in two header values.
             return MultipartMessage("=_b", {{{}, {"a" + nul + "b"}}, Named("n" + nul + "l.txt", {nul + nul, "x" + nul})},
                                     {"Subject: a" + nul + "b", "X-Nul: " + nul + nul + nul});
         },
         "",
         [](const Retrieved& r) {
             // The Subject keeps the space after the colon and its embedded NUL; the length 4
             // makes the NUL count.
             EXPECT_EQ(r.message.Subject, std::string(" a\0b", 4));
             // The NUL in the file name becomes an underscore.
             EXPECT_EQ(r.message.Attachments.Items(), Lines{"n_l.txt"});
             // Length 8 so the embedded NULs are part of the expected bytes; each line ends in CR
             // LF.
             EXPECT_EQ(FileBytes(r.dir + "n_l.txt"), std::string("\0\0\r\nx\0\r\n", 8));
         }},
        {"eight_bit_garbage_in_the_header",
         [] {
             // A fixed seed, so the case is the same on every run.
             std::mt19937 random(7);
             // Header names grow by 7 bytes per line (1, 8, 15, ...). Odd i gets ": value" and
             // even i is a line with no colon at all.
             Lines header = {"Subject: " + HighBytes(random, 300), "From: " + HighBytes(random, 40)};
             for (int i = 0; i < 50; ++i)
                 header.push_back(HighBytes(random, 1 + i * 7) + (i % 2 ? ": " + HighBytes(random, 20) : ""));
             header.push_back("Content-Type: " + HighBytes(random, 30));
             header.push_back("");
             header.push_back(HighBytes(random, 500));
             return CrLf(header);
         },
         "",
         [](const Retrieved& r) {
             // The Subject is kept to 256 bytes, its leading space included, as in the
             // long-subject cases below.
             EXPECT_EQ(r.message.Subject.size(), 256U);
             EXPECT_EQ(r.message.Body.Count(), 1);
         }},
        {"subject_of_64_kib_on_one_line",
         [] { return CrLf({"Subject: " + std::string(65000, 'S'), "", "body"}); },
         "",
         [](const Retrieved& r) { EXPECT_EQ(r.message.Subject, " " + std::string(255, 'S')); }},
        {"subject_of_1_mb_folded",
         [] {
             // 18 lines of 60000 bytes, about 1 MB in all, with each physical line under 64 KiB.
             // The cut at 256 falls inside the first line, so only 'a' remains.
             Lines header = {"Subject: " + std::string(60000, 'a')};
             for (int i = 0; i < 17; ++i)
                 header.push_back(" " + std::string(60000, 'b'));
             header.insert(header.end(), {"", "body"});
             return CrLf(header);
         },
         "",
         [](const Retrieved& r) { EXPECT_EQ(r.message.Subject, " " + std::string(255, 'a')); }},
        // A line over 64 KiB inside a message is data, kept whole.
        {"subject_of_1_mb_on_one_line", [] { return CrLf({"Subject: " + std::string(1 << 20, 'S'), "", "body"}); }, "",
         [](const Retrieved& r) { EXPECT_EQ(r.message.Subject, " " + std::string(255, 'S')); }},
        {"file_name_of_5000_bytes",
         [] { return MultipartMessage("=_b", {{{}, {"text"}}, Named(std::string(4996, 'n') + ".pdf", {"pdf"})}); },
         "",
         [](const Retrieved& r) {
             // The name is 4996 + 4 = 5000 bytes.
             ASSERT_EQ(r.message.Attachments.Count(), 1);
             const std::string& name = r.message.Attachments[0];
             // It is cut to at most 240 bytes but keeps its extension.
             EXPECT_LE(name.size(), 240U);
             EXPECT_TRUE(name.ends_with(".pdf")) << name;
             EXPECT_EQ(FileBytes(r.dir + name), "pdf\r\n");
         }},
        {"names_with_separators_and_control_bytes",
         [] {
             // Part 0 is the body; each following part is named by one entry of the list below.
             std::vector<MimePart> parts = {{{}, {"text"}}};
             // The list holds const char* values, each converted to std::string for its part.
             for (const std::string name :
                  {"../../../evil.txt", "/tmp/abs.txt", "sub\\dir\\win.txt", "..", ".", "", "dir/", "esc\x1b[31m.txt",
                   "tab\there.txt", "del\x7f.txt", "Message1.eml", ".Message1.eml.part"})
                 parts.push_back(Named(name, {"from " + name}));
             return MultipartMessage("=_b", parts);
         },
         "",
         [](const Retrieved& r) {
             // Same order as the parts. Path parts are dropped, dot names and control bytes become
             // underscores, and the empty and "dir/" names fall back to text.tmp and then
             // text_1.tmp by the collision rule.
             EXPECT_EQ(r.message.Attachments.Items(),
                       (Lines{"evil.txt", "abs.txt", "win.txt", "__", "_", "text.tmp", "text_1.tmp", "esc_[31m.txt",
                              "tab_here.txt", "del_.txt", "Message1.eml", "_Message1.eml.part"}));
             // Parts named like the message copies of old keep their bytes.
             EXPECT_EQ(FileBytes(r.dir + "Message1.eml"), "from Message1.eml\r\n");
             // The leading dot became an underscore, but the bytes are those of the part sent as
             // ".Message1.eml.part".
             EXPECT_EQ(FileBytes(r.dir + "_Message1.eml.part"), "from .Message1.eml.part\r\n");
         }},
        {"two_thousand_parts_of_one_name",
         [] {
             // A body followed by 2000 parts all named same.txt, carrying the texts "1" to "2000".
             return ManyParts(2001, [](int i) { return i == 0 ? MimePart{{}, {"text"}} : Named("same.txt", {std::to_string(i)}); });
         },
         "",
         [](const Retrieved& r) {
             // 2001 parts less the body.
             ASSERT_EQ(r.message.Attachments.Count(), 2000);
             for (int k = 0; k < 2000; ++k) {
                 // The first keeps the name, and the k-th repeat gets "_k" before the extension.
                 const std::string expected = k == 0 ? "same.txt" : "same_" + std::to_string(k) + ".txt";
                 ASSERT_EQ(r.message.Attachments[k], expected);
             }
             // same_1999.txt is the 2000th attachment, part index 2000, so it holds "2000".
             EXPECT_EQ(FileBytes(r.dir + "same_1999.txt"), "2000\r\n");
         }},
        {"base64_garbage",
         [] {
             // Base64 lines with bad characters, padding in the middle, high bytes, a lone
             // character, 60000 '+', a NUL and bare padding. Only the file's existence is checked,
             // not its contents.
             return MultipartMessage("=_b", {{{}, {"text"}},
                                             {{"Content-Disposition: attachment; filename=\"g.bin\"",
                                               "Content-Transfer-Encoding: base64"},
                                              {"!!!!", "====", "QUJD====QUJD", "\xff\xfe\x80", "A", std::string(60000, '+'),
                                               std::string("QU\0JD", 5), "=", "QQ", "Q===", ""}}});
         },
         "",
         [](const Retrieved& r) {
             EXPECT_EQ(r.message.Attachments.Items(), Lines{"g.bin"});
             EXPECT_TRUE(r.names.count("g.bin"));
         }},
        {"uuencode_garbage",
         [] {
             // A uuencoded part with bad length characters, repeated begin and end lines, and a
             // line of 60001 'M'.
             return MultipartMessage("=_b", {{{}, {"text"}},
                                             {{"Content-Disposition: attachment; filename=\"u.bin\"",
                                               "Content-Transfer-Encoding: X-UUENCODE"},
                                              {"begin 644 u.bin", "M", "M!!", "\x7f\x7f\x7f", std::string(61, '~'), "begin", "`", "end",
                                               "end", "M" + std::string(60000, 'M')}}});
         },
         "",
         [](const Retrieved& r) {
             EXPECT_EQ(r.message.Attachments.Items(), Lines{"u.bin"});
             EXPECT_TRUE(r.names.count("u.bin"));
         }},
    };
}

// Lists the process's working directory, so the test can see whether a relative path in a hostile
// name wrote a file there.
std::set<std::string> CurrentDirectoryNames()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        names.insert(entry.path().filename().string());
    return names;
}

// One message served by a scripted server and retrieved with DeleteOnRead,
// its attachments into a directory of its own, the message into a mailbox.
struct OneMessageSession {
    // Members are initialized in declaration order. message must come before server, whose script
    // is built from it; root must come before dir and maildir, which use it; pump must come before
    // client, which takes its address.
    std::string message;
    ScriptedServer server;
    TempDir root;
    std::string dir = root.Path("att");
    std::string maildir = root.Path("mail");
    PollPump pump;
    WatchedClient client{nullptr, &pump};
    SessionResult result;
    std::chrono::milliseconds took{0};

    // The whole session runs inside the constructor, so the object is finished as soon as it is
    // built.
    explicit OneMessageSession(std::string text)
        : message(std::move(text)),
          server({"S: +OK", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 1", "C: RETR 1",
                  ScriptedServer::Raw(RetrReply(message)), "C: *", "S: +OK", "C: *", "S: +OK"})
    {
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.UserID = "joe";
        client.Password = "pw";
        client.DeleteOnRead = true;
        client.TimeOut = 10000;
        client.SetAttachFilePath(dir);
        client.SetMailbox(maildir);
        // For any message number, the Original hook returns the text the server sent.
        client.Original = [this](int) { return message; };
        // Only RunSession is timed, on the steady clock.
        const auto start = std::chrono::steady_clock::now();
        result = RunSession(client);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
};

class MalformedMail : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMail, IsSavedWholeBeforeDeleOrRefusedAndStaysInItsDirectory)
{
    const MalformedCase& c = GetParam();
    // Taken before the session, so any file a hostile name put in the working directory shows up
    // below.
    const std::set<std::string> cwdBefore = CurrentDirectoryNames();
    OneMessageSession s(c.message());
    // Stored in gtest's XML output, not checked.
    RecordProperty("retrieval_ms", static_cast<int>(s.took.count()));
    EXPECT_LT(s.took, std::chrono::seconds(30)) << "hung";
    ASSERT_TRUE(s.server.WaitFinished());

    // The commands the client actually sent; whether DELE 1 is among them tells deletion apart
    // from refusal.
    const Lines sent = s.server.Received();
    const bool deleSent = std::find(sent.begin(), sent.end(), "DELE 1") != sent.end();
    if (c.failure.empty()) {
        EXPECT_TRUE(s.result.failures.empty()) << s.result.failures.front();
        EXPECT_TRUE(deleSent);
        ASSERT_EQ(s.client.deles.size(), 1U);
        // A recorded copy name proves the message was saved before DELE was sent.
        EXPECT_NE(s.client.deles[0].copy, "") << "DELE before the complete copy";
        EXPECT_NE(FindSavedCopy(s.maildir, s.message), "");
    } else {
        EXPECT_EQ(s.result.failures, Lines{c.failure});
        // A refused message gets no DELE, so it stays on the server.
        EXPECT_FALSE(deleSent);
        EXPECT_TRUE(SavedCopies(s.maildir).empty());
    }
    // An empty tmp means no half-written copy was left behind.
    EXPECT_TRUE(s.root.Names("mail/tmp").empty());

    // Only plain files, only in the attachment directory and the mailbox.
    EXPECT_EQ(s.root.Names(), (std::set<std::string>{"att", "mail"}));
    EXPECT_EQ(CurrentDirectoryNames(), cwdBefore);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.dir)) {
        // Symlinks count as failures, even ones that point to regular files.
        EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
        names.insert(entry.path().filename().string());
    }
    // Built only on success, because the checks assume a retrieved message.
    if (c.failure.empty())
        c.check(Retrieved{s.client.MailMessage(), s.dir, names});
}

// Each instance is named after its case, so names must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedMail, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// Names are cut to 200 bytes to leave room for the "_k" of the collision
// rule; a part whose free name needs that room must still get a file of its
// own, decoded or not.
TEST(MalformedMailNames, LongNamesThatCollideNeverReplaceAnEarlierPart)
{
    // 254 bytes, past the 200-byte cut, so all three parts cut to the same name and collide.
    const std::string name = std::string(250, 'L') + ".bin";
    const Lines base64 = {"Content-Type: application/octet-stream; name=\"" + name + "\"", "Content-Transfer-Encoding: base64"};
    // The first two parts are base64, decoded to "first" and "second"; the third is 7bit text
    // under the same name.
    OneMessageSession s(MultipartMessage("=_b", {{{}, {"text"}},
                                                 {base64, {"Zmlyc3Q="}},    // "first"
                                                 {base64, {"c2Vjb25k"}},    // "second"
                                                 {{"Content-Type: text/plain; name=\"" + name + "\"",
                                                   "Content-Transfer-Encoding: 7bit"},
                                                  {"third"}}}));
    // Every later line needs a successful retrieval.
    ASSERT_TRUE(s.result.failures.empty()) << s.result.failures.front();
    const Lines attachments = s.client.MailMessage().Attachments.Items();
    ASSERT_EQ(attachments.size(), 3U);
    // Three different names prove that no part replaced an earlier one.
    const std::set<std::string> distinct(attachments.begin(), attachments.end());
    EXPECT_EQ(distinct.size(), 3U);
    // Decoded base64 carries no line end, while the 7bit part keeps its CR LF.
    EXPECT_EQ(FileBytes(s.dir + attachments[0]), "first");
    EXPECT_EQ(FileBytes(s.dir + attachments[1]), "second");
    EXPECT_EQ(FileBytes(s.dir + attachments[2]), "third\r\n");
    // Even with "_k" added after the cut, a name stays within 255 bytes.
    for (const std::string& attachment : attachments)
        EXPECT_LE(attachment.size(), 255U);
}

}  // namespace
