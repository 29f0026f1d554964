// A retrieving process killed (SIGKILL) at any point of a pipelined
// DeleteOnRead run loses no message: every message is still on the server or
// delivered whole into the mailbox. What a killed delivery left in the
// mailbox's tmp/ is gone after the next run, and so are the scratch files of
// parts in the attachment folder. With retrieve=new, a message delivered
// before the kill is not delivered again, and the next run deletes it without
// fetching it.

#include "driver_process.h"
#include "mail_text.h"

#include "pop3/encoders.h"
#include "support/temp_dir.h"
#include "support/delivered_mail.h"
#include "support/dovecot_mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Sixteen messages of assorted kinds and sizes, each told apart by its Subject.
Lines Originals()
{
    Lines messages;
    for (int i = 0; i < 16; ++i) {
        const std::string id = std::to_string(i);
        const Lines header = {"Subject: durable " + id, "Message-ID: <" + id + "@durability.test>"};
        Lines body;
        const int lines = i % 5 == 0 ? 4000 : 40 + 30 * i;
        for (int k = 0; k < lines; ++k)
            body.push_back((k % 7 == 0 ? "." : "") + std::string(60, static_cast<char>('a' + (i + k) % 26)) + " "
                           + std::to_string(k));
        if (i % 5 == 1) {
            std::string bytes;
            for (int k = 0; k < 40000; ++k)
                bytes += static_cast<char>((k * 31 + i) % 256);
            messages.push_back(MultipartMessage("=_d" + id, {{{"Content-Type: text/plain"}, body},
                                                              {{"Content-Type: application/octet-stream; name=\"a" + id + ".bin\"",
                                                                "Content-Transfer-Encoding: base64"},
                                                               Base64Lines(bytes)}},
                                                header));
        } else {
            Lines all = header;
            all.push_back("");
            all.insert(all.end(), body.begin(), body.end());
            messages.push_back(CrLf(all));
        }
    }
    return messages;
}

// Every delivered message is one of the originals, complete; every original
// is on the server or delivered. Returns how many are still on the server.
std::size_t ExpectNothingLost(const Lines& originals, const std::string& user, const std::string& maildir,
                              const std::string& when)
{
    std::set<std::string> known;
    for (const std::string& original : originals)
        known.insert(AsDelivered(original));
    std::set<std::string> saved;
    for (const std::string& bytes : DeliveredMessages(maildir)) {
        EXPECT_TRUE(known.count(bytes)) << when << ": a delivery is not a complete message (" << bytes.size()
                                        << " bytes)";
        saved.insert(bytes);
    }
    const Lines onServer = MailboxMessages(user);
    const std::set<std::string> kept(onServer.begin(), onServer.end());
    for (std::size_t i = 0; i < originals.size(); ++i)
        EXPECT_TRUE(kept.count(originals[i]) || saved.count(AsDelivered(originals[i])))
            << when << ": message " << i << " is lost";
    return onServer.size();
}

enum class KillAt { Never, AfterLines, AfterTheLastMessage, AtRandom };

struct KillPlan {
    std::string label;
    KillAt at;
    int lines = 0;   // AfterLines: output lines read before the kill
    int limit = -1;  // the driver retrieves only this many messages before QUIT
};

DriverOptions OptionsFor(const std::string& user, const std::string& dir, const std::string& maildir,
                         int limit = -1)
{
    DriverOptions options;
    options.port = DovecotPort();
    options.user = user;
    options.password = kDovecotPassword;
    options.dir = dir;
    options.maildir = maildir;
    options.limit = limit;
    return options;
}

TEST(DovecotDurability, KilledRetrievalsNeverLoseAMessage)
{
    TOVIK_REQUIRE_DOVECOT();
    const Lines originals = Originals();
    const std::string user = NewMailbox(originals);
    const TempDir root;
    const std::string dir = root.Path("att");
    const std::string maildir = root.Path("mail");

    const std::vector<KillPlan> plans = {
        {"right after the login", KillAt::AfterLines, 1},
        {"after two messages", KillAt::AfterLines, 3},
        {"never: a run of four that ends with QUIT", KillAt::Never, 0, 4},
        {"after nine messages", KillAt::AfterLines, 10},
        {"at random", KillAt::AtRandom},
        {"at random", KillAt::AtRandom},
        {"at random", KillAt::AtRandom},
        {"at random", KillAt::AtRandom},
        {"at random", KillAt::AtRandom},
        {"at random", KillAt::AtRandom},
        {"as a run of six sends QUIT", KillAt::AfterLines, 7, 6},
        {"after the last message, as QUIT goes out", KillAt::AfterTheLastMessage},
    };
    // Random kills land inside the retrieval, at a share of the time that the
    // whole run has shown it takes after the login.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> share(0.0, 0.8);
    std::chrono::duration<double, std::micro> perMessage{0};

    std::size_t waiting = originals.size();
    for (const KillPlan& plan : plans) {
        DriverProcess driver(OptionsFor(user, dir, maildir, plan.limit));
        std::string label = plan.label;
        switch (plan.at) {
        case KillAt::AfterLines:
        case KillAt::AfterTheLastMessage: {
            const int lines = plan.at == KillAt::AfterLines ? plan.lines : 1 + static_cast<int>(waiting);
            for (int read = 0; read < lines && driver.ReadLine(20s); ++read) {
            }
            driver.Kill();
            break;
        }
        case KillAt::AtRandom: {
            const auto after = std::chrono::duration_cast<std::chrono::microseconds>(
                share(random) * static_cast<double>(waiting) * perMessage);
            label += ", " + std::to_string(after.count()) + " us after the login";
            driver.ReadLine(20s);
            std::this_thread::sleep_for(after);
            driver.Kill();
            break;
        }
        case KillAt::Never: {
            Lines lines;
            auto loggedIn = std::chrono::steady_clock::now();
            auto lastMessage = loggedIn;
            while (const auto line = driver.ReadLine(20s)) {
                lines.push_back(*line);
                if (line->starts_with("connected "))
                    loggedIn = std::chrono::steady_clock::now();
                else if (!line->starts_with("quit "))
                    lastMessage = std::chrono::steady_clock::now();
            }
            EXPECT_EQ(driver.Wait(5s), 0) << plan.label << ":\n" << CrLf(lines);
            // Dovecot pipelines: the DELEs join RETRs sent ahead.
            EXPECT_TRUE(!lines.empty() && lines[0].ends_with(" pipelined")) << CrLf(lines);
            perMessage = (lastMessage - loggedIn) / std::max(plan.limit, 1);
            break;
        }
        }
        const std::size_t before = waiting;
        waiting = ExpectNothingLost(originals, user, maildir, "killed " + label);
        if (plan.at == KillAt::Never) {
            EXPECT_EQ(waiting, before - static_cast<std::size_t>(plan.limit)) << "the run deleted what it retrieved";
        }
    }

    // The next whole run takes everything that is left.
    DriverProcess last(OptionsFor(user, dir, maildir));
    const Lines lines = last.ReadAll(20s);
    EXPECT_EQ(last.Wait(5s), 0) << CrLf(lines);
    EXPECT_EQ(ExpectNothingLost(originals, user, maildir, "after the last run"), 0U);
    const Lines delivered = DeliveredMessages(maildir);
    for (std::size_t i = 0; i < originals.size(); ++i)
        EXPECT_TRUE(std::count(delivered.begin(), delivered.end(), AsDelivered(originals[i])) >= 1)
            << "message " << i << " was never delivered";
    EXPECT_EQ(TmpNames(maildir), std::set<std::string>{}) << "a killed delivery left a file in tmp/";
    // Scratch files of killed runs are swept; a TempN.mme is only ever a whole part.
    for (const std::string& name : root.Names("att"))
        EXPECT_FALSE(name.starts_with(".")) << "a killed run left a scratch file: " << name;
}

// The message numbers a driver's output reports retrieved ("n ok").
std::set<int> ReportedRetrieved(const Lines& output)
{
    std::set<int> numbers;
    for (const std::string& line : output)
        if (line.ends_with(" ok") && !line.starts_with("quit"))
            numbers.insert(std::stoi(line));
    return numbers;
}

TEST(DovecotDurability, WithRetrieveNewAMessageDeliveredBeforeAKillIsNeverFetchedAgain)
{
    TOVIK_REQUIRE_DOVECOT();
    const Lines originals = Originals();
    const std::string user = NewMailbox(originals);
    const TempDir root;
    const std::string dir = root.Path("att");
    const std::string maildir = root.Path("mail");
    std::mt19937 random(20261213);
    // Few enough that no killed run comes near its QUIT: the message numbers
    // stay those of the originals.
    std::uniform_int_distribution<int> linesBeforeKill(2, 5);

    // Killed runs, each after a few messages were reported. A message
    // delivered just before the kill, reported or not, is never delivered
    // again.
    std::map<std::string, long> deliveredWhenReported;  // by LF text
    Lines outputs;  // every killed run's output, for the failure messages
    const auto expectNoneDeliveredAgain = [&](const std::string& when) {
        const Lines now = DeliveredMessages(maildir);
        for (const auto& [message, count] : deliveredWhenReported)
            EXPECT_EQ(std::count(now.begin(), now.end(), message), count)
                << when << ": a message reported retrieved was delivered again:\n" << CrLf(outputs);
    };
    for (int run = 0; run < 3; ++run) {
        DriverOptions options = OptionsFor(user, dir, maildir);
        options.onlyNew = true;
        DriverProcess driver(options);
        Lines output;
        const int lines = linesBeforeKill(random);
        for (int read = 0; read < lines; ++read)
            if (const auto line = driver.ReadLine(20s))
                output.push_back(*line);
        driver.Kill();
        driver.Wait(5s);
        outputs.insert(outputs.end(), output.begin(), output.end());
        outputs.push_back("(killed)");
        const std::string when = "killed run " + std::to_string(run);
        ExpectNothingLost(originals, user, maildir, when);
        expectNoneDeliveredAgain(when);
        // Nothing is deleted without QUIT: message n is still originals[n - 1].
        const Lines now = DeliveredMessages(maildir);
        for (const int number : ReportedRetrieved(output)) {
            const std::string message = AsDelivered(originals[static_cast<std::size_t>(number - 1)]);
            deliveredWhenReported.emplace(message, std::count(now.begin(), now.end(), message));
        }
    }
    ASSERT_FALSE(deliveredWhenReported.empty());

    // The last run delivers only what was not delivered, and deletes the rest
    // without fetching it again.
    DriverOptions options = OptionsFor(user, dir, maildir);
    options.onlyNew = true;
    DriverProcess last(options);
    const Lines output = last.ReadAll(20s);
    EXPECT_EQ(last.Wait(5s), 0) << CrLf(output);
    EXPECT_TRUE(MailboxMessages(user).empty());
    expectNoneDeliveredAgain("the last run");
    const Lines delivered = DeliveredMessages(maildir);
    for (const std::string& original : originals)
        EXPECT_EQ(std::count(delivered.begin(), delivered.end(), AsDelivered(original)), 1);
    EXPECT_EQ(TmpNames(maildir), std::set<std::string>{});
    // Skipped: at least those reported (one may be delivered just before a kill).
    const auto skipped = std::find_if(output.begin(), output.end(),
                                      [](const std::string& line) { return line.starts_with("skipped "); });
    ASSERT_NE(skipped, output.end()) << CrLf(output);
    EXPECT_GE(static_cast<std::size_t>(std::stoi(skipped->substr(8))), deliveredWhenReported.size()) << CrLf(output);
}

}  // namespace
