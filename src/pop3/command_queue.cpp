// The reply queue: CAPA and LIST once per connection, RETRs sent ahead a
// window at a time when the server pipelines, and DELE replies read from
// behind the responses already asked for.

#include "platform/exception.h"
#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace {

// How far ahead the run asks: a window of commands and of bytes, at least
// one message whatever its size.
constexpr std::size_t kWindowCommands = 64;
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
    // The plan's first RETR rides along with LIST: a round trip less. It is
    // queued once LIST's reply, which comes before its own, has been read.
    std::vector<std::string> commands = {"LIST"};
    const int first = planNext_;
    if (first <= planLast_)
        commands.push_back("RETR " + std::to_string(first));
    SendCommands(commands);
    pipelining_ = ReadListing();
    if (!Connected())
        return;
    if (commands.size() > 1) {
        queue_.push_back({true, first});
        ++planNext_;
    }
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
    std::size_t commands = 0;
    std::uint64_t bytes = 0;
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

std::string TPop3Client::DeleteMessage(int MessageNumber)
{
    ForgetQueueIfClosed();
    SendCommands({"DELE " + std::to_string(MessageNumber)});
    queue_.push_back({false, MessageNumber});

    // The reply comes after the responses of the RETRs sent ahead. Those are
    // scanned, left in the buffer for their own retrievals; the reply line
    // is taken out from behind them. The read-ahead is bounded by what LIST
    // said those messages hold.
    std::uint64_t expected = 0;
    for (const TQueuedCommand& queued : queue_)
        expected += queued.retr ? ListedSize(queued.number) : 0;
    const std::uint64_t bound = 2 * expected + 1024 * 1024;
    const std::size_t target = queue_.size() - 1;
    std::size_t entry = 0;
    std::size_t at = 0;  // scanned bytes of the buffer, always at a line start
    bool inBody = false;
    // The time-out runs while no whole line comes: a DELE reply dripped a
    // byte at a time ends in it, a long read-ahead that keeps coming does not.
    std::optional<Clock::time_point> deadline;
    for (;;) {
        const std::string_view data = BufferedData();
        while (at < data.size()) {
            const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
            if (lf == nullptr)
                break;
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - data.data()) + 1 - at;
            const std::string_view line = data.substr(at, length);
            if (entry == target) {
                std::string reply(line);
                EraseBuffered(at, length);
                queue_.pop_back();
                StatusMessage(1, reply);
                return reply;
            }
            if (inBody) {
                if (IsTerminatingLine(line)) {
                    inBody = false;
                    ++entry;
                }
            } else if (queue_[entry].retr && IsOkReply(std::string(line))) {
                inBody = true;
            } else {
                ++entry;
            }
            at += length;
            deadline.reset();
        }
        if (data.size() > bound) {
            // The server sends more than it said: the dialogue cannot be
            // trusted to stay in step. No QUIT, so nothing is deleted.
            Abort();
            throw Exception("The server sent more than its message sizes, so the connection was closed");
        }
        if (!ReceiveMore(&deadline)) {
            ForgetSession();
            return std::string();
        }
    }
}
