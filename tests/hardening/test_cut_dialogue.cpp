// The server resets or hangs up at every step of the dialogue. Whatever the
// step, the session ends at once with a failure that says what happened, the
// connection is closed once, and no DELE leaves before the message's complete
// copy is on disk.

#include "mail_text.h"
#include "watched_client.h"

#include "platform/poll_pump.h"
#include "support/temp_dir.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace {

const std::string kMessage = CrLf({"Subject: one", "From: a@b.example", "", "body line", ".dotted", "last line"});

// The whole dialogue of a session that retrieves and deletes one message.
const Lines kDialogue = {
    "S: +OK ready",       "C: USER joe",          "S: +OK", "C: PASS pw",    "S: +OK",     "C: STAT",
    "S: +OK 1 60",        "C: RETR 1",            "S: +OK", "S: Subject: one", "S: From: a@b.example",
    "S:",                 "S: body line",         "S: ..dotted", "S: last line", "S: .", "C: DELE 1",
    "S: +OK",             "C: QUIT",              "S: +OK bye",
};

enum class Cut { Reset, Close };

struct CutCase {
    const char* step;
    std::size_t played;      // steps of kDialogue played before the cut
    const char* partial;     // bytes of the next reply sent before the cut ("S<" escapes)
    const char* afterReset;  // the failures of the session, as a regex over their joined lines
    const char* afterClose;
    const char* knownBugOnClose = "";  // the row fails its expectation for a reason reported, not yet fixed
};

// A cut inside a message: the reset, or the end of the stream if the bytes
// before the reset were taken for an orderly close.
constexpr const char* kCutInMessage =
    "retrieve 1: (ESockError: 10054:Connection reset by peer|Exception: Connection closed during retrieval)";

const CutCase kCases[] = {
    // A hang-up accepts the torn greeting "+OK rea" as it is; USER then gets
    // no reply, which counts as a rejection.
    {"greeting", 0, "+OK rea", "connect: ESockError: 10054:Connection reset by peer",
     "connect: Exception: Authentication failed"},
    {"after_user", 2, "", "connect: ESockError: 10054:Connection reset by peer",
     "connect: Exception: Authentication failed"},
    {"after_pass", 4, "", "connect: ESockError: 10054:Connection reset by peer",
     "connect: Exception: Authentication failed"},
    // The torn STAT reply still counts one message; RETR then meets the end
    // of the stream and says the server hung up.
    {"during_stat", 6, "+OK 1 6", "connect: ESockError: 10054:Connection reset by peer",
     "retrieve 1: Exception: Connection closed by the server"},
    {"in_header", 10, "From: a@b", kCutInMessage,
     "retrieve 1: Exception: Connection closed during retrieval"},
    {"in_body", 13, "..dott", kCutInMessage,
     "retrieve 1: Exception: Connection closed during retrieval"},
    {"before_terminator", 15, "", kCutInMessage,
     "retrieve 1: Exception: Connection closed during retrieval"},
    // The DELE reply never comes: the copy is saved, the server may or may
    // not have deleted, and the client must not call the message done.
    {"during_dele", 17, "", "retrieve 1: ESockError: 10054:Connection reset by peer",
     "retrieve 1: Exception: Connection closed by the server"},
    {"during_quit", 19, "", "quit: ESockError: 10054:Connection reset by peer",
     "quit: Exception: Connection closed by the server"},
};

struct Row {
    CutCase c;
    Cut cut;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.c.step << (row.cut == Cut::Reset ? " reset" : " close"); }

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const CutCase& c : kCases)
        for (const Cut cut : {Cut::Reset, Cut::Close})
            rows.push_back({c, cut});
    return rows;
}

Lines Transcript(const Row& row)
{
    Lines steps(kDialogue.begin(), kDialogue.begin() + static_cast<std::ptrdiff_t>(row.c.played));
    if (*row.c.partial != '\0')
        steps.push_back(std::string("S< ") + row.c.partial);
    steps.push_back("WAIT 20");  // the torn bytes reach the client before the cut
    steps.push_back(row.cut == Cut::Reset ? "RESET" : "CLOSE");
    return steps;
}

std::string Joined(const Lines& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += (all.empty() ? "" : "\n") + line;
    return all;
}

class CutDialogue : public ::testing::TestWithParam<Row> {};

TEST_P(CutDialogue, EndsAtOnceWithItsFailureAndNeverDeletesAnUnsavedMessage)
{
    const Row& row = GetParam();
    ScriptedServer server(Transcript(row));
    const TempDir root;
    const std::string dir = root.Path("att");
    const std::string maildir = root.Path("mail");
    PollPump pump;
    WatchedClient client(nullptr, &pump);
    SetUpDeletingClient(client, server.Port(), dir, 10000, maildir);  // only a hang would reach it
    client.Original = [](int) { return kMessage; };

    const auto start = std::chrono::steady_clock::now();
    const SessionResult result = RunSession(client);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the cut was not noticed";
    ASSERT_TRUE(server.WaitFinished());

    // A DELE only ever follows a complete copy, both as sent and as received.
    for (const WatchedClient::Dele& dele : client.deles)
        EXPECT_NE(dele.copy, "") << "DELE " << dele.number << " left before its copy was saved";
    for (const std::string& line : server.Received()) {
        if (line.starts_with("DELE ")) {
            EXPECT_NE(FindSavedCopy(maildir, kMessage), "") << "the server got " << line << " but no copy exists";
        }
    }
    // Nothing half-written: the mailbox holds the complete message or
    // nothing, tmp/ nothing at all; the attachment folder stays empty.
    const Lines copies = SavedCopies(maildir);
    const bool copied = row.c.played >= 17;
    EXPECT_EQ(copies.size(), copied ? 1U : 0U) << Joined(copies);
    if (copied) {
        EXPECT_EQ(FindSavedCopy(maildir, kMessage), copies.front());
    }
    EXPECT_TRUE(root.Names("mail/tmp").empty());
    EXPECT_TRUE(root.Names("att").empty());
    EXPECT_EQ(root.Names(), (std::set<std::string>{"att", "mail"}));

    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Busy());
    EXPECT_EQ(result.disconnects, 1);
    const bool loggedIn = result.failures.empty() || !result.failures.front().starts_with("connect:");
    EXPECT_EQ(result.retrieveEvents, loggedIn ? (Lines{"start 1", "end 1"}) : Lines());

    const std::string failures = Joined(result.failures);
    const std::string expected = row.cut == Cut::Reset ? row.c.afterReset : row.c.afterClose;
    const bool matches = std::regex_match(failures, std::regex(expected));
    if (!matches && row.cut == Cut::Close && *row.c.knownBugOnClose != '\0')
        GTEST_SKIP() << "known bug: " << row.c.knownBugOnClose << " (failures: \"" << failures << "\")";
    EXPECT_TRUE(matches) << "failures: \"" << failures << "\"\nexpected: " << expected;
}

INSTANTIATE_TEST_SUITE_P(Steps, CutDialogue, ::testing::ValuesIn(Rows()), [](const auto& row) {
    return std::string(row.param.c.step) + (row.param.cut == Cut::Reset ? "_reset" : "_close");
});

}  // namespace
