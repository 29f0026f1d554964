// tovik-cli fetch killed (SIGKILL, injected by strace) at each step that
// moves a copy into the mailbox or changes the record of delivered ids, then
// run again whole: every message ends in the mailbox exactly once and none
// is lost, for retrieve=all and retrieve=new, keeping and deleting.

#include "cli_process.h"
#include "ini_file.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "support/traced_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

constexpr char kStrace[] = "/usr/bin/strace";

const Lines kMail = {
    "Subject: one\r\n\r\nfirst\r\n",
    "Subject: two\r\nContent-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n--b2\r\nContent-Type: text/plain\r\n\r\n"
    "see it\r\n--b2\r\nContent-Type: text/plain; name=\"two.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "dHdvCg==\r\n--b2--\r\n",
    "Subject: three\r\n\r\n.\r\n..dots\r\n",
    "Subject: four\r\nContent-Type: multipart/mixed; boundary=\"b4\"\r\n\r\n--b4\r\nContent-Type: text/plain\r\n\r\n"
    "see it\r\n--b4\r\nContent-Type: text/plain; name=\"four.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "Zm91cgo=\r\n--b4--\r\n",
};

struct RunKind {
    const char* name;
    Lines flags;
    bool deleting;
};

// Where the kill lands: the Nth call of a system call, counted over the
// whole process (a rename moves a copy into new/ or puts a rewritten record
// in place), or over the calls on the record's file alone.
struct KillPoint {
    const char* name;
    const char* call;
    bool recordOnly;
};

// Two messages delivered and recorded by an earlier run, two new ones.
struct Scene {
    TempDir dir;
    std::string user = NewMailbox({kMail[0], kMail[1]});
    std::string ini = WriteIni(dir, {{.name = "box", .id = user, .password = kDovecotPassword, .port = DovecotPort()}});
    std::string maildir = dir.Path() + "mail/box";

    Lines Args(const Lines& flags) const
    {
        Lines args = {"fetch", "--ini", ini, "--dir", dir.Path("att"), "--timeout", "20000"};
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    }
};

}  // namespace

TEST(CliRecordKills, AKillAtAnyStepNeitherDeliversTwiceNorLosesAMessage)
{
    TOVIK_REQUIRE_DOVECOT();
    if (!fs::exists(kStrace))
        GTEST_SKIP() << "no " << kStrace;
    const std::vector<RunKind> kinds = {
        {"retrieve=all, keep", {"--all", "--keep"}, false},
        {"retrieve=new, keep", {"--new", "--keep"}, false},
        {"retrieve=all, delete", {"--all", "--delete"}, true},
        {"retrieve=new, delete", {"--new", "--delete"}, true},
    };
    const std::vector<KillPoint> points = {
        {"rename", "rename", false},
        {"the record's openat", "openat", true},
        {"the record's write", "write", true},
        {"the record's fsync", "fsync", true},
    };
    constexpr int kMaxSteps = 40;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);

    for (const RunKind& kind : kinds) {
        for (const KillPoint& point : points) {
            int kills = 0;
            for (int step = 1; step <= kMaxSteps; ++step) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the kills take too long";
                const std::string label = std::string(kind.name) + ", killed at " + point.name + " " +
                                          std::to_string(step);
                SCOPED_TRACE(label);
                const Scene scene;
                ASSERT_EQ(RunCli(scene.Args({"--all", "--keep"})).status, 0);
                DeliverMessages(scene.user, {kMail[2], kMail[3]});

                Lines args = {"-f", "-o", "/dev/null", "-e",
                              std::string("inject=") + point.call + ":signal=SIGKILL:when=" + std::to_string(step)};
                if (point.recordOnly)
                    args.insert(args.end(), {"-P", scene.maildir + "/tovik-delivered-ids"});
                args.insert(args.end(), {"-E", AsanOptionsWhenTraced()});
                args.push_back(CliPath());
                const Lines fetch = scene.Args(kind.flags);
                args.insert(args.end(), fetch.begin(), fetch.end());
                const CliRun killed = RunCli(args, {.program = kStrace});
                const bool wasKilled = killed.status == 128 + SIGKILL;

                const CliRun again = RunCli(fetch);
                EXPECT_EQ(again.status, 0) << again.err;
                const Lines delivered = DeliveredMessages(scene.maildir);
                for (std::size_t i = 0; i < kMail.size(); ++i)
                    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), AsDelivered(kMail[i])), 1)
                        << "message " << i;
                EXPECT_EQ(delivered.size(), kMail.size());
                EXPECT_EQ(MailboxMessages(scene.user).size(), kind.deleting ? 0U : kMail.size());
                EXPECT_TRUE(TmpNames(scene.maildir).empty());
                if (!wasKilled) {
                    // The run had fewer such calls than step: it ran whole.
                    EXPECT_EQ(killed.status, 0) << killed.err;
                    break;
                }
                ++kills;
            }
            EXPECT_GT(kills, 0) << kind.name << ": never killed at " << point.name;
        }
    }
}
