// A deleting run killed at each step that names or syncs a file (strace
// injects SIGKILL into the Nth rename or fsync), then a whole run: no message
// is lost, the attachment folder holds no scratch file and no part file that
// is not whole, and every attachment is there.

#include "driver_process.h"
#include "mail_text.h"

#include "pop3/encoders.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"
#include "support/traced_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

using namespace std::chrono_literals;

// Gives the same 3000 bytes for a given seed, so the test can rebuild each whole decoded part and
// compare files with it byte for byte.
std::string Bytes(int seed)
{
    std::string bytes;
    for (int k = 0; k < 3000; ++k)
        bytes += static_cast<char>((k * 31 + seed) % 256);
    return bytes;
}

// Two messages, each with a decoded part and one kept as it came.
Lines Originals()
{
    Lines messages;
    for (int i = 0; i < 2; ++i) {
        const std::string id = std::to_string(i);
        messages.push_back(MultipartMessage(
            "=_k" + id,
            {{{"Content-Type: text/plain"}, {"text " + id}},
             {{"Content-Type: application/octet-stream; name=\"a.bin\"", "Content-Transfer-Encoding: base64"},
              Base64Lines(Bytes(i))},
             {{"Content-Type: text/plain; name=\"note.txt\""}, {"note " + id}}},
            {"Subject: killed " + id}));
    }
    return messages;
}

// Turns an original into the form a delivered copy is compared in, with every CR removed.
std::string Lf(std::string text)
{
    std::erase(text, '\r');
    return text;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(DovecotKilledPartFiles, AKillAtEachRenameOrSyncLeavesNoScratchAndNoHalfFile)
{
    TOVIK_REQUIRE_DOVECOT();
    // std::system returns nonzero when the shell cannot run strace, so the test is skipped rather
    // than failed.
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    const Lines originals = Originals();
    const std::set<std::string> wholeParts = {Bytes(0), Bytes(1), "note 0\r\n", "note 1\r\n"};
    int rounds = 0;
    // Each step kills a fresh driver at the step-th call of one syscall, the calls that name or
    // sync part and delivery files.
    for (const std::string syscall : {"renameat2", "fsync"}) {
        for (int step = 1; step <= 40; ++step) {
            SCOPED_TRACE(syscall + " " + std::to_string(step));
            // A new server mailbox and new folders for every step, so each killed run starts from
            // the same two messages.
            const std::string user = NewMailbox(originals);
            const TempDir root;
            const std::string dir = root.Path("att");
            const std::string maildir = root.Path("mail");
            const std::string driver = Quoted(RetrieveDriverPath()) + " " + std::to_string(DovecotPort()) + " " +
                                       user + " " + kDovecotPassword + " " + Quoted(dir) + " " + Quoted(maildir);
            // strace follows child processes, throws its trace away and sends SIGKILL at the
            // chosen call. -E carries the sanitizer options into the traced driver.
            const int killed = std::system(("strace -f -qq -o /dev/null -e trace=" + syscall + " -e inject=" + syscall +
                                            ":signal=SIGKILL:when=" + std::to_string(step) + " -E " +
                                            Quoted(AsanOptionsWhenTraced()) + " " + driver +
                                            " >/dev/null 2>&1")
                                               .c_str());
            // Turns the wait status into the shell's form: an exit keeps its code, and a death by
            // signal becomes 128 plus the signal number, so SIGKILL (9) reads 137.
            const int status = WIFEXITED(killed) ? WEXITSTATUS(killed) : 128 + WTERMSIG(killed);
            if (status == 0)
                break;  // the run has fewer such steps: all were tried
            // Any other status means the driver stopped by itself rather than being killed.
            ASSERT_EQ(status, 128 + SIGKILL);
            ++rounds;

            DriverOptions options;
            options.port = DovecotPort();
            options.user = user;
            options.password = kDovecotPassword;
            options.dir = dir;
            options.maildir = maildir;
            // A whole run on the same folders must end cleanly and take everything the killed run
            // left on the server.
            DriverProcess again(options);
            const Lines lines = again.ReadAll(20s);
            ASSERT_EQ(again.Wait(5s), 0) << CrLf(lines);

            EXPECT_TRUE(MailboxMessages(user).empty());
            const Lines delivered = DeliveredMessages(maildir);
            // At least one copy, not exactly one: the killed run never sent QUIT, so the second
            // run may deliver a message again.
            for (const std::string& original : originals)
                EXPECT_TRUE(std::count(delivered.begin(), delivered.end(), Lf(original)) >= 1) << "a message is lost";
            std::set<std::string> attachments;
            for (const std::string& name : root.Names("att")) {
                EXPECT_FALSE(name.starts_with(".")) << "a scratch file stayed: " << name;
                const std::string bytes = FileBytes(dir + name);
                if (name.starts_with("Temp"))
                    continue;  // the base64 part as it came
                EXPECT_TRUE(wholeParts.count(bytes)) << name << " is not a whole part";
                attachments.insert(bytes);
            }
            // Every decoded part must be there, with no extra files: the two binaries and the two
            // notes.
            EXPECT_EQ(attachments, wholeParts);
        }
    }
    // With more than four killed rounds, the injection is known to have reached real steps and not
    // only runs that ended on their own.
    EXPECT_GT(rounds, 4) << "the kills never hit a step";
}

}  // namespace
