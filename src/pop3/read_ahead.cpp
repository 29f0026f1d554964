// Deleting without waiting a round trip per message. DELE n may leave only
// once message n's copy and its part files are on disk, and
// RetrieveMessage(n) must report DELE n's reply. So while DELE n's reply is on
// its way, the responses queued before it are captured: each next message's
// body is dispatched (its part files written and synced), its copy written
// and synced under a scratch name, and its DELE sent. At its turn the events
// its dispatch raised are raised, in order, as without read-ahead, the copy is
// renamed into place, and its DELE reply is usually there already.
//
// A message whose DELE went ahead but which then fails at its turn (a
// handler that fails, a copy that cannot be renamed) must stay on the server:
// before QUIT, RSET unmarks everything and only the messages retrieved at
// their turn are marked again.

#include "platform/exception.h"
#include "pop3/attachment_names.h"
#include "pop3/message_capture.h"
#include "pop3/part_files.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"

#include <algorithm>
#include <cerrno>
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
    int bytesRecvd = 0;
    THeaderScanEnd scanEnd = THeaderScanEnd::EmptyLine;
};

TPartState SavePartState(TPop3Client& client)
{
    return {client.TransferEncoding, client.PartFileName, client.PartMode, LineCursor, client.BytesRecvd,
            HeaderScanEnd};
}

void RestorePartState(TPop3Client& client, TPartState& state)
{
    client.TransferEncoding = std::move(state.transferEncoding);
    client.PartFileName = std::move(state.partFileName);
    client.PartMode = state.partMode;
    LineCursor = state.lineCursor;
    client.BytesRecvd = state.bytesRecvd;
    HeaderScanEnd = state.scanEnd;
}

// While a body is dispatched ahead of its turn, what it raises is kept for
// the turn; the handlers are back however the dispatch ends.
class TEventRecorder {
public:
    TEventRecorder(TPop3Client& client, std::vector<TDeferredEvent>& events)
        : client_(client),
          status_(std::exchange(client.OnStatus,
                                [&events](TComponent*, const std::string& text) {
                                    events.push_back({TDeferredEvent::Kind::Status, text});
                                })),
          packet_(std::exchange(client.OnPacketRecvd,
                                [&events](TComponent*) {
                                    if (events.empty() || events.back().kind != TDeferredEvent::Kind::Packets)
                                        events.push_back({TDeferredEvent::Kind::Packets, {}});
                                    ++events.back().count;  // one a line
                                })),
          decodeStart_(std::exchange(client.OnDecodeStart, [&events](std::string& name) {
              events.push_back({TDeferredEvent::Kind::DecodeStart, name});
          }))
    {
    }
    ~TEventRecorder()
    {
        if (released_)
            return;
        client_.OnStatus = std::move(status_);
        client_.OnPacketRecvd = std::move(packet_);
        client_.OnDecodeStart = std::move(decodeStart_);
    }
    // The client is gone: nothing of it may be touched.
    void Release() { released_ = true; }
    TEventRecorder(const TEventRecorder&) = delete;
    TEventRecorder& operator=(const TEventRecorder&) = delete;

private:
    TPop3Client& client_;
    TOnStatus status_;
    TNotifyEvent packet_;
    TVarFileNameEvent decodeStart_;
    bool released_ = false;
};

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
    // Turns of messages read ahead never wait for the server: the window
    // must still get its turns between them.
    Breathe();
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
    aheadBytes_ -= std::min(aheadBytes_, captured.bytesRead);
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

void TPop3Client::RecycleMessage(TMailMessage Message)
{
    constexpr std::size_t kSpareMessages = 4;
    if (spareMessages_.size() >= kSpareMessages)
        return;
    Message.Body.Clear();  // first: it may share the captured lines' buffer
    Message.RawLines.Clear();
    spareMessages_.push_back(std::move(Message));
}

void TPop3Client::CaptureAhead()
{
    TCapturedMessage captured;
    if (!spareMessages_.empty()) {
        captured.message = std::move(spareMessages_.back());
        spareMessages_.pop_back();
    }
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
            BytesRecvd = 0;
            captured.overLimit = CaptureResponse(*this, captured.number);
            if (!captured.overLimit && DeleteOnRead)
                DispatchAhead(captured);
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
        captured.bytesRecvd = BytesRecvd;
        RestorePartState(*this, current);

        captured.bytesRead = captured.message.RawLines.TextBytes() + 2U * captured.message.RawLines.Count();
        aheadBytes_ += captured.bytesRead;
        if (captured.dispatched && !captured.failure) {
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

void TPop3Client::DispatchAhead(TCapturedMessage& Captured)
{
    TEventRecorder recorder(*this, Captured.events);
    filesAhead_ = &Captured.files;
    try {
        DispatchBody(*this);
    } catch (const EDeletedDuringWait&) {
        recorder.Release();
        throw;
    } catch (...) {
        // Raised at its turn, after the events before it; no copy, no DELE.
        Captured.failure = std::current_exception();
    }
    filesAhead_ = nullptr;
    Captured.dispatched = true;
}

void TPop3Client::RaiseDeferred(TCapturedMessage& Captured)
{
    TMailMessage& message = MailMessage();
    for (const TDeferredEvent& event : Captured.events) {
        switch (event.kind) {
        case TDeferredEvent::Kind::Status:
            StatusMessage(0, event.text);
            break;
        case TDeferredEvent::Kind::Packets:
            for (std::size_t line = 0; line < event.count; ++line)
                Raise(OnPacketRecvd, this);
            break;
        case TDeferredEvent::Kind::DecodeStart: {
            std::string name = event.text;
            try {
                Raise(OnDecodeStart, name);
            } catch (...) {
                // One at a time, the part would not have been named, nor the
                // later parts made.
                Captured.files.RemoveFromPath(AttachFilePath() + event.text);
                throw;
            }
            if (name == event.text)
                break;
            // The handler names the file otherwise: it is renamed, and the
            // message says the name it now has.
            name = SafeAttachmentName(name);
            const std::string& dir = AttachFilePath();
            if (!RenameNoReplace(dir + event.text, dir + name))
                throw EFileError(FileErrorText("Cannot create file", dir + name, errno));
            const std::string said = "\r\nFile \"" + event.text + "\" extracted";
            TLineBuffer body;
            for (const std::string_view line : message.Body)
                body.Add(line == said ? "\r\nFile \"" + name + "\" extracted" : std::string(line));
            message.Body = body;
            TExStringList attachments;
            for (const std::string& attachment : message.Attachments)
                attachments.Add(attachment == event.text ? name : attachment);
            message.Attachments = attachments;
            break;
        }
        }
    }
    Captured.files.Keep();
    if (Captured.failure)
        std::rethrow_exception(Captured.failure);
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
    Breathe();  // a directory sync on a disk may take a while
    if (!Connected())
        return;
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
