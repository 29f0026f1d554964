// tovik-cli list and show over a mailbox that tovik delivered into.
#include "cli/cli_process.h"
#include "cli/ini_file.h"
#include "mailbox/maildir.h"

#include <gtest/gtest.h>

namespace {

const std::string kOld =
    "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\n"
    "Date: Tue, 1 Jul 2003 10:52:37 +0000\n"
    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n"
    "Content-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$B$3$s$K$A$O\x1b(B\n"
    "--b\nContent-Type: application/pdf; name=report.pdf\nContent-Transfer-Encoding: base64\n\nAAECAw==\n--b--\n";
const std::string kNew =
    "From: b@example.com\nTo: you@example.jp\nDate: Wed, 2 Jul 2003 10:00:00 +0000\n"
    "Subject: tab\there \x1b[31m red\n\nline one\n\x1b]0;title\x07\n";

// Settings with two accounts, work and home, where only home's Maildir, dir/mail/home, gets the
// two messages; the ids that Deliver returns are what list prints first on each line and what show
// accepts as an argument.
struct Fixture {
    TempDir dir;
    std::string ini;
    std::string oldId, newId;

    // extraKeys goes into the home section only, so a maildir= key there moves where the CLI
    // looks, while the messages below are still delivered into dir/mail/home.
    explicit Fixture(const std::string& extraKeys = "")
    {
        ini = WriteIni(dir, {{.name = "work"}, {.name = "home", .extraKeys = extraKeys}});
        // Delivered straight into the Maildir, not through a server, so these tests do not need
        // Dovecot.
        mailbox::TMaildir maildir(dir.Path() + "mail/home");
        oldId = maildir.Deliver(kOld);
        newId = maildir.Deliver(kNew);
    }
};

}  // namespace

TEST(CliMailbox, ListShowsStoredMessagesNewestFirst)
{
    const Fixture f;
    // The run starts in the test's folder, where home's messages lie under mail/home;
    // TheMaildirKeyPlacesTheMailbox needs no workDir because its maildir key is absolute.
    const CliRun run = RunCli({"list", "--ini", f.ini, "--account", "home"}, {.workDir = f.dir.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Each line is exactly four cells: a tab in a Subject cannot add one.
    EXPECT_EQ(lines[0].rfind(f.newId + "\t", 0), 0u) << lines[0];
    // Three tabs make four cells: id, date, sender and Subject, so the Subject's own tab must have
    // become a space.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 3);
    // The ESC byte shows as '?', while the rest of the escape sequence stays as plain text.
    EXPECT_NE(lines[0].find("\tb@example.com\ttab here ?[31m red"), std::string::npos) << lines[0];
    // The date cell begins with the year and month of the Date header, in numeric form.
    EXPECT_EQ(lines[1].rfind(f.oldId + "\t2003-07-", 0), 0u) << lines[1];
    // The name and the address: a script can tell two 山田 apart.
    EXPECT_NE(lines[1].find("\t山田 <yamada@example.jp>\t日本語"), std::string::npos) << lines[1];

    // Account 1 has nothing stored yet: an empty list, not an error.
    const CliRun empty = RunCli({"list", "--ini", f.ini}, {.workDir = f.dir.Path()});
    // Without --account the first section, work, is listed, and nothing was ever delivered into
    // its Maildir.
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST(CliMailbox, ShowPrintsTheMessageAsTheReaderDoes)
{
    const Fixture f;
    // --account also takes a number counted from 1, so 2 selects home, as the name does in the
    // list test.
    const CliRun run = RunCli({"show", "--ini", f.ini, "--account", "2", f.oldId}, {.workDir = f.dir.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("From: 山田 <yamada@example.jp>\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nDate: 2003-07-01 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Subject: 日本語\n\nこんにちは\n"), std::string::npos) << run.out;
    // The PDF part is not printed; a line names it and gives its decoded size after a tab.
    EXPECT_NE(run.out.find("attachment: report.pdf\t4 bytes\n"), std::string::npos) << run.out;

    // A file by its path; nothing in the body reaches the terminal raw.
    const std::string file = f.dir.Path() + "plain.eml";
    WriteFileBytes(file, kNew);
    // With no --ini or --account, a path argument is read directly as a message file.
    const CliRun byFile = RunCli({"show", file});
    ASSERT_EQ(byFile.status, 0) << byFile.err;
    EXPECT_EQ(byFile.out.find('\x1b'), std::string::npos) << byFile.out;
    EXPECT_EQ(byFile.out.find('\x07'), std::string::npos) << byFile.out;
    EXPECT_NE(byFile.out.find("\nline one\n"), std::string::npos) << byFile.out;
}

TEST(CliMailbox, ShowAndListErrors)
{
    const Fixture f;
    // error only has to appear somewhere in stderr; status 5 is for usage, 6 for a message or file
    // that cannot be found, and 4 for an unknown account.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        int status;
    } const cases[] = {
        // Not usage: the mailbox here has no such message, as with a file.
        {{"show", "--ini", f.ini, "--account", "home", "no.such.id"}, "no message no.such.id", 6},
        {{"show", "--ini", f.ini}, "show needs a message id or a file", 5},
        {{"show", "--ini", f.ini, "a", "b"}, "takes no argument 'b'", 5},
        {{"show", "/no/such/file.eml"}, "cannot read /no/such/file.eml", 6},
        {{"list", "--ini", f.ini, "--account", "nobody"}, "nobody", 4},
        {{"list", "--ini", f.ini, "extra"}, "takes no argument 'extra'", 5},
    };
    // EXPECT rather than ASSERT, so every case runs even after one of them fails.
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args, {.workDir = f.dir.Path()});
        EXPECT_EQ(run.status, c.status) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST(CliMailbox, TheMaildirKeyPlacesTheMailbox)
{
    TempDir other;
    // Home's maildir key points outside the fixture folder; the two fixture messages still sit in
    // dir/mail/home, and list must ignore them.
    const Fixture f("maildir=" + other.Path() + "box\r\n");
    mailbox::TMaildir elsewhere(other.Path() + "box");
    const std::string id = elsewhere.Deliver("Subject: elsewhere\n\n");
    const CliRun run = RunCli({"list", "--ini", f.ini, "--account", "home"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SplitLines(run.out).size(), 1u) << run.out;
    // A message with no From and no Date shows '-' in the date cell and an empty sender cell.
    EXPECT_NE(run.out.find(id + "\t-\t\telsewhere"), std::string::npos) << run.out;
}

TEST(CliMailbox, ShowListsWhereTheLinksOfAnHtmlBodyLead)
{
    const TempDir dir;
    const std::string file = dir.Path() + "letter.eml";
    // The title and style are dropped; links are found with either kind of quote, with none, and
    // with upper-case tag and attribute names; a repeated target and an anchor without href add no
    // line; &amp; in a target is decoded.
    WriteFileBytes(file,
                   "Subject: offer\nContent-Type: text/html; charset=UTF-8\n\n"
                   "<html><head><title>Offer title</title><style>p{}</style></head><body>"
                   "<p>Click <a href=\"https://example.com/a?x=1&amp;y=2\">here</a> or "
                   "<A class=b HREF='mailto:sales@example.com'>mail us</A>.</p>"
                   "<a href=https://example.com/a?x=1&amp;y=2>again</a><a name=top>no target</a>"
                   "<a href=\"javascript:\x1b[31malert(1)\">bad</a></body></html>\n");
    const CliRun run = RunCli({"show", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Offer title"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Click here or mail us."), std::string::npos) << run.out;
    // After the text, each target once, in order, never raw control bytes.
    EXPECT_TRUE(run.out.ends_with("link: https://example.com/a?x=1&y=2\nlink: mailto:sales@example.com\n"
                                  "link: javascript:?[31malert(1)\n"))
        << run.out;

    // A plain text body lists no links.
    WriteFileBytes(file, "Subject: plain\n\nsee https://example.com/\n");
    // A URL in a plain text body is not turned into a link line.
    EXPECT_EQ(RunCli({"show", file}).out.find("link: "), std::string::npos);
}
