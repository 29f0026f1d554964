// tovik-cli fetch delivers every message into the account's mailbox (a
// Maildir) that other programs read: a real Dovecot serves it back byte for
// byte, Python's mailbox.Maildir reads every file. No message is delivered
// twice; with retrieve=new only mail not delivered before is fetched; with
// --delete too, what was delivered before is deleted without being fetched
// again.

#include "cli_process.h"
#include "ini_file.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "support/plain_client.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const Lines kMessages = {
    "From: a@example.com\r\nSubject: one\r\n\r\nbody\r\n",
    // Lines that look like POP3's terminator and stuffing, and JIS text.
    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n\r\n.\r\n..leading dots\r\n\x1b$B$3$s$K$A$O\x1b(B\r\n",
    "Subject: files\r\nContent-Type: multipart/mixed; boundary=\"sep42\"\r\n\r\n--sep42\r\n"
    "Content-Type: text/plain\r\n\r\nsee the report\r\n--sep42\r\n"
    "Content-Type: text/plain; name=\"report.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "aGVsbG8gd29ybGQK\r\n--sep42--\r\n",
};

Lines Sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

Lines LfSorted(const Lines& messages)
{
    Lines lf;
    for (const std::string& message : messages)
        lf.push_back(AsDelivered(message));
    return Sorted(lf);
}

// An account on the test Dovecot, its settings and its mailbox in a folder
// of its own.
struct Account {
    TempDir dir;
    std::string user;
    std::string ini;
    std::string maildir;

    Account(const Lines& messages, const std::string& keys = "", const std::string& maildirRoot = "")
        : user(NewMailbox(messages)),
          maildir(maildirRoot.empty() ? dir.Path() + "mail/box" : maildirRoot)
    {
        std::string extra = keys;
        if (!maildirRoot.empty())
            extra += "maildir=" + maildirRoot + "\r\n";
        ini = WriteIni(dir, {{.name = "box", .id = user, .password = kDovecotPassword, .port = DovecotPort(),
                              .extraKeys = extra}});
    }

    CliRun Fetch(const Lines& flags) const
    {
        Lines args = {"fetch", "--ini", ini, "--dir", dir.Path(), "--timeout", "20000"};
        args.insert(args.end(), flags.begin(), flags.end());
        return RunCli(args);
    }
};

// Every message a POP3 session of user gets, its stuffing undone, LF line ends.
Lines RetrieveAllOver(const std::string& user)
{
    PlainClient client(DovecotPort());
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadLine().rfind("+OK", 0), 0U);
    EXPECT_EQ(client.Command("USER " + user).rfind("+OK", 0), 0U);
    EXPECT_EQ(client.Command(std::string("PASS ") + kDovecotPassword).rfind("+OK", 0), 0U);
    const std::string stat = client.Command("STAT");
    const int count = std::atoi(stat.c_str() + 4);
    Lines messages;
    for (int n = 1; n <= count; ++n) {
        EXPECT_EQ(client.Command("RETR " + std::to_string(n)).rfind("+OK", 0), 0U);
        std::string message;
        for (int lines = 0; lines < 100000; ++lines) {
            const std::string line = client.ReadLine();
            if (line == ".\r\n" || line.empty())
                break;
            message += line.starts_with('.') ? line.substr(1) : line;
        }
        messages.push_back(AsDelivered(message));
    }
    client.Command("QUIT");
    return Sorted(messages);
}

TEST(CliFetchMailbox, DovecotServesTheMailboxAFetchFilledByteForByte)
{
    TOVIK_REQUIRE_DOVECOT();
    // The mailbox is another Dovecot user's Maildir: what tovik delivered
    // there, that Dovecot must serve.
    const std::string reader = NewMailbox({});
    const Account account(kMessages, "", DovecotMailRoot() + "/" + reader + "/Maildir");
    const CliRun run = account.Fetch({"--delete"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(MailboxMessages(account.user).empty());
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(kMessages));
    EXPECT_TRUE(TmpNames(account.maildir).empty());
    for (const auto& entry : fs::directory_iterator(account.maildir + "/new"))
        EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write);

    GiveMaildirToMailOwner(account.maildir);
    EXPECT_EQ(RetrieveAllOver(reader), LfSorted(kMessages));
}

TEST(CliFetchMailbox, PythonsMaildirReadsEveryDeliveredFile)
{
    TOVIK_REQUIRE_DOVECOT();
    const Account account(kMessages);
    ASSERT_EQ(account.Fetch({"--keep"}).status, 0);
    // The mailbox tovik made is private.
    for (const char* sub : {"", "/new", "/cur", "/tmp"})
        EXPECT_EQ(fs::status(account.maildir + sub).permissions(), fs::perms::owner_all) << sub;
    // Python prints each message's bytes, as mailbox.Maildir gives them, in hex.
    const std::string script =
        "import mailbox, sys\n"
        "box = mailbox.Maildir(sys.argv[1], factory=None, create=False)\n"
        "for key in box.iterkeys():\n"
        "    print(box.get_bytes(key).hex())\n";
    const std::string out = account.dir.Path() + "python.out";
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + account.maildir + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Lines read;
    std::ifstream in(out);
    for (std::string hex; std::getline(in, hex);) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        read.push_back(bytes);
    }
    EXPECT_EQ(Sorted(read), LfSorted(kMessages));
}

TEST(CliFetchMailbox, RetrieveNewFetchesOnlyMailNotDeliveredBefore)
{
    TOVIK_REQUIRE_DOVECOT();
    const Account account({kMessages[0], kMessages[1]}, "retrieve=new\r\n");
    CliRun run = account.Fetch({});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "2 retrieved, 0 failed of 2\n");

    run = account.Fetch({});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "0 retrieved, 2 skipped as already retrieved, 0 failed of 2\n");

    // New mail comes; --all retrieves everything again, as without the key,
    // but delivers nothing twice.
    DeliverMessages(account.user, {kMessages[2]});
    run = account.Fetch({});
    EXPECT_EQ(run.out, "files\n");
    EXPECT_EQ(run.err, "1 retrieved, 2 skipped as already retrieved, 0 failed of 3\n");
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(kMessages));
    run = account.Fetch({"--all"});
    EXPECT_EQ(run.err, "3 retrieved, 0 failed of 3\n");
    EXPECT_EQ(SplitLines(run.out).size(), 3U) << run.out;
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(kMessages));
}

TEST(CliFetchMailbox, RetrieveNewWithDeleteDeletesWhatWasDeliveredWithoutFetchingIt)
{
    TOVIK_REQUIRE_DOVECOT();
    const Account account({kMessages[0], kMessages[1]});
    ASSERT_EQ(account.Fetch({"--keep", "--new"}).status, 0);
    DeliverMessages(account.user, {kMessages[2]});

    const CliRun run = account.Fetch({"--delete", "--new"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "files\n");
    EXPECT_EQ(run.err, "1 retrieved, 2 skipped as already retrieved, 0 failed of 3\n");
    EXPECT_TRUE(MailboxMessages(account.user).empty());
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(kMessages));  // each once
    const Lines sessions = DovecotLogoutLines(account.user, 2);
    ASSERT_EQ(sessions.size(), 2U);
    EXPECT_NE(sessions[1].find("retr=1/"), std::string::npos) << sessions[1];
    EXPECT_NE(sessions[1].find("del=3/3"), std::string::npos) << sessions[1];
}

// A server without UIDL cannot tell new from old: everything is retrieved,
// and a line says so.
TEST(CliFetchMailbox, RetrieveNewOnAServerWithoutUidlRetrievesAllAndSaysSo)
{
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 40",
                           "C: UIDL", "S: -ERR no UIDL here", "C: CAPA", "S: -ERR", "C: RETR 1", "S: +OK",
                           "S: Subject: only", "S:", "S: text", "S: .", "C: QUIT", "S: +OK"});
    const TempDir dir;
    const std::string ini = WriteIni(dir, {{.name = "box", .port = server.Port()}});
    const CliRun run = RunCli({"fetch", "--ini", ini, "--dir", dir.Path(), "--new"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "only\n");
    EXPECT_EQ(SplitLines(run.err),
              (Lines{"The server does not support UIDL, so every message was retrieved, not only new ones",
                     "1 retrieved, 0 failed of 1"}));
    EXPECT_EQ(DeliveredMessages(dir.Path() + "mail/box"), Lines{"Subject: only\n\ntext\n"});
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Two messages under one id: which of them was delivered cannot be told, so
// neither is passed over (nor, when deleting, deleted unfetched).
TEST(CliFetchMailbox, AnIdTheServerGivesTwoMessagesNeverSkipsEither)
{
    const TempDir dir;
    // The record says "same" was delivered before.
    fs::create_directories(dir.Path() + "mail/box");
    WriteFileBytes(dir.Path() + "mail/box/tovik-delivered-ids", "same\n");
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 2 80",
                           "C: UIDL", "S: +OK", "S: 1 same", "S: 2 same", "S: .", "C: CAPA", "S: -ERR", "C: RETR 1",
                           "S: +OK", "S: Subject: a", "S:", "S: x", "S: .", "C: DELE 1", "S: +OK", "C: RETR 2",
                           "S: +OK", "S: Subject: b", "S:", "S: y", "S: .", "C: DELE 2", "S: +OK", "C: QUIT", "S: +OK"});
    const std::string ini = WriteIni(dir, {{.name = "box", .port = server.Port(), .extraKeys = "retrieve=new\r\n"}});
    const CliRun run = RunCli({"fetch", "--ini", ini, "--dir", dir.Path(), "--delete"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "2 retrieved, 0 failed of 2\n");
    EXPECT_EQ(DeliveredMessages(dir.Path() + "mail/box").size(), 2U);
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// With retrieve=all every run lists every Subject, but a message already in
// the mailbox is not delivered again, nor its attachment saved again; a
// deleting run then deletes them without a new copy, and the ids QUIT
// deleted leave the record.
TEST(CliFetchMailbox, RetrieveAllDeliversEachMessageOnceAndSavesItsAttachmentOnce)
{
    TOVIK_REQUIRE_DOVECOT();
    const Account account(kMessages);
    const auto attachments = [&] {
        Lines names;
        for (const std::string& name : account.dir.Names())
            if (name.starts_with("report"))
                names.push_back(name);
        return names;
    };
    for (int run = 0; run < 3; ++run) {
        const CliRun fetched = account.Fetch({"--keep"});
        ASSERT_EQ(fetched.status, 0) << fetched.err;
        EXPECT_EQ(SplitLines(fetched.out).size(), 3U) << fetched.out;
        EXPECT_EQ(fetched.err, "3 retrieved, 0 failed of 3\n");
        EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(kMessages)) << "run " << run;
        EXPECT_EQ(attachments(), Lines{"report.txt"}) << "run " << run;
    }

    const CliRun deleting = account.Fetch({"--delete"});
    EXPECT_EQ(deleting.status, 0) << deleting.err;
    EXPECT_EQ(SplitLines(deleting.out).size(), 3U) << deleting.out;
    EXPECT_TRUE(MailboxMessages(account.user).empty());
    EXPECT_EQ(DeliveredMessages(account.maildir), LfSorted(kMessages));
    EXPECT_EQ(attachments(), Lines{"report.txt"});
    const Lines sessions = DovecotLogoutLines(account.user, 4);
    ASSERT_EQ(sessions.size(), 4U);
    EXPECT_NE(sessions[3].find("del=3/3"), std::string::npos) << sessions[3];
    EXPECT_EQ(ReadFileBytes(account.maildir + "/tovik-delivered-ids"), "");
}

// What the record says against what the server lists: a message is passed
// over, or deleted unfetched, only when its id and its size both match; a
// line older versions wrote (no size) may pass a message over but never
// delete it unfetched. The ids a QUIT deleted leave the record; a refused
// QUIT deletes nothing, so they stay.
TEST(CliFetchMailbox, TheRecordMatchesIdAndSizeAndForgetsWhatQuitDeleted)
{
    const Lines retr = {"C: RETR 1", "S: +OK", "S: Subject: a", "S:", "S: x", "S: ."};
    const Lines dele = {"C: DELE 1", "S: +OK"};
    const Lines quit = {"C: QUIT", "S: +OK"};
    const struct {
        const char* name;
        std::string record;
        Lines flags;
        Lines steps;  // after UIDL and LIST
        std::size_t delivered;
        std::string recordAfter;  // "*": a line for the message delivered now
    } cases[] = {
        {"the same id and size, deleting: deleted unfetched", "D 55 uid k.name\n", {"--delete", "--new"},
         JoinedSteps({dele, quit}), 0, ""},
        {"the same id and size, keeping: passed over", "D 55 uid k.name\n", {"--keep", "--new"}, quit, 0,
         "D 55 uid k.name\n"},
        {"the same id and size, every message: listed, not delivered again", "D 55 uid k.name\n", {"--keep"},
         JoinedSteps({{"C: CAPA", "S: -ERR"}, retr, quit}), 0, "D 55 uid k.name\n"},
        {"an id given to a new message (another size): delivered, then deleted", "D 40 uid old.name\n",
         {"--delete", "--new"}, JoinedSteps({{"C: CAPA", "S: -ERR"}, retr, dele, quit}), 1, ""},
        {"an id given to a new message, keeping: delivered, the record follows", "D 40 uid old.name\n",
         {"--keep", "--new"}, JoinedSteps({{"C: CAPA", "S: -ERR"}, retr, quit}), 1, "*"},
        {"an old line, keeping: passed over", "uid\n", {"--keep", "--new"}, quit, 0, "uid\n"},
        {"an old line, deleting: fetched and delivered before its DELE", "uid\n", {"--delete", "--new"},
         JoinedSteps({{"C: CAPA", "S: -ERR"}, retr, dele, quit}), 1, ""},
        {"QUIT refused: the deleted id stays", "", {"--delete"},
         JoinedSteps({{"C: CAPA", "S: -ERR"}, retr, dele, {"C: QUIT", "S: -ERR locked"}}), 1, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string maildir = dir.Path() + "mail/box";
        fs::create_directories(maildir);
        if (!c.record.empty())
            WriteFileBytes(maildir + "/tovik-delivered-ids", c.record);
        ScriptedServer server(JoinedSteps({{"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT",
                                       "S: +OK 1 55", "C: UIDL", "S: +OK", "S: 1 uid", "S: .", "C: LIST", "S: +OK",
                                       "S: 1 55", "S: ."},
                                      c.steps}));
        const std::string ini = WriteIni(dir, {{.name = "box", .port = server.Port()}});
        Lines args = {"fetch", "--ini", ini, "--dir", dir.Path()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(DeliveredMessages(maildir).size(), c.delivered) << run.err;
        const std::string record = ReadFileBytes(maildir + "/tovik-delivered-ids");
        if (c.recordAfter == "*") {
            Lines delivered;
            for (const auto& entry : fs::directory_iterator(maildir + "/new"))
                delivered.push_back(entry.path().filename().string());
            ASSERT_EQ(delivered.size(), 1U);
            EXPECT_EQ(record, "D 55 uid " + delivered[0] + "\n");
        } else {
            EXPECT_EQ(record, c.recordAfter);
        }
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }
}

// An attachment may be named anything; in the mailbox it could pose as a
// message or as the record of delivered ids.
TEST(CliFetchMailbox, AnAttachmentFolderInsideTheMailboxIsRefused)
{
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 40",
                           "C: QUIT", "S: +OK"});
    const TempDir dir;
    const std::string ini =
        WriteIni(dir, {{.name = "box", .port = server.Port(), .extraKeys = "maildir=" + dir.Path() + "mail\r\n"}});
    fs::create_directories(dir.Path() + "mail/new");
    const CliRun run = RunCli({"fetch", "--ini", ini, "--dir", dir.Path() + "mail/new"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("lies in the mailbox"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(dir.Path() + "mail/new"));
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

}  // namespace

// fetch --ids pairs each Subject with the id that show takes.
TEST(CliFetchMailbox, DovecotIdsPairEachSubjectWithWhatShowShows)
{
    TOVIK_REQUIRE_DOVECOT();
    const Account account({kMessages[0], kMessages[1]});
    const CliRun run = account.Fetch({"--ids"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Lines lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 2U) << run.out;
    const Lines subjects = {"one", "日本語"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto tab = lines[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(tab + 1), subjects[i]);
        const CliRun shown = RunCli({"show", "--ini", account.ini, lines[i].substr(0, tab)});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.out.find("Subject: " + subjects[i] + "\n"), std::string::npos) << shown.out;
    }
}
