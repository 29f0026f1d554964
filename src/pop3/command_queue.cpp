// The reply queue: CAPA and LIST once per connection, RETRs sent ahead a
// window at a time when the server pipelines, and DELE replies read from
// behind the responses already asked for.

#include "platform/exception.h"
#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"

#include <charconv>

namespace {

// How far ahead the run asks: a window of commands and of bytes, at least
// one message whatever its size.
constexpr std::size_t kWindowCommands = 1000;
constexpr std::uint64_t kWindowBytes = 8U * 1024U * 1024U;
// A multi-line reply of CAPA or LIST longer than this is not a reply.
constexpr int kMaxCapabilityLines = 1000;

bool IsTerminatingLine(std::string_view Line)
{
    return Line.size() == 3 && Line == ".\r\n";
}

std::string WithoutLineEnd(std::string Line)
{
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.pop_back();
    return Line;
}

template <typename Number>
bool ParseNumber(const std::string& Field, Number& Value)
{
    const char* first = Field.data();
    const char* last = first + Field.size();
    const auto [end, error] = std::from_chars(first, last, Value);
    return !Field.empty() && error == std::errc() && end == last;
}

}  // namespace

void TPop3Client::ForgetSession()
{
    queue_.clear();
    ahead_.clear();  // copies made ahead go with them: their DELEs never counted
    aheadBytes_ = 0;
    aheadListed_ = 0;
    deleteReplies_.clear();
    deleteAsked_.clear();
    deletesDue_.clear();
    serverMarked_.clear();
    confirmed_.clear();
    capabilitiesAsked_ = false;
    pipelining_ = false;
    planNext_ = 0;
    planLast_ = -1;
    sizes_.clear();
}

void TPop3Client::ForgetQueueIfClosed()
{
    // A connection that is gone owes nothing; a new one starts afresh.
    if (!Connected())
        ForgetSession();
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

void TPop3Client::Transaction(const std::string& Command, std::string& Reply)
{
    ForgetQueueIfClosed();
    DrainQueue();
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
        planNext_ = First;
        planLast_ = Last;
        if (Connected() && !capabilitiesAsked_ && First <= Last)
            AskCapabilities();
    } catch (const Exception&) {
        // The retrievals that follow meet the same trouble and report it.
    }
    busy_ = false;
}

void TPop3Client::AskCapabilities()
{
    capabilitiesAsked_ = true;
    std::string reply;
    Transaction("CAPA", reply);  // untrusted server text
    if (!IsOkReply(reply))
        return;
    bool listed = false;
    for (int lines = 0;; ++lines) {
        ReadLn(reply);
        if (reply.empty())
            return;  // hung up: the retrievals will say so
        if (IsTerminatingLine(reply))
            break;
        if (lines == kMaxCapabilityLines) {
            Abort();
            return;
        }
        if (AsciiUpper(NthWord(WithoutLineEnd(reply), ' ', 1)) == "PIPELINING")
            listed = true;
    }
    if (!listed)
        return;
    // The plan's first RETRs ride along with LIST: a round trip less. They
    // are queued once LIST's reply, which comes before theirs, has been read.
    // Kept messages are read one at a time, so a whole window may go before
    // the sizes are known. Deleted ones are read ahead into memory (see
    // DeleteMessage): a whole window only when STAT's size of the mailbox
    // says it fits.
    std::vector<std::string> commands = {"LIST"};
    const int first = planNext_;
    const bool allFit = mailboxBytes_ > 0 && mailboxBytes_ <= kWindowBytes;
    const int ahead = !DeleteOnRead || allFit ? static_cast<int>(kWindowCommands) : 1;
    while (planNext_ <= planLast_ && planNext_ - first < ahead)
        commands.push_back("RETR " + std::to_string(planNext_++));
    SendCommands(commands);
    pipelining_ = ReadListing();
    if (!Connected())
        return;
    for (int number = first; number < planNext_; ++number)
        queue_.push_back({true, number});
}

bool TPop3Client::ReadListing()
{
    std::string reply;
    ReadLn(reply);  // untrusted server text
    StatusMessage(1, reply);
    if (!IsOkReply(reply))
        return false;
    const int maxLines = MessageCount() + kMaxCapabilityLines;
    for (int lines = 0;; ++lines) {
        ReadLn(reply);
        if (reply.empty())
            return false;
        if (IsTerminatingLine(reply))
            return true;
        if (lines >= maxLines) {
            Abort();
            return false;
        }
        const std::string line = WithoutLineEnd(reply);
        int number = 0;
        std::uint64_t size = 0;
        if (ParseNumber(NthWord(line, ' ', 1), number) && ParseNumber(NthWord(line, ' ', 2), size))
            sizes_[number] = size;
    }
}

std::uint64_t TPop3Client::ListedSize(int MessageNumber) const
{
    const auto found = sizes_.find(MessageNumber);
    return found == sizes_.end() ? 0 : found->second;
}

void TPop3Client::FillWindow()
{
    // Messages captured ahead count as asked for: the window bounds memory.
    std::size_t commands = ahead_.size();
    std::uint64_t bytes = aheadListed_;
    for (const TQueuedCommand& queued : queue_) {
        if (queued.retr) {
            ++commands;
            bytes += ListedSize(queued.number);
        }
    }
    std::vector<std::string> sending;
    while (planNext_ <= planLast_) {
        const std::size_t windowCommands = pipelining_ ? kWindowCommands : 1;
        const std::uint64_t size = ListedSize(planNext_);
        if (commands >= windowCommands || (commands > 0 && bytes + size > kWindowBytes))
            break;
        sending.push_back("RETR " + std::to_string(planNext_));
        ++commands;
        bytes += size;
        ++planNext_;
    }
    if (sending.empty())
        return;
    SendCommands(sending);
    // Queued only once sent: a failed write leaves the queue as it was.
    for (std::size_t i = 0; i < sending.size(); ++i)
        queue_.push_back({true, planNext_ - static_cast<int>(sending.size() - i)});
}

void TPop3Client::DiscardFront()
{
    const TQueuedCommand front = queue_.front();
    std::string reply;
    ReadLn(reply);  // untrusted server text, read only to pass over it
    if (reply.empty()) {
        ForgetSession();
        return;
    }
    if (!front.retr) {
        queue_.pop_front();
        NoteDeleteReply(front.number, std::move(reply));
        return;
    }
    if (front.retr && IsOkReply(reply)) {
        do {
            ReadLn(reply);
            if (reply.empty()) {
                ForgetSession();
                return;
            }
        } while (!IsTerminatingLine(reply));
    }
    queue_.pop_front();
}

void TPop3Client::DrainQueue()
{
    while (!queue_.empty())
        DiscardFront();
}

std::string TPop3Client::StartRetrieval(int MessageNumber)
{
    ForgetQueueIfClosed();
    // A run that left its plan: what was asked for ahead is passed over.
    while (!queue_.empty() && !(queue_.front().retr && queue_.front().number == MessageNumber))
        DiscardFront();
    if (queue_.empty() && (planNext_ != MessageNumber || MessageNumber > planLast_)) {
        planNext_ = planLast_ + 1;  // the plan no longer holds
        SendCommands({"RETR " + std::to_string(MessageNumber)});
        queue_.push_back({true, MessageNumber});
    }
    FillWindow();
    std::string reply;
    ReadLn(reply);  // untrusted server text
    if (!queue_.empty())
        queue_.pop_front();
    StatusMessage(1, reply);
    return reply;
}
