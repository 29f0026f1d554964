// The reply queue on the connection: CAPA and LIST once per connection,
// RETRs sent ahead a window at a time when the server pipelines, and every
// reply line checked against the command it answers (see pipeline_core.h).

#include "platform/exception.h"
#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/message_capture.h"
#include "pop3/multiline_reply.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"

#include <climits>

namespace {

// Without PIPELINING the sizes are asked for only when the count is large:
// a small mailbox keeps its old dialogue, and a count the server made up
// still asks only for what it lists.
constexpr std::int64_t kListWithoutPipelining = TPipelineCore::kWindowCommands;

}  // namespace

void TPop3Client::ForgetSession()
{
    core_ = {};
    ahead_.clear();  // copies made ahead go with them: their DELEs never counted
}

void TPop3Client::ForgetQueueIfClosed()
{
    // A connection that is gone owes nothing; a new one starts afresh.
    if (!Connected())
        ForgetSession();
}

void TPop3Client::OutOfStep()
{
    Abort();  // no QUIT: the server deletes nothing
    throw Exception(kOutOfStepText);
}

void TPop3Client::SendCommands(const std::vector<std::string>& Commands)
{
    if (Commands.empty())
        return;
    // One write: Writeln adds the last line end.
    std::string text;
    for (std::size_t i = 0; i < Commands.size(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += Commands[i];
    }
    Writeln(text);
}

void TPop3Client::Send(const std::vector<TPipelinedCommand>& Commands)
{
    if (Commands.empty())
        return;
    // Text that came when no reply was owed answers nothing we sent.
    if (!core_.Waiting() && !BufferedData().empty())
        OutOfStep();
    std::vector<std::string> lines;
    lines.reserve(Commands.size());
    for (const TPipelinedCommand& command : Commands)
        lines.push_back(command.Text());
    SendCommands(lines);
    // Queued only once sent: a failed write leaves the queue as it was.
    core_.Sent(Commands);
}

void TPop3Client::Transaction(const std::string& Command, std::string& Reply)
{
    ForgetQueueIfClosed();
    DrainQueue();
    ProveInStepIfOwed();
    if (Connected() && !BufferedData().empty())
        OutOfStep();
    TSocketBase::Transaction(Command, Reply);
}

void TPop3Client::PlanRetrieval(int First, int Last)
{
    if (busy_)
        return;
    busy_ = true;
    try {
        ForgetQueueIfClosed();
        DrainQueue();
        core_.Plan(First, Last);
        if (Connected() && !core_.CapabilitiesAsked() && First <= Last)
            AskCapabilities();
    } catch (const Exception&) {
        // The retrievals that follow meet the same trouble and report it.
    }
    busy_ = false;
}

int TPop3Client::ListingEnd() const { return core_.HasListing() ? core_.ListedEnd() : INT_MAX; }

std::uint64_t TPop3Client::ListedSize(int MessageNumber) const { return core_.ListedSize(MessageNumber); }

void TPop3Client::AskCapabilities()
{
    core_.NoteCapabilitiesAsked();
    std::string reply;
    Transaction("CAPA", reply);  // untrusted server text
    bool listed = false;
    if (IsOkReply(reply)) {
        ReadMultiline(*this, kReplyLineLimit, kMaxCapabilityLines, [&listed](std::string_view line) {
            if (AsciiUpper(NthWord(std::string(line), ' ', 1)) == "PIPELINING")
                listed = true;
        });
    }
    if (!listed) {
        if (MessageCount() > kListWithoutPipelining)
            AskListing({});
        return;
    }
    // The plan's first RETRs ride along with LIST: a round trip less. They
    // are queued once LIST's reply, which comes before theirs, has been read.
    core_.SetPipelining(true);
    AskListing(core_.FirstCommands(DeleteOnRead, MessageCount(), mailboxBytes_));
}

void TPop3Client::AskListing(const std::vector<TPipelinedCommand>& Riding)
{
    std::vector<std::string> commands = {"LIST"};
    for (const TPipelinedCommand& command : Riding)
        commands.push_back(command.Text());
    SendCommands(commands);
    std::string reply;
    ReadLn(reply);  // untrusted server text
    StatusMessage(1, reply);
    if (reply.empty()) {
        ForgetSession();
        return;
    }
    const TReplyStatus status = ReplyStatus(reply);
    if (status == TReplyStatus::OutOfStep)
        OutOfStep();
    if (status == TReplyStatus::Ok) {
        ReadMultiline(*this, kReplyLineLimit, MessageCount() + kMaxCapabilityLines,
                      [this](std::string_view line) { core_.NoteListLine(line, MessageCount()); });
        core_.ListingDone();
    } else {
        core_.SetPipelining(false);  // no sizes: one message at a time
    }
    core_.Sent(Riding);
}

void TPop3Client::FillWindow() { Send(core_.WindowCommands()); }

TReplyStatus TPop3Client::ReadReply(std::string& Reply)
{
    const std::optional<TPipelinedCommand> front = core_.Front();
    ReadLn(Reply);  // untrusted server text
    if (Reply.empty()) {
        ForgetSession();
        return TReplyStatus::Err;
    }
    const TReplyStatus status = core_.OnReply(Reply);
    if (status == TReplyStatus::OutOfStep)
        OutOfStep();
    // A refused RETR may be another command's reply, and the messages read
    // after it other messages' texts: none of them may be deleted.
    if (status == TReplyStatus::Err && DeleteOnRead && front && front->verb == TPipelinedCommand::Verb::Retr)
        core_.StopDeleting(front->number);
    return status;
}

void TPop3Client::ProveInStepIfOwed()
{
    if (!Connected())
        return;
    DrainQueue();  // a refusal read meanwhile is proven by the same LIST
    const std::optional<int> owed = core_.TakeProofOwed();
    if (!owed || !Connected())
        return;
    if (!BufferedData().empty())
        OutOfStep();
    std::string reply;
    TSocketBase::Transaction("LIST " + std::to_string(*owed), reply);  // untrusted server text
    if (reply.empty()) {
        ForgetSession();
        return;
    }
    if (!ListReplyFits(reply, *owed, ListedSize(*owed)))
        OutOfStep();
}

void TPop3Client::DiscardFront()
{
    const TPipelinedCommand front = *core_.Front();
    std::string reply;
    // Read only to pass over it; a DELE reply waits for its message's turn.
    if (ReadReply(reply) != TReplyStatus::Ok || front.verb != TPipelinedCommand::Verb::Retr)
        return;
    do {
        ReadLn(reply);
        if (reply.empty()) {
            ForgetSession();
            return;
        }
    } while (!(reply.size() == 3 && reply == ".\r\n"));
}

void TPop3Client::DrainQueue()
{
    while (core_.Waiting())
        DiscardFront();
}

std::string TPop3Client::StartRetrieval(int MessageNumber)
{
    ForgetQueueIfClosed();
    // A run that left its plan: what was asked for ahead is passed over.
    const TPipelinedCommand retr{TPipelinedCommand::Verb::Retr, MessageNumber};
    while (core_.Waiting() && core_.Front() != retr)
        DiscardFront();
    if (!core_.Waiting()) {
        if (!core_.Listed(MessageNumber))
            throw Exception(UnlistedMessageText(MessageNumber));
        if (!core_.FollowsPlan(MessageNumber)) {
            core_.LeavePlan();  // the plan no longer holds
            Send({retr});
        }
    }
    FillWindow();
    std::string reply;
    ReadReply(reply);
    StatusMessage(1, reply);
    return reply;
}

namespace {

// The size a RETR reply names ("+OK 1234 octets"), when it names one.
std::optional<std::uint64_t> AnnouncedOctets(const std::string& Reply)
{
    std::string field = NthWord(Reply, ' ', 2);
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r'))
        field.pop_back();
    const auto octets = ParseServerCount(field);
    return octets && *octets > 0 ? octets : std::nullopt;
}

}  // namespace

std::uint64_t TPop3Client::ExpectedSize(int MessageNumber, const std::string& Reply) const
{
    const std::uint64_t listed = ListedSize(MessageNumber);
    return listed > 0 ? listed : AnnouncedOctets(Reply).value_or(0);
}

void TPop3Client::CheckCaptureInStep(int MessageNumber, const std::string& Reply, const TCaptureResult& Result)
{
    if (Result.startsWithReply)
        OutOfStep();
    const std::uint64_t listed = ListedSize(MessageNumber);
    const auto announced = AnnouncedOctets(Reply);
    if (listed > 0 && announced && !SizeMatches(listed, *announced))
        OutOfStep();
}

std::exception_ptr TPop3Client::CaptureFailure(int MessageNumber, const std::string& Reply,
                                               const TCaptureResult& Result) const
{
    if (Result.overLimit) {
        return std::make_exception_ptr(Exception(
            "Message " + std::to_string(MessageNumber) + " is larger than " +
            std::to_string(MessageLimitBytes(MaxMessageMb) / (1024 * 1024)) +
            " MB (max_message_mb); it was not saved and stays on the server"));
    }
    // LIST's size 0 says nothing: some servers list every message so.
    for (const std::optional<std::uint64_t> size : {AnnouncedOctets(Reply), std::optional(ListedSize(MessageNumber))})
        if (size && *size > 0 && !SizeMatches(*size, Result.bytes))
            return std::make_exception_ptr(Exception(SizeMismatchText(MessageNumber, Result.bytes, *size)));
    return nullptr;
}
