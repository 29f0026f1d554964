// Deleting without waiting a round trip per message. DELE n may leave only
// once message n's copy is synced, and RetrieveMessage(n) must report DELE
// n's reply. So while DELE n's reply is on its way, the responses queued
// before it are captured: each next message gets its copy written and synced
// under a scratch name, and its DELE is sent. At its turn the copy is renamed
// into place and its reply is usually there already. Its events are raised
// at its turn, in order, as without read-ahead.
//
// A message whose DELE went ahead but which then fails at its turn (a part
// file that cannot be written) must stay on the server: before QUIT, RSET
// unmarks everything and only the messages retrieved at their turn are
// marked again.

#include "platform/exception.h"
#include "pop3/message_capture.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"

#include <algorithm>
#include <utility>

namespace {

// Copies written ahead whose DELEs go out together after one directory sync;
// sooner when what is buffered runs low, since a read may then wait.
constexpr std::size_t kDeletesPerSync = 32;
constexpr std::size_t kLowBuffer = 64 * 1024;

// The client's part state, kept aside while another message is captured.
struct TPartState {
    std::string transferEncoding;
    std::string partFileName;
    int partMode = 0;
    int lineCursor = 0;
    THeaderScanEnd scanEnd = THeaderScanEnd::EmptyLine;
};

TPartState SavePartState(TPop3Client& client)
{
    return {client.TransferEncoding, client.PartFileName, client.PartMode, LineCursor, HeaderScanEnd};
}

void RestorePartState(TPop3Client& client, TPartState& state)
{
    client.TransferEncoding = std::move(state.transferEncoding);
    client.PartFileName = std::move(state.partFileName);
    client.PartMode = state.partMode;
    LineCursor = state.lineCursor;
    HeaderScanEnd = state.scanEnd;
}

}  // namespace

void TPop3Client::NoteDeleteReply(int MessageNumber, std::string Reply)
{
    if (!DeleteRefused(Reply))
        serverMarked_.insert(MessageNumber);
    deleteReplies_[MessageNumber] = std::move(Reply);
}

std::optional<TCapturedMessage> TPop3Client::TakeCaptured(int MessageNumber)
{
    ForgetQueueIfClosed();
    if (ahead_.empty())
        return std::nullopt;
    if (ahead_.front().number != MessageNumber) {
        // The run left its plan: what was captured is dropped. DELEs sent
        // for it are undone before QUIT.
        ahead_.clear();
        aheadBytes_ = 0;
        aheadListed_ = 0;
        return std::nullopt;
    }
    TCapturedMessage captured = std::move(ahead_.front());
    ahead_.pop_front();
    aheadListed_ -= std::min(aheadListed_, ListedSize(MessageNumber));
    if (ahead_.empty())
        aheadBytes_ = 0;
    if (captured.copy)
        copiesToSync_ = true;  // renamed into place at its turn
    // Its room in the window is free: the server is kept busy while the
    // messages captured before are processed. A connection lost here shows
    // at the next message that needs it, not at this one.
    try {
        FillWindow();
    } catch (const Exception&) {
    }
    return captured;
}

void TPop3Client::CaptureAhead()
{
    TCapturedMessage captured;
    captured.number = queue_.front().number;
    ReadLn(captured.reply);  // untrusted server text
    if (captured.reply.empty()) {
        ForgetSession();
        return;
    }
    queue_.pop_front();
    if (IsOkReply(captured.reply)) {
        // The message of the current turn steps aside while this one is read.
        TPartState current = SavePartState(*this);
        std::swap(*mailMessage_, captured.message);
        try {
            ResetPartState(*this);
            ClearMessage(*this);
            captured.overLimit = CaptureResponse(*this, captured.number);
        } catch (const EDeletedDuringWait&) {
            throw;  // this client is gone: touch nothing
        } catch (...) {
            std::swap(*mailMessage_, captured.message);
            RestorePartState(*this, current);
            throw;
        }
        std::swap(*mailMessage_, captured.message);
        captured.transferEncoding = std::exchange(TransferEncoding, {});
        captured.partFileName = std::exchange(PartFileName, {});
        captured.partMode = PartMode;
        RestorePartState(*this, current);

        aheadBytes_ += captured.message.RawLines.TextBytes() + 2U * captured.message.RawLines.Count();
        if (!captured.overLimit && DeleteOnRead) {
            try {
                captured.copy = WriteMessageCopy(AttachFilePath(), captured.number, captured.message);
                deletesDue_.push_back(captured.number);
            } catch (const Exception&) {
                // No copy ahead: at its turn it is tried again, the DELE after it.
            }
        }
    }
    aheadListed_ += ListedSize(captured.number);
    ahead_.push_back(std::move(captured));
    // The server sends more than it said: the dialogue cannot be trusted to
    // stay in step. No QUIT, so nothing is deleted.
    if (aheadBytes_ > 2 * aheadListed_ + 1024 * 1024) {
        Abort();
        throw Exception("The server sent more than its message sizes, so the connection was closed");
    }
}

void TPop3Client::SendDeletesDue()
{
    if (deletesDue_.empty())
        return;
    std::vector<int> numbers;
    numbers.swap(deletesDue_);
    // One sync makes the scratch names of the whole group durable.
    if (!SyncDirectory(AttachFilePath())) {
        // Not durable, so no DELE: at their turn, copy and DELE one by one.
        for (TCapturedMessage& captured : ahead_)
            if (std::find(numbers.begin(), numbers.end(), captured.number) != numbers.end())
                captured.copy.reset();
        return;
    }
    std::vector<std::string> commands;
    for (const int number : numbers)
        commands.push_back("DELE " + std::to_string(number));
    SendCommands(commands);
    for (const int number : numbers) {
        queue_.push_back({false, number});
        deleteAsked_.insert(number);
    }
}

std::string TPop3Client::DeleteMessage(int MessageNumber)
{
    ForgetQueueIfClosed();
    if (!deleteAsked_.contains(MessageNumber)) {
        SendCommands({"DELE " + std::to_string(MessageNumber)});
        queue_.push_back({false, MessageNumber});
        deleteAsked_.insert(MessageNumber);
    }
    for (;;) {
        if (const auto found = deleteReplies_.find(MessageNumber); found != deleteReplies_.end()) {
            std::string reply = std::move(found->second);
            deleteReplies_.erase(found);
            deleteAsked_.erase(MessageNumber);
            StatusMessage(1, reply);
            return reply;
        }
        if (!Connected() || queue_.empty()) {
            ForgetSession();
            return std::string();
        }
        if (!deletesDue_.empty() &&
            (!queue_.front().retr || deletesDue_.size() >= kDeletesPerSync || BufferedData().size() < kLowBuffer))
            SendDeletesDue();
        if (queue_.front().retr) {
            CaptureAhead();
            // Copies synced one after another may take a while on a disk:
            // the window keeps turning (and may Abort meanwhile).
            Breathe();
            if (Connected())
                FillWindow();
        } else {
            DiscardFront();  // a DELE reply: kept for its message's turn
        }
    }
}

void TPop3Client::ReconcileDeletions()
{
    DrainQueue();
    const bool stray = std::any_of(serverMarked_.begin(), serverMarked_.end(),
                                   [this](int number) { return !confirmed_.contains(number); });
    if (copiesToSync_ && SyncDirectory(AttachFilePath()))
        copiesToSync_ = false;
    if (!stray || !Connected())
        return;
    // A message marked ahead failed at its turn: it must stay.
    const auto giveUp = [this] {
        Abort();  // no QUIT: nothing at all is deleted, nothing is lost
        throw Exception("The server could not keep a message whose retrieval failed, so the connection was "
                        "closed without deleting anything");
    };
    std::string reply;
    Transaction("RSET", reply);  // untrusted server text
    if (!IsOkReply(reply))
        giveUp();
    serverMarked_.clear();
    for (const int number : confirmed_) {
        Transaction("DELE " + std::to_string(number), reply);
        if (DeleteRefused(reply))
            giveUp();
        serverMarked_.insert(number);
    }
}
