// Deleting without waiting a round trip per message. DELE n may leave only
// once message n's delivery and its part files are on disk, and
// RetrieveMessage(n) must report DELE n's reply. So while DELE n's reply is on
// its way, the responses queued before it are captured: each next message's
// body is dispatched (its part files written and synced), its delivery
// written and synced in the mailbox's tmp/ while the next one is read, and
// its DELE sent once that write has ended and tmp/ is synced. At its turn the
// events its dispatch raised are raised, in order, as without read-ahead, the
// delivery is moved into new/, and its DELE reply is usually there already.
// new/ is synced before QUIT.
//
// A message whose DELE went ahead but which then fails at its turn (a
// handler that fails, a copy that cannot be renamed) must stay on the server:
// before QUIT, RSET unmarks everything and only the messages retrieved at
// their turn are marked again.

#include "platform/exception.h"
#include "pop3/attachment_names.h"
#include "pop3/message_capture.h"
#include "pop3/read_ahead.h"
#include "pop3/part_files.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "pop3/top_header.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace {

// Copies written ahead whose DELEs go out together after one directory sync;
// sooner when what is buffered runs low, since a read may then wait.
constexpr std::size_t kDeletesPerSync = 32;
constexpr std::size_t kLowBuffer = 64 * 1024;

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

TPartState TakePartState(TPop3Client& Client)
{
    return {std::exchange(Client.TransferEncoding, {}), std::exchange(Client.PartFileName, {}), Client.PartMode,
            LineCursor, Client.BytesRecvd};
}

void PutPartState(TPop3Client& Client, TPartState State)
{
    Client.TransferEncoding = std::move(State.transferEncoding);
    Client.PartFileName = std::move(State.partFileName);
    Client.PartMode = State.partMode;
    LineCursor = State.lineCursor;
    Client.BytesRecvd = State.bytesRecvd;
}

void TFilesAhead::RemoveFrom(std::size_t First)
{
    for (std::size_t i = First; i < paths_.size(); ++i)
        ::unlink(paths_[i].c_str());  // one renamed away is simply not there
    paths_.resize(std::min(First, paths_.size()));
}

void TFilesAhead::RemoveFromPath(const std::string& Path)
{
    const auto found = std::find(paths_.begin(), paths_.end(), Path);
    RemoveFrom(static_cast<std::size_t>(found - paths_.begin()));
    Keep();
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
    if (ahead_.front()->number != MessageNumber) {
        // The run left its plan: what was captured is dropped. DELEs sent
        // for it are undone before QUIT.
        ahead_.clear();
        core_.DropAhead();
        return std::nullopt;
    }
    const std::shared_ptr<TCapturedMessage> held = std::move(ahead_.front());
    ahead_.pop_front();
    core_.TakenAtTurn(MessageNumber);
    AwaitWrittenAhead(*held);  // the write reads the message where it is
    TCapturedMessage captured = std::move(*held);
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
    captured.number = core_.Front()->number;
    const TReplyStatus status = ReadReply(captured.reply);
    if (captured.reply.empty())
        return;  // hung up: the turn that waits says so
    if (status == TReplyStatus::Ok) {
        // The message of the current turn steps aside while this one is read.
        TPartState current = TakePartState(*this);
        std::swap(*mailMessage_, captured.message);
        TCaptureResult result;
        try {
            ResetPartState(*this);
            ClearMessage(*this);
            BytesRecvd = 0;
            result = CaptureResponse(*this, ExpectedSize(captured.number, captured.reply));
            CheckCaptureInStep(captured.number, captured.reply, result);
            captured.captureFailure = CaptureFailure(captured.number, captured.reply, result);
            // One stored by an earlier run gets no copy and no files.
            if (!captured.captureFailure && DeleteOnRead && !delivery_.StoredAs(captured.number))
                DispatchAhead(captured);
        } catch (const EDeletedDuringWait&) {
            throw;  // this client is gone: touch nothing
        } catch (...) {
            std::swap(*mailMessage_, captured.message);
            PutPartState(*this, std::move(current));
            throw;
        }
        std::swap(*mailMessage_, captured.message);
        captured.part = TakePartState(*this);
        captured.part.lineCursor = 0;
        PutPartState(*this, std::move(current));
        core_.CapturedAhead(captured.number, result.bytes);
        const bool copyAhead = captured.dispatched && !captured.failure;
        ahead_.push_back(std::make_shared<TCapturedMessage>(std::move(captured)));
        if (copyAhead)
            WriteAhead(*ahead_.back());
        return;
    }
    const int refused = captured.number;
    core_.CapturedAhead(refused, 0);
    ahead_.push_back(std::make_shared<TCapturedMessage>(std::move(captured)));
    // Proven a refusal of this message, not a reply shifted from another
    // command, before anything after it is read.
    ProveInStepIfOwed();
    core_.AskAgainFrom(refused + 1);
}

void TPop3Client::WriteAhead(TCapturedMessage& Captured)
{
    // Begun where the message stays until its turn, since the write reads it
    // in place; awaited before its DELE goes (SendDeletesDue) or the message
    // is taken at its turn, while the next ones are read meanwhile.
    try {
        Captured.delivery = delivery_.Write(Captured.number, Captured.message, true);
        core_.CopyWrittenAhead(Captured.number);
    } catch (const Exception&) {
        // No copy ahead: at its turn it is tried again, the DELE after it.
    }
}

bool TPop3Client::AwaitWrittenAhead(TCapturedMessage& Captured)
{
    // The caller holds Captured through the wait, which turns the event loop.
    if (!Captured.delivery.Pending())
        return false;
    try {
        delivery_.AwaitWritten(Captured.number, Captured.delivery, true);
        return true;
    } catch (const Exception&) {
        return false;  // nothing left in tmp/: at its turn it is written again, the DELE after it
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
            RenameAsHandlerSays(AttachFilePath(), event.text, name);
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
    std::vector<int> due = core_.TakeDeletesDue();
    // A message of a neighbour's size goes at its turn, once its header was
    // compared with its copy's.
    std::erase_if(due, [this](int number) { return core_.SizeCollides(number); });
    // A DELE goes only for a message still waiting for its turn whose copy
    // was written whole. The waits turn the event loop, where an Abort drops
    // what was captured: the messages waited for are held here meanwhile.
    std::vector<std::shared_ptr<TCapturedMessage>> waiting;
    for (const std::shared_ptr<TCapturedMessage>& captured : ahead_)
        if (std::find(due.begin(), due.end(), captured->number) != due.end())
            waiting.push_back(captured);
    std::vector<int> numbers;
    for (const std::shared_ptr<TCapturedMessage>& captured : waiting)
        if (AwaitWrittenAhead(*captured))
            numbers.push_back(captured->number);
    if (numbers.empty() || !Connected())
        return;
    // One sync of tmp/ makes the deliveries of the whole group durable, one
    // of the attachment folder their part files' names.
    if (!delivery_.SyncWritten() || !delivery_.SyncFolderBeside(AttachFilePath())) {
        // Not durable, so no DELE: at their turn, deliver and DELE one by one.
        for (const std::shared_ptr<TCapturedMessage>& captured : waiting)
            if (std::find(numbers.begin(), numbers.end(), captured->number) != numbers.end())
                captured->delivery = {};
        return;
    }
    Breathe();  // a directory sync on a disk may take a while
    if (!Connected())
        return;
    std::vector<TPipelinedCommand> commands;
    for (const int number : numbers)
        commands.push_back({TPipelinedCommand::Verb::Dele, number});
    Send(commands);
}

void TPop3Client::CheckSameMessage(int MessageNumber)
{
    // Nothing else owed, so that TOP's reply cannot be another's: what was
    // asked for ahead is captured for its turn.
    while (Connected() && core_.Waiting()) {
        if (core_.Front()->verb == TPipelinedCommand::Verb::Retr)
            CaptureAhead();
        else
            DiscardFront();
    }
    if (!Connected())
        return;  // DELE finds the connection gone and says so
    std::string reply;
    const std::string command = "TOP " + std::to_string(MessageNumber) + " 0";
    Transaction(command, reply);  // untrusted server text
    const TReplyStatus status = ReplyStatus(reply);
    if (status == TReplyStatus::OutOfStep)
        OutOfStep();
    if (status == TReplyStatus::Err)
        throw Exception(NotCheckedText(MessageNumber));
    const std::vector<std::string> top = ReadTopLines(*this).lines;
    // The copy's header, without the blank line that ends it.
    std::vector<std::string> copy;
    for (const std::string& line : MailMessage().Header) {
        if (line.empty() || copy.size() == kMaxTopHeaderLines)
            break;
        copy.push_back(line);
    }
    if (copy != top)
        OutOfStep();
}

std::string TPop3Client::DeleteMessage(int MessageNumber)
{
    ForgetQueueIfClosed();
    if (!core_.DeleteAsked(MessageNumber))
        Send({{TPipelinedCommand::Verb::Dele, MessageNumber}});
    for (;;) {
        if (std::optional<std::string> reply = core_.TakeDeleteReply(MessageNumber)) {
            StatusMessage(1, *reply);
            return *std::move(reply);
        }
        if (!Connected() || !core_.Waiting()) {
            ForgetSession();
            return std::string();
        }
        const bool retrNext = core_.Front()->verb == TPipelinedCommand::Verb::Retr;
        if (core_.DeletesDue() > 0 &&
            (!retrNext || core_.DeletesDue() >= kDeletesPerSync || BufferedData().size() < kLowBuffer))
            SendDeletesDue();
        if (retrNext) {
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
    // A delivery that is not durable must not lose its message: no QUIT.
    if (delivery_.Unsynced()) {
        try {
            delivery_.SyncDelivered();
        } catch (const Exception&) {
            Abort();
            throw Exception(kCopiesNotDurableText);
        }
    }
    if (!core_.NeedsRset() || !Connected())
        return;
    // A message marked ahead failed at its turn: it must stay.
    const auto giveUp = [this] {
        Abort();  // no QUIT: nothing at all is deleted, nothing is lost
        throw Exception("The server could not keep a message whose retrieval failed, so the connection was "
                        "closed without deleting anything");
    };
    std::string reply;
    Transaction("RSET", reply);  // untrusted server text
    if (ReplyStatus(reply) != TReplyStatus::Ok)
        giveUp();
    core_.ClearMarks();
    for (const int number : core_.Confirmed()) {
        Transaction("DELE " + std::to_string(number), reply);
        if (ReplyStatus(reply) != TReplyStatus::Ok)
            giveUp();
        core_.Remarked(number);
    }
}
