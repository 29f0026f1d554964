// The reply queue's bookkeeping driven by events alone, no connection: what
// it asks to send, whose reply it expects, and what the ledger of DELEs says.

#include "pop3/pipeline_core.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Verb = TPipelinedCommand::Verb;

std::vector<std::string> Texts(const std::vector<TPipelinedCommand>& commands)
{
    std::vector<std::string> texts;
    for (const TPipelinedCommand& command : commands)
        texts.push_back(command.Text());
    return texts;
}

struct StatusCase {
    const char* line;
    TReplyStatus status;
};

TEST(PipelineCore, ReplyLinesAreOkErrOrOutOfStep)
{
    const StatusCase cases[] = {
        {"+OK\r\n", TReplyStatus::Ok},
        {"+OK 120 octets\r\n", TReplyStatus::Ok},
        {"+ok marked\r\n", TReplyStatus::Ok},  // any case
        {"-ERR no such message\r\n", TReplyStatus::Err},
        {"-Err\r\n", TReplyStatus::Err},
        {"Subject: a line of a message\r\n", TReplyStatus::OutOfStep},
        {" +OK\r\n", TReplyStatus::OutOfStep},
        {"OK\r\n", TReplyStatus::OutOfStep},
        {"-ER\r\n", TReplyStatus::OutOfStep},
        {"\r\n", TReplyStatus::OutOfStep},
        {".\r\n", TReplyStatus::OutOfStep},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(ReplyStatus(c.line), c.status) << c.line;
}

TEST(PipelineCore, CountsParseWithoutOverflow)
{
    EXPECT_EQ(ParseServerCount("2147483647"), 2147483647U);
    EXPECT_EQ(ParseServerCount("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(ParseServerCount("18446744073709551616"), std::nullopt);
    EXPECT_EQ(ParseServerCount("-1"), std::nullopt);
    EXPECT_EQ(ParseServerCount("12octets"), std::nullopt);
    EXPECT_EQ(ParseServerCount(""), std::nullopt);
}

struct SizeCase {
    std::uint64_t announced;
    std::uint64_t captured;
    bool matches;
};

TEST(PipelineCore, CapturedSizeToleratesCountingHabitsNotAnotherMessage)
{
    const SizeCase cases[] = {
        {10'000, 10'000, true},
        {10'000, 10'000 + 300, true},   // dots and line ends counted otherwise
        {10'000, 21'024, true},         // a server counting LF line ends: up to twice
        {10'000, 21'025, false},
        {10'000, 8'351, true},          // 15/16 less 1 KiB
        {10'000, 8'350, false},         // a message cut short
        {100, 900, true},               // small messages: the slack covers them
        {50'000, 20'000, false},        // another message's text
        {UINT64_MAX, 1, false},         // no overflow on the server's word
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(SizeMatches(c.announced, c.captured), c.matches) << c.announced << " " << c.captured;
}

// A pipelining session whose plan is messages 1 to Count, each listed with Size.
TPipelineCore PipelinedListing(int Count, std::uint64_t Size)
{
    TPipelineCore core;
    core.SetPipelining(true);
    core.Plan(1, Count);
    for (int n = 1; n <= Count; ++n)
        core.NoteListLine(std::to_string(n) + " " + std::to_string(Size) + "\r\n", Count);
    core.ListingDone();
    return core;
}

TEST(PipelineCore, WindowIsBoundedByCommandsAndListedBytes)
{
    constexpr std::uint64_t kMb = 1024 * 1024;
    TPipelineCore core = PipelinedListing(5, 3 * kMb);
    // 8 MB: two messages of 3 MB; the third waits for room.
    EXPECT_EQ(Texts(core.WindowCommands()), (std::vector<std::string>{"RETR 1", "RETR 2"}));
    core.Sent(core.WindowCommands());
    EXPECT_TRUE(core.WindowCommands().empty());
    EXPECT_EQ(core.Front(), (TPipelinedCommand{Verb::Retr, 1}));
    EXPECT_EQ(core.OnReply("+OK 3145728 octets\r\n"), TReplyStatus::Ok);
    EXPECT_EQ(core.Front(), (TPipelinedCommand{Verb::Retr, 2}));
    EXPECT_EQ(Texts(core.WindowCommands()), (std::vector<std::string>{"RETR 3"}));

    // Messages captured ahead are held, not on their way: they count against
    // the larger bound of what is held, so the connection stays busy while
    // they wait for their turns.
    TPipelineCore held = PipelinedListing(12, 3 * kMb);
    const auto captureAll = [&held] {
        const std::vector<TPipelinedCommand> sent = held.WindowCommands();
        held.Sent(sent);
        for (const TPipelinedCommand& command : sent) {
            EXPECT_EQ(held.OnReply("+OK\r\n"), TReplyStatus::Ok);
            held.CapturedAhead(command.number, 3 * kMb);
        }
        return Texts(sent);
    };
    EXPECT_EQ(captureAll(), (std::vector<std::string>{"RETR 1", "RETR 2"}));
    // 6 MB held, none on its way: a whole window again, and again, up to
    // 24 MB held.
    EXPECT_EQ(captureAll(), (std::vector<std::string>{"RETR 3", "RETR 4"}));
    EXPECT_EQ(captureAll(), (std::vector<std::string>{"RETR 5", "RETR 6"}));
    EXPECT_EQ(captureAll(), (std::vector<std::string>{"RETR 7", "RETR 8"}));
    EXPECT_TRUE(held.WindowCommands().empty());
    held.TakenAtTurn(1);
    EXPECT_EQ(Texts(held.WindowCommands()), (std::vector<std::string>{"RETR 9"}));

    // Without PIPELINING one command at a time, whatever the sizes.
    TPipelineCore single;
    single.Plan(1, 5);
    EXPECT_EQ(Texts(single.WindowCommands()), (std::vector<std::string>{"RETR 1"}));
    single.Sent(single.WindowCommands());
    EXPECT_TRUE(single.WindowCommands().empty());
}

TEST(PipelineCore, OnlyWhatTheListingNamesIsAskedFor)
{
    TPipelineCore core;
    core.SetPipelining(true);
    core.Plan(1, INT_MAX);  // STAT's count, the server's word
    const char* lines[] = {"1 100", "3 200\r\n", "9 50", "x y", "2 18446744073709551616", "4", "0 10"};
    for (const char* line : lines)
        core.NoteListLine(line, 5);  // STAT said 5: 9 is beyond it
    core.ListingDone();
    EXPECT_TRUE(core.Listed(1));
    EXPECT_FALSE(core.Listed(2));
    EXPECT_TRUE(core.Listed(3));
    EXPECT_FALSE(core.Listed(9));
    EXPECT_EQ(core.ListedSize(3), 200U);
    EXPECT_EQ(core.PlanEnd(), 3);
    EXPECT_EQ(Texts(core.WindowCommands()), (std::vector<std::string>{"RETR 1", "RETR 3"}));

    // A huge count with no listing: one window, and no overflow at the top.
    TPipelineCore unlisted;
    unlisted.SetPipelining(true);
    unlisted.Plan(INT_MAX - 1, INT_MAX);
    EXPECT_EQ(unlisted.WindowCommands().size(), 2U);
    unlisted.Sent(unlisted.WindowCommands());
    EXPECT_TRUE(unlisted.WindowCommands().empty());
    unlisted.Plan(1, 1000);
    EXPECT_EQ(unlisted.FirstCommands(false, 1000, 0).size(), TPipelineCore::kWindowCommands);
    EXPECT_EQ(unlisted.FirstCommands(true, 1000, 0).size(), 1U);  // deleting, mailbox size unknown
    EXPECT_EQ(unlisted.FirstCommands(true, 1000, 4096).size(), TPipelineCore::kWindowCommands);
    // A count beyond one window: nothing rides with LIST, which bounds the run.
    unlisted.Plan(1, INT_MAX);
    EXPECT_TRUE(unlisted.FirstCommands(false, INT_MAX, 4096).empty());
}

struct DeleCase {
    const char* reply;
    TReplyStatus status;
    bool marked;  // the server marked it: RSET needed unless confirmed
};

TEST(PipelineCore, OnlyOkMarksADeleAndANonReplyIsNotTakenForOne)
{
    const DeleCase cases[] = {
        {"+OK marked\r\n", TReplyStatus::Ok, true},
        {"+ok\r\n", TReplyStatus::Ok, true},
        {"-ERR cannot\r\n", TReplyStatus::Err, false},
        {"message text\r\n", TReplyStatus::OutOfStep, false},
        {"+OK\r\n", TReplyStatus::Ok, true},
    };
    for (const DeleCase& c : cases) {
        TPipelineCore core;
        core.Sent({{Verb::Retr, 1}, {Verb::Dele, 1}});
        EXPECT_TRUE(core.DeleteAsked(1));
        ASSERT_EQ(core.OnReply("+OK\r\n"), TReplyStatus::Ok);
        EXPECT_EQ(core.OnReply(c.reply), c.status) << c.reply;
        EXPECT_EQ(core.NeedsRset(), c.marked) << c.reply;
        const std::optional<std::string> kept = core.TakeDeleteReply(1);
        EXPECT_EQ(kept.has_value(), c.status != TReplyStatus::OutOfStep) << c.reply;
        EXPECT_EQ(kept.value_or(""), kept ? c.reply : "") << c.reply;
    }
}

TEST(PipelineCore, AReplyNobodyAskedForIsOutOfStep)
{
    TPipelineCore core;
    EXPECT_EQ(core.OnReply("+OK\r\n"), TReplyStatus::OutOfStep);
    core.Sent({{Verb::Retr, 1}});
    EXPECT_EQ(core.OnReply("-ERR\r\n"), TReplyStatus::Err);
    EXPECT_FALSE(core.Waiting());
    EXPECT_EQ(core.OnReply("-ERR\r\n"), TReplyStatus::OutOfStep);
}

TEST(PipelineCore, LedgerAsksForRsetWhenAMarkedMessageFailedAtItsTurn)
{
    TPipelineCore core;
    core.CopyWrittenAhead(1);
    core.CopyWrittenAhead(2);
    core.CopyWrittenAhead(3);
    EXPECT_EQ(core.TakeDeletesDue(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(core.DeletesDue(), 0U);
    core.Sent({{Verb::Dele, 1}, {Verb::Dele, 2}, {Verb::Dele, 3}});
    for (int n = 1; n <= 3; ++n)
        core.OnReply("+OK\r\n");
    core.Confirm(1);
    core.Confirm(3);
    EXPECT_TRUE(core.NeedsRset());  // 2 was marked ahead but failed at its turn
    EXPECT_EQ(core.Confirmed(), (std::set<int>{1, 3}));
    core.ClearMarks();  // RSET
    core.Remarked(1);
    core.Remarked(3);
    EXPECT_FALSE(core.NeedsRset());
}

// A refused RETR or DELE may be a reply shifted from another command: a
// proof is owed for the first one, and after RETR n refused while deleting no
// DELE is due from n on and the marks read after it need RSET.
TEST(PipelineCore, ARefusalOwesAProofAndStoppingDeletesDistrustsLaterMarks)
{
    TPipelineCore core;
    core.Sent({{Verb::Retr, 1}, {Verb::Dele, 1}, {Verb::Retr, 2}, {Verb::Retr, 3}, {Verb::Dele, 9}});
    core.CopyWrittenAhead(4);
    core.OnReply("+OK\r\n");
    EXPECT_EQ(core.TakeProofOwed(), std::nullopt);
    core.OnReply("+OK\r\n");  // DELE 1, read before the refusal: trusted
    core.Confirm(1);
    EXPECT_EQ(core.OnReply("-ERR no\r\n"), TReplyStatus::Err);  // RETR 2
    core.StopDeleting(2);
    EXPECT_TRUE(core.MayDelete(1));  // read before the refusal
    EXPECT_FALSE(core.MayDelete(2));
    EXPECT_FALSE(core.MayDelete(4));
    EXPECT_EQ(core.DeletesDue(), 0U);
    core.CopyWrittenAhead(5);
    EXPECT_EQ(core.DeletesDue(), 0U);
    EXPECT_FALSE(core.NeedsRset());
    core.OnReply("-ERR no\r\n");  // RETR 3: the first refusal is the one proven
    core.OnReply("+OK\r\n");      // DELE 9, read after the stop
    EXPECT_TRUE(core.NeedsRset());
    EXPECT_EQ(core.TakeProofOwed(), 2);
    EXPECT_EQ(core.TakeProofOwed(), std::nullopt);
    core.ClearMarks();  // RSET
    core.Remarked(1);
    EXPECT_FALSE(core.NeedsRset());
}

struct ListReplyCase {
    const char* line;
    int number;
    std::uint64_t listed;
    bool fits;
};

TEST(PipelineCore, OnlyTheReplyToListNProvesTheStreamInStep)
{
    const ListReplyCase cases[] = {
        {"+OK 4 230\r\n", 4, 230, true},
        {"+OK 4 230\r\n", 4, 0, true},        // no listing to compare with
        {"+OK 4 231\r\n", 4, 230, false},     // another message's size
        {"+OK 5 230\r\n", 4, 230, false},     // another message
        {"+OK 230 octets\r\n", 4, 230, false},  // a RETR's reply
        {"+OK marked\r\n", 4, 0, false},        // a DELE's
        {"+OK\r\n", 4, 0, false},
        {"-ERR no such message\r\n", 4, 0, false},
        {"+OKAY 4 230\r\n", 4, 230, false},
        {"Subject: 4 230\r\n", 4, 230, false},
    };
    for (const ListReplyCase& c : cases)
        EXPECT_EQ(ListReplyFits(c.line, c.number, c.listed), c.fits) << c.line << " for " << c.number;
}

TEST(PipelineCore, SizesCollideOnlyWithAListedNeighbourOfTheSameSize)
{
    TPipelineCore core;
    for (const char* line : {"1 100", "2 100", "3 250", "4 90", "6 90", "7 0", "8 0"})
        core.NoteListLine(line, 8);
    core.ListingDone();
    EXPECT_TRUE(core.SizeCollides(1));
    EXPECT_TRUE(core.SizeCollides(2));
    EXPECT_FALSE(core.SizeCollides(3));
    EXPECT_FALSE(core.SizeCollides(4));  // 6 is no neighbour
    EXPECT_FALSE(core.SizeCollides(6));
    EXPECT_FALSE(core.SizeCollides(7));  // size 0 says nothing
    EXPECT_FALSE(TPipelineCore{}.SizeCollides(1));  // no listing
}

// QUIT's reply matters only while the server may hold a mark: a DELE it
// accepted, or one whose fate is not settled at its message's turn.
TEST(PipelineCore, QuitMayDeleteOnlyWhileAMarkIsPossible)
{
    TPipelineCore core;
    EXPECT_FALSE(core.QuitMayDelete());
    core.Sent({{Verb::Retr, 1}});
    core.OnReply("+OK\r\n");
    core.CopyWrittenAhead(1);  // its DELE not yet sent
    EXPECT_FALSE(core.QuitMayDelete());

    core.Sent({{Verb::Dele, 1}});
    EXPECT_TRUE(core.QuitMayDelete());  // the reply is owed
    core.OnReply("-ERR cannot\r\n");
    EXPECT_TRUE(core.QuitMayDelete());  // read ahead, not yet taken at its turn
    core.TakeDeleteReply(1);
    EXPECT_FALSE(core.QuitMayDelete());  // refused: nothing marked

    core.Sent({{Verb::Dele, 2}});
    core.OnReply("+OK\r\n");
    core.TakeDeleteReply(2);
    core.Confirm(2);
    EXPECT_TRUE(core.QuitMayDelete());
    core.ClearMarks();  // RSET, nothing marked again
    EXPECT_FALSE(core.QuitMayDelete());
}

TEST(PipelineCore, AServerSendingMoreThanItListedIsReadOneMessageAtATime)
{
    for (const bool sendsMore : {false, true}) {
        TPipelineCore core;
        core.SetPipelining(true);
        core.Plan(1, 10);
        for (int n = 1; n <= 10; ++n)
            core.NoteListLine(std::to_string(n) + " 0", 10);  // sizes 0: the server's word
        core.ListingDone();
        core.Sent({{Verb::Retr, 1}, {Verb::Retr, 2}});
        for (int n = 1; n <= 2; ++n) {
            core.OnReply("+OK\r\n");
            core.CapturedAhead(n, sendsMore ? 700 * 1024 : 1000);
        }
        EXPECT_EQ(core.SendsMoreThanListed(), sendsMore);
        core.TakenAtTurn(1);
        core.TakenAtTurn(2);
        // The session goes on, but no longer reads ahead on the sizes' word.
        EXPECT_EQ(core.WindowCommands().size(), sendsMore ? 1U : 8U);
    }
}

TEST(PipelineCore, AStateResetForgetsTheWholeSession)
{
    TPipelineCore core;
    core.NoteCapabilitiesAsked();
    core.SetPipelining(true);
    core.Plan(1, 3);
    core.Sent({{Verb::Retr, 1}, {Verb::Dele, 1}});
    core.CopyWrittenAhead(2);
    core = {};
    EXPECT_FALSE(core.CapabilitiesAsked());
    EXPECT_FALSE(core.Pipelining());
    EXPECT_FALSE(core.Waiting());
    EXPECT_EQ(core.DeletesDue(), 0U);
    EXPECT_FALSE(core.DeleteAsked(1));
}

}  // namespace
