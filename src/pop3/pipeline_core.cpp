/*
 * Does the bookkeeping for pipelined RETR and DELE commands, with no I/O of its own. A plan holds
 * the range of message numbers to fetch; LIST lines record sizes and narrow that range.
 * WindowCommands and FirstCommands pick the next RETR commands within a command count and byte
 * budget. Sent queues them, and OnReply pops the queue front for each status line in order,
 * keeping DELE answers. Bytes of messages captured ahead of their turn are tracked against their
 * listed sizes.
 */
#include "pop3/pipeline_core.h"

#include <algorithm>
#include <charconv>

namespace {

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix)
{
    if (Text.size() < Prefix.size())
        return false;
    for (std::size_t i = 0; i < Prefix.size(); ++i) {
        char c = Text[i];
        // Only Text is folded to upper case, so Prefix must already be upper case; "+ok" matches
        // "+OK".
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != Prefix[i])
            return false;
    }
    return true;
}

// Splits on spaces, treating a run of spaces as one, and returns empty past the last word. For
// "+OK 2 300", index 1 gives "2", index 2 gives "300" and index 3 gives empty.
std::string_view Word(std::string_view Line, int Index)
{
    std::size_t pos = 0;
    for (int i = 0;; ++i) {
        while (pos < Line.size() && Line[pos] == ' ')
            ++pos;
        const std::size_t end = std::min(Line.find(' ', pos), Line.size());
        if (i == Index)
            return Line.substr(pos, end - pos);
        if (end == Line.size())
            return {};
        pos = end;
    }
}

std::string_view WithoutLineEnd(std::string_view Line)
{
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);
    return Line;
}

}  // namespace

TReplyStatus ReplyStatus(std::string_view Line)
{
    if (StartsWithNoCase(Line, "+OK"))
        return TReplyStatus::Ok;
    if (StartsWithNoCase(Line, "-ERR"))
        return TReplyStatus::Err;
    return TReplyStatus::OutOfStep;
}

// from_chars takes no sign and no spaces and fails on overflow; end != last rejects trailing text,
// so "12a", "-1" and "" all give nothing.
std::optional<std::uint64_t> ParseServerCount(std::string_view Field)
{
    std::uint64_t value = 0;
    const char* first = Field.data();
    const char* last = first + Field.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (Field.empty() || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

bool ListReplyFits(std::string_view Line, int Number, std::uint64_t ListedBytes)
{
    Line = WithoutLineEnd(Line);
    const auto number = ParseServerCount(Word(Line, 1));
    const auto size = ParseServerCount(Word(Line, 2));
    // Requiring the first word to be three characters rejects "+OKAY". ListedBytes 0 skips the
    // size check; "+OK 2 300" fits Number 2 with ListedBytes 300 or 0.
    return ReplyStatus(Line) == TReplyStatus::Ok && Word(Line, 0).size() == 3 && number &&
           *number == static_cast<std::uint64_t>(Number) && size && (ListedBytes == 0 || *size == ListedBytes);
}

bool SizeMatches(std::uint64_t AnnouncedBytes, std::uint64_t CapturedBytes)
{
    constexpr std::uint64_t kSlack = 1024;
    // Accepts captures from 1/16 under the announced size less 1024 up to twice it plus 1024. For
    // an announced 1600, low is 1500, so captures from 476 to 4224 bytes match.
    const std::uint64_t low = AnnouncedBytes - AnnouncedBytes / 16;
    // Announced sizes are the server's word: no overflow for any of them.
    const std::uint64_t high = AnnouncedBytes > (UINT64_MAX - kSlack) / 2 ? UINT64_MAX : 2 * AnnouncedBytes + kSlack;
    return CapturedBytes + kSlack >= low && CapturedBytes <= high;
}

std::string TPipelinedCommand::Text() const
{
    return (verb == Verb::Retr ? "RETR " : "DELE ") + std::to_string(number);
}

void TPipelineCore::Plan(int First, int Last)
{
    planNext_ = First;
    planLast_ = Last;
}

std::int64_t TPipelineCore::PlanEnd() const
{
    // Before any listing the plan's end stands as given; afterwards it cannot pass the highest
    // number listed.
    if (!listed_)
        return planLast_;
    return std::min<std::int64_t>(planLast_, static_cast<std::int64_t>(sizes_.size()));
}

bool TPipelineCore::FollowsPlan(int Number) const { return planNext_ == Number && Number <= PlanEnd(); }

void TPipelineCore::LeavePlan() { planNext_ = planLast_ + 1; }

void TPipelineCore::NoteListLine(std::string_view Line, std::int64_t MessageCount)
{
    Line = WithoutLineEnd(Line);
    const auto number = ParseServerCount(Word(Line, 0));
    const auto size = ParseServerCount(Word(Line, 1));
    // Numbers outside 1..MessageCount or above kMaxListed are ignored. A size of UINT64_MAX is
    // ignored too, because it is stored plus one.
    if (!number || !size || *number < 1 || *number > static_cast<std::uint64_t>(MessageCount) ||
        *number > static_cast<std::uint64_t>(kMaxListed) || *size == UINT64_MAX)
        return;
    const std::size_t index = static_cast<std::size_t>(*number - 1);
    if (sizes_.size() <= index)
        sizes_.resize(index + 1, 0);
    // Sizes are stored one higher, so 0 marks a number never listed, while a listed 0-byte message
    // is stored as 1.
    sizes_[index] = *size + 1;
}

bool TPipelineCore::Listed(int Number) const
{
    if (!listed_)
        return true;
    return Number >= 1 && static_cast<std::size_t>(Number) <= sizes_.size() &&
           sizes_[static_cast<std::size_t>(Number - 1)] > 0;
}

std::uint64_t TPipelineCore::ListedSize(int Number) const
{
    if (Number < 1 || static_cast<std::size_t>(Number) > sizes_.size())
        return 0;
    const std::uint64_t stored = sizes_[static_cast<std::size_t>(Number - 1)];
    return stored == 0 ? 0 : stored - 1;
}

std::vector<TPipelinedCommand> TPipelineCore::WindowCommands() const
{
    // Messages captured ahead count as asked for, and their bytes as held.
    std::size_t commands = ahead_.size();
    std::uint64_t onTheWay = 0;
    for (const TPipelinedCommand& queued : queue_) {
        if (queued.verb == TPipelinedCommand::Verb::Retr) {
            ++commands;
            onTheWay += ListedSize(queued.number);
        }
    }
    std::uint64_t held = onTheWay + aheadListed_;
    const std::size_t windowCommands = pipelining_ && !oneAtATime_ ? kWindowCommands : 1;
    std::vector<TPipelinedCommand> sending;
    for (std::int64_t next = planNext_; next <= PlanEnd(); ++next) {
        const int number = static_cast<int>(next);
        if (!Listed(number))
            continue;
        const std::uint64_t size = ListedSize(number);
        // With nothing outstanding, one command goes regardless of its size. Unlisted numbers are
        // skipped rather than ending the window.
        if (commands >= windowCommands ||
            (commands > 0 && (onTheWay + size > kWindowBytes || held + size > kHeldBytes)))
            break;
        sending.push_back({TPipelinedCommand::Verb::Retr, number});
        ++commands;
        onTheWay += size;
        held += size;
    }
    return sending;
}

std::vector<TPipelinedCommand> TPipelineCore::FirstCommands(bool Deleting, std::int64_t MessageCount,
                                                            std::uint64_t MailboxBytes) const
{
    // With more messages than a window holds, nothing is sent before the listing. Otherwise RETR
    // commands go for plan numbers unchecked. While deleting, only one is sent unless the whole
    // mailbox fits the byte window; MailboxBytes 0 never fits.
    if (MessageCount > static_cast<std::int64_t>(kWindowCommands))
        return {};
    const bool allFit = MailboxBytes > 0 && MailboxBytes <= kWindowBytes;
    const std::size_t ahead = !Deleting || allFit ? kWindowCommands : 1;
    std::vector<TPipelinedCommand> sending;
    for (std::int64_t next = planNext_; next <= planLast_ && sending.size() < ahead; ++next)
        sending.push_back({TPipelinedCommand::Verb::Retr, static_cast<int>(next)});
    return sending;
}

void TPipelineCore::Sent(const std::vector<TPipelinedCommand>& Commands)
{
    for (const TPipelinedCommand& command : Commands) {
        queue_.push_back(command);
        if (command.verb == TPipelinedCommand::Verb::Dele)
            asked_.insert(command.number);
        else if (command.number >= planNext_)
            planNext_ = std::int64_t{command.number} + 1;
    }
}

std::optional<TPipelinedCommand> TPipelineCore::Front() const
{
    if (queue_.empty())
        return std::nullopt;
    return queue_.front();
}

TReplyStatus TPipelineCore::OnReply(std::string_view Line)
{
    const TReplyStatus status = ReplyStatus(Line);
    if (queue_.empty())
        return TReplyStatus::OutOfStep;  // no reply was owed
    const TPipelinedCommand front = queue_.front();
    queue_.pop_front();
    // Records the number of the first command answered -ERR while none is recorded yet.
    if (status == TReplyStatus::Err && !proofOwed_)
        proofOwed_ = front.number;
    // An out-of-step line is not taken as a DELE answer. Each DELE answer is kept with its text
    // for TakeDeleteReply; +OK also marks the number and notes whether it came after StopDeleting.
    if (front.verb == TPipelinedCommand::Verb::Dele && status != TReplyStatus::OutOfStep) {
        if (status == TReplyStatus::Ok) {
            marked_.insert(front.number);
            marksAfterStop_ = marksAfterStop_ || stoppedAt_.has_value();
        }
        deleteReplies_.emplace_back(front.number, std::string(Line));
    }
    return status;
}

void TPipelineCore::CapturedAhead(int Number, std::uint64_t Bytes)
{
    ahead_.push_back({Number, Bytes, ListedSize(Number)});
    aheadRead_ += Bytes;
    aheadListed_ += ahead_.back().listed;
    // Once the bytes read ahead exceed twice the listed bytes plus 1 MiB (for example 4 MiB read
    // against 1 MiB listed), WindowCommands from then on sends one command at a time.
    if (SendsMoreThanListed())
        oneAtATime_ = true;
}

void TPipelineCore::TakenAtTurn(int Number)
{
    // Only the oldest captured message can be taken; any other number leaves the counts unchanged.
    if (ahead_.empty() || ahead_.front().number != Number)
        return;
    aheadRead_ -= ahead_.front().bytesRead;
    aheadListed_ -= ahead_.front().listed;
    ahead_.pop_front();
}

void TPipelineCore::DropAhead()
{
    ahead_.clear();
    aheadRead_ = 0;
    aheadListed_ = 0;
}

bool TPipelineCore::SendsMoreThanListed() const
{
    return aheadRead_ > 2 * aheadListed_ + 1024 * 1024;
}

std::vector<int> TPipelineCore::TakeDeletesDue()
{
    std::vector<int> due;
    due.swap(deletesDue_);
    return due;
}

std::optional<std::string> TPipelineCore::TakeDeleteReply(int Number)
{
    const auto found = std::find_if(deleteReplies_.begin(), deleteReplies_.end(),
                                    [Number](const auto& reply) { return reply.first == Number; });
    if (found == deleteReplies_.end())
        return std::nullopt;
    std::string reply = std::move(found->second);
    deleteReplies_.erase(found);
    asked_.erase(Number);
    return reply;
}

bool TPipelineCore::NeedsRset() const
{
    return marksAfterStop_ ||
           std::any_of(marked_.begin(), marked_.end(), [this](int number) { return !confirmed_.contains(number); });
}

void TPipelineCore::StopDeleting(int Number)
{
    if (!stoppedAt_)
        stoppedAt_ = Number;
    // The first stop is kept. Deletes already due are then filtered through MayDelete.
    std::erase_if(deletesDue_, [this](int number) { return !MayDelete(number); });
}

bool TPipelineCore::SizeCollides(int Number) const
{
    const std::uint64_t size = ListedSize(Number);
    if (size == 0)
        return false;
    // Compares only with the neighbouring numbers; an unlisted or 0-byte message never collides.
    return ListedSize(Number - 1) == size || ListedSize(Number + 1) == size;
}

void TPipelineCore::AskAgainFrom(int Number)
{
    // Only ever moves the plan back, and only to a number within the plan.
    if (Number <= planLast_ && planNext_ > Number)
        planNext_ = Number;
}
