// tovik-cli fetch: the retrieval run from a terminal. Subjects on standard
// output, failures and the summary on standard error, mail kept unless
// --delete, files in --dir.

#include "cli_process.h"
#include "ini_file.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "platform/sjis.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

const std::string kTesuto = "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=";  // テスト

const std::vector<std::string> kThreeMessages = {
    "Subject: Hello\r\n\r\nfirst\r\n",
    "Subject: " + kTesuto + "\r\n\r\nsecond\r\n",
    "From: a@b.example\r\n\r\nno subject at all\r\n",
};

const std::string kWithAttachment =
    "Subject: files\r\n"
    "Content-Type: multipart/mixed; boundary=\"sep42\"\r\n"
    "\r\n"
    "--sep42\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "see the report\r\n"
    "--sep42\r\n"
    "Content-Type: text/plain; name=\"report.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "aGVsbG8gd29ybGQK\r\n"
    "--sep42--\r\n";

const Lines kLogin = {"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK"};

Lines Session(const std::string& count, const Lines& steps)
{
    Lines all = kLogin;
    all.push_back("C: STAT");
    all.push_back("S: +OK " + count + " 1000");
    // A run first asks the ids of the messages (this server has none), then
    // what the server can do; this one cannot pipeline.
    if (count != "0")
        all.insert(all.end(), {"C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR"});
    // A count above a thousand is checked against the server's list, which
    // this one refuses.
    if (std::stoll(count) > 1000)
        all.insert(all.end(), {"C: LIST", "S: -ERR"});
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

Lines Message(const std::string& subject)
{
    return {"S: +OK", "S: Subject: " + subject, "S:", "S: body of " + subject, "S: ."};
}

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A mailbox on Dovecot and a settings file for it.
struct DovecotAccount {
    TempDir dir;
    std::string user;
    std::string ini;

    explicit DovecotAccount(const std::vector<std::string>& messages)
        : user(NewMailbox(messages)),
          ini(WriteIni(dir, {{.name = "box", .id = user, .password = kDovecotPassword, .port = DovecotPort()}}))
    {
    }
};

// A settings file for a scripted server.
std::string ScriptedIni(const TempDir& dir, const ScriptedServer& server)
{
    return WriteIni(dir, {{.name = "box", .port = server.Port()}});
}

TEST(CliFetch, KeepsMailByDefaultAndWithKeep)
{
    TOVIK_REQUIRE_DOVECOT();
    for (const Lines& flags : {Lines{}, Lines{"--keep"}}) {
        SCOPED_TRACE(testing::PrintToString(flags));
        const DovecotAccount account(kThreeMessages);
        Lines args = {"fetch", "--ini", account.ini, "--dir", account.dir.Path()};
        args.insert(args.end(), flags.begin(), flags.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // A message without a Subject gives an empty line.
        EXPECT_EQ(SplitLines(run.out), (Lines{"Hello", "テスト", ""}));
        EXPECT_EQ(run.err, "3 retrieved, 0 failed of 3\n");
        EXPECT_EQ(MailboxMessages(account.user).size(), 3u);
        // Kept mail is delivered too, into the mailbox beside the settings.
        EXPECT_EQ(account.dir.Names(), (std::set<std::string>{"tovik.ini", "mail"}));
        EXPECT_EQ(DeliveredMessages(account.dir.Path() + "mail/box").size(), 3U);
    }
}

TEST(CliFetch, SjisWritesShiftJis)
{
    TOVIK_REQUIRE_DOVECOT();
    const DovecotAccount account({"Subject: " + kTesuto + "\r\n\r\nx\r\n"});
    const CliRun run = RunCli({"fetch", "--ini", account.ini, "--sjis"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\x83\x65\x83\x58\x83\x67\n");
}

// Subjects as mailers send them today, each shown as Python's email package
// reads it; with decode=jis, as tovik always showed them.
const std::vector<std::string> kTodaysSubjects = {
    "Subject: =?UTF-8?B?44CQ6YeN6KaB44CR5Lya6K2w44Gu44GK55+l44KJ44Gb?=\r\n\r\nGmail\r\n",
    "Subject: =?iso-2022-jp?B?GyRCRWw1fhsoQg==?=\r\n =?iso-2022-jp?B?GyRCO1lFORsoQg==?=\r\n\r\nOutlook\r\n",
    "Subject: =?utf-8?Q?=E2=9C=88=EF=B8=8F_Flight?=\r\n\r\niPhone\r\n",
    "Subject: =?ISO-2022-JP?B?GyhJMTIbKEI=?= \xF0\x9F\x8E\x89\r\n\r\nraw UTF-8 beside half-width kana\r\n",
};

// A settings file for a Dovecot mailbox whose [SetInfo] has the decode key.
std::string IniWithDecode(const TempDir& dir, const std::string& user, const std::string& decode)
{
    std::string text = IniText({{.name = "box", .id = user, .password = kDovecotPassword, .port = DovecotPort()}});
    text.insert(text.find("\r\n") + 2, "decode=" + decode + "\r\n");
    const std::string path = dir.Path() + "tovik.ini";
    WriteFileBytes(path, text);
    return path;
}

TEST(CliFetch, SubjectsAsTheyAreSentTodayReadInUtf8)
{
    TOVIK_REQUIRE_DOVECOT();
    const Lines decoded = {"【重要】会議のお知らせ", "東京支店", "✈️ Flight", "ｱｲ 🎉"};
    for (const std::string decode : {"", "all", "unknown"}) {
        SCOPED_TRACE("decode=" + decode);
        const DovecotAccount account(kTodaysSubjects);
        const std::string ini = decode.empty() ? account.ini : IniWithDecode(account.dir, account.user, decode);
        const CliRun run = RunCli({"fetch", "--ini", ini});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(SplitLines(run.out), decoded);
    }
}

TEST(CliFetch, SjisMarksWhatShiftJisCannotHoldWithTheGetaMark)
{
    TOVIK_REQUIRE_DOVECOT();
    const DovecotAccount account({kTodaysSubjects[2], kTodaysSubjects[3]});
    const CliRun run = RunCli({"fetch", "--ini", account.ini, "--sjis"});
    EXPECT_EQ(run.status, 0) << run.err;
    // ✈ and its variation selector are one mark each; ｱｲ is Shift-JIS B1 B2.
    EXPECT_EQ(run.out, "\x81\xAC\x81\xAC Flight\n\xB1\xB2 \x81\xAC\n");
}

TEST(CliFetch, DecodeJisShowsSubjectsAsBefore)
{
    TOVIK_REQUIRE_DOVECOT();
    const DovecotAccount account(kTodaysSubjects);
    const CliRun run = RunCli({"fetch", "--ini", IniWithDecode(account.dir, account.user, "jis")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The blank after the colon kept, other charsets left encoded (less every
    // "?="), the first line only, ESC ( I shown as text, raw UTF-8 read as
    // Shift-JIS.
    EXPECT_EQ(SplitLines(run.out), (Lines{" =?UTF-8?B?44CQ6YeN6KaB44CR5Lya6K2w44Gu44GK55+l44KJ44Gb", " 東京",
                                          " =?utf-8?QE2=9C=88=EF=B8=8F_Flight",
                                          " ?(I12 " + SjisToUtf8("\xF0\x9F\x8E\x89")}));
}

TEST(CliFetch, DeleteEmptiesTheMailboxAfterSavingEachMessage)
{
    TOVIK_REQUIRE_DOVECOT();
    const DovecotAccount account(kThreeMessages);
    const TempDir saved;
    const CliRun run = RunCli({"fetch", "--ini", account.ini, "--delete", "--dir", saved.Path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SplitLines(run.out), (Lines{"Hello", "テスト", ""}));
    EXPECT_EQ(run.err, "3 retrieved, 0 failed of 3\n");
    EXPECT_TRUE(MailboxMessages(account.user).empty());
    // Each message is in the mailbox, none among the attachments.
    EXPECT_TRUE(saved.Names().empty());
    Lines lf = kThreeMessages;
    for (std::string& message : lf)
        std::erase(message, '\r');
    std::sort(lf.begin(), lf.end());
    EXPECT_EQ(DeliveredMessages(account.dir.Path() + "mail/box"), lf);
}

// --delete and --keep win; without them the account's delete key decides,
// and without the key mail stays.
TEST(CliFetch, AccountsDeleteKeyDecidesUnlessAFlagIsGiven)
{
    TOVIK_REQUIRE_DOVECOT();
    struct Row {
        const char* key;
        Lines flags;
        bool deletes;
    };
    for (const Row& row : {Row{"delete=yes\r\n", {}, true}, Row{"delete=no\r\n", {}, false},
                           Row{"delete=yes\r\n", {"--keep"}, false}, Row{"delete=no\r\n", {"--delete"}, true},
                           Row{"delete=maybe\r\n", {}, false}}) {
        SCOPED_TRACE(testing::PrintToString(row.key) + testing::PrintToString(row.flags));
        const TempDir dir;
        const std::string user = NewMailbox(kThreeMessages);
        const std::string ini = WriteIni(dir, {{.name = "box", .id = user, .password = kDovecotPassword,
                                                .port = DovecotPort(), .extraKeys = row.key}});
        const TempDir saved;
        Lines args = {"fetch", "--ini", ini, "--dir", saved.Path()};
        args.insert(args.end(), row.flags.begin(), row.flags.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(MailboxMessages(user).size(), row.deletes ? 0U : 3U);
    }
}

TEST(CliFetch, AttachmentsGoToDirOrElseTheWorkingDirectory)
{
    TOVIK_REQUIRE_DOVECOT();
    for (const bool withDir : {true, false}) {
        SCOPED_TRACE(withDir ? "--dir" : "working directory");
        const DovecotAccount account({kWithAttachment});
        const TempDir work;
        const TempDir target;
        Lines args = {"fetch", "--ini", account.ini};
        if (withDir)
            args.insert(args.end(), {"--dir", target.Path()});
        const CliRun run = RunCli(args, {.workDir = work.Path()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "files\n");
        const TempDir& filesIn = withDir ? target : work;
        EXPECT_EQ(ReadFileBytes(filesIn.Path() + "report.txt"), "hello world\n");
        if (withDir) {
            EXPECT_TRUE(work.Names().empty());
        }
    }
}

TEST(CliFetch, MissingDirectoryIsRefusedBeforeConnecting)
{
    const TempDir dir;
    const std::string ini = WriteIni(dir, {{.name = "box", .port = 1}});
    const CliRun run = RunCli({"fetch", "--ini", ini, "--dir", dir.Path() + "absent"});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "tovik-cli: no directory " + dir.Path() + "absent\n");
}

TEST(CliFetch, FailedMessageIsListedAndTheRunGoesOn)
{
    ScriptedServer server(Session("3", Concat({{"C: RETR 1"}, Message("One"),
                                               {"C: RETR 2", "S: -ERR no such message"},
                                               // The refusal is proven this message's before the run goes on.
                                               {"C: LIST 2", "S: +OK 2 120"},
                                               {"C: RETR 3"}, Message("Three"),
                                               {"C: QUIT", "S: +OK"}})));
    const TempDir dir;
    const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--dir", dir.Path()});
    EXPECT_EQ(run.status, 1);
    // The refused RETR still ends with a retrieve-end event, which lists the
    // Subject the message record still holds, as the window does.
    EXPECT_EQ(SplitLines(run.out), (Lines{"One", "One", "Three"}));
    EXPECT_EQ(SplitLines(run.err), (Lines{"-ERR no such message", "2 retrieved, 1 failed of 3"}));
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Mismatches(), Lines{});
}

TEST(CliFetch, FailingMessageOnARealServer)
{
    TOVIK_REQUIRE_DOVECOT();
    // A base64 body that yields no file under --parse fails with the list's index error.
    const DovecotAccount account({"Subject: ok\r\n\r\nfine\r\n",
                                  "Subject: empty\r\nContent-Transfer-Encoding: base64\r\n\r\n"});
    const CliRun run = RunCli({"fetch", "--ini", account.ini, "--parse", "--dir", account.dir.Path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SplitLines(run.out), (Lines{"ok", "empty"}));
    EXPECT_EQ(SplitLines(run.err), (Lines{"List index out of bounds (0)", "1 retrieved, 1 failed of 2"}));
    EXPECT_EQ(MailboxMessages(account.user).size(), 2u);
}

// Once the connection is gone the run stops asking: the message that met the
// loss fails with its own error, the rest are counted in one line.
TEST(CliFetch, LostConnectionFailsTheRestInOneLineAndCountsThemAll)
{
    struct Case {
        const char* name;
        std::string count;
        Lines afterFirst;  // the server's part after message 1
        Lines err;
    };
    const Case cases[] = {
        {"reset inside message 2", "3", {"C: RETR 2", "S: +OK", "S: Subject: Two", "RESET"},
         {"10054:Connection reset by peer", "Not Connected (1 message not retrieved)", "1 retrieved, 2 failed of 3"}},
        // A hostile count: no line per message, no overflow, and the run ends
        // at once instead of listing two thousand million failures.
        {"largest count, hang-up after message 1", "2147483647", {"C: RETR 2", "CLOSE"},
         {"Connection closed by the server", "Not Connected (2147483645 messages not retrieved)",
          "1 retrieved, 2147483646 failed of 2147483647"}},
        {"time-out on message 2", "4", {"C: RETR 2", "SILENT"},
         {"Socket readln aborted: no reply within 500 ms", "Not Connected (2 messages not retrieved)",
          "1 retrieved, 3 failed of 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(Session(c.count, Concat({{"C: RETR 1"}, Message("One"), c.afterFirst})));
        const TempDir dir;
        const CliRun run =
            RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--dir", dir.Path(), "--timeout", "500"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(SplitLines(run.err), c.err);
        EXPECT_EQ(SplitLines(run.out).front(), "One");
        ASSERT_TRUE(server.WaitFinished());
        EXPECT_EQ(std::ranges::count(server.Received(), std::string("QUIT")), 0);
    }
}

// A count far above what the server lists: only the listed messages are
// asked for, and the rest of the count is one line.
TEST(CliFetch, ACountBeyondTheListingIsOneLine)
{
    Lines script = kLogin;
    script.insert(script.end(), {"C: STAT", "S: +OK 2147483647 1000", "C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: LIST", "S: +OK",
                                 "S: 1 60", "S: 2 60", "S: ."});
    script = Concat({script, {"C: RETR 1"}, Message("One"), {"C: RETR 2"}, Message("Two"), {"C: QUIT", "S: +OK"}});
    ScriptedServer server(script);
    const TempDir dir;
    const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--dir", dir.Path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SplitLines(run.out), (Lines{"One", "Two"}));
    EXPECT_EQ(SplitLines(run.err),
              (Lines{"Not Listed (2147483645 messages not retrieved)", "2 retrieved, 2147483645 failed of 2147483647"}));
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST(CliFetch, EmptyMailboxRetrievesNothingAndSaysGoodbye)
{
    ScriptedServer server(Session("0", {"C: QUIT", "S: +OK"}));
    const TempDir dir;
    const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "0 retrieved, 0 failed of 0\n");
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_EQ(server.Received().back(), "QUIT");
}

TEST(CliFetch, RefusedQuitAfterDeletingIsAnError)
{
    // Without a good QUIT the server does not commit the deletions.
    ScriptedServer server(Session("1", Concat({{"C: RETR 1"}, Message("One"), {"C: DELE 1", "S: +OK"},
                                               {"C: QUIT", "S: -ERR cannot commit"}})));
    const TempDir dir;
    const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--delete", "--dir", dir.Path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "One\n");
    EXPECT_EQ(SplitLines(run.err),
              (Lines{"1 retrieved, 0 failed of 1",
                     "tovik-cli: 127.0.0.1:" + std::to_string(server.Port()) + ": QUIT failed: -ERR cannot commit"}));
}

TEST(CliFetch, HangUpAfterTheLastDeleteIsAnError)
{
    // The DELE was accepted, but without QUIT the server deletes nothing.
    ScriptedServer server(
        Session("2", Concat({{"C: RETR 1"}, Message("One"), {"C: DELE 1", "S: +OK"}, {"C: RETR 2"}, Message("Two"),
                             {"C: DELE 2", "S: +OK", "CLOSE"}})));
    const TempDir dir;
    const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--delete", "--dir", dir.Path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(SplitLines(run.out), (Lines{"One", "Two"}));
    EXPECT_EQ(SplitLines(run.err),
              (Lines{"2 retrieved, 0 failed of 2", "tovik-cli: 127.0.0.1:" + std::to_string(server.Port()) +
                                                       ": QUIT failed: Connection closed by the server"}));
}

TEST(CliFetch, ControlCharactersInASubjectCannotReachTheTerminal)
{
    // ESC sequences and a CR in a mail header are shown, not obeyed.
    ScriptedServer server(Session("1", {"C: RETR 1", "S: +OK", "S< Subject: a\x1b[2Jb\rc\r\n", "S:", "S: .",
                                        "C: QUIT", "S: +OK"}));
    const TempDir dir;
    const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--dir", dir.Path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a?[2Jb?c\n");
}

TEST(CliFetchProgress, DrawnAndErasedOnATerminalOnly)
{
    const Lines transcript =
        Session("2", Concat({{"C: RETR 1"}, Message("One"), {"C: RETR 2"}, Message("Two"), {"C: QUIT", "S: +OK"}}));
    const std::string summary = "2 retrieved, 0 failed of 2\n";
    {
        ScriptedServer server(transcript);
        const TempDir dir;
        const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--dir", dir.Path()},
                                  {.stderrOnTerminal = true});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(SplitLines(run.out), (Lines{"One", "Two"}));
        EXPECT_NE(run.err.find("\r\x1b[K1/2"), std::string::npos) << testing::PrintToString(run.err);
        // The line is erased before the summary, which stands alone.
        EXPECT_TRUE(run.err.ends_with("\r\x1b[K" + summary)) << testing::PrintToString(run.err);
    }
    {
        ScriptedServer server(transcript);
        const TempDir dir;
        const CliRun run = RunCli({"fetch", "--ini", ScriptedIni(dir, server), "--dir", dir.Path()});
        EXPECT_EQ(run.err, summary);
    }
}

}  // namespace
