/*
 * Turns a captured TMailMessage into Maildir files. DeliveryProducer streams the header lines and
 * then the body lines, each ended by LF, to a sink in blocks. TMailDelivery wraps one TMaildir:
 * Write starts the write into tmp/, and Deliver moves that file into new/ and sets unsynced_. When
 * a record is set, Deliver first waits for the write and lets the record note the tmp/ name on the
 * mailbox's thread. SyncDelivered syncs new/ only when something has moved since the last sync;
 * Open and Close call it before they replace or drop the mailbox. Failures are rethrown with
 * DeliveryFailureText.
 */
#include "pop3/message_delivery.h"

#include "platform/exception.h"
#include "pop3/part_files.h"

#include <cerrno>

#include <string_view>

namespace {

// Marked noreturn so that the catch blocks calling it need no return after it.
[[noreturn]] void FailDelivery(int MessageNumber, const Exception& error, bool Deleting)
{
    throw EFileError(DeliveryFailureText(MessageNumber, error.Message(), Deleting));
}

}  // namespace

mailbox::TMessageProducer DeliveryProducer(const TMailMessage& Message)
{
    return [&Message](const mailbox::TPieceSink& Sink) {
        // Lines are kept as sent, byte-stuffing already undone at capture;
        // they go out in blocks, not a call per line, and a line longer than
        // a block goes as it is rather than copied.
        constexpr std::size_t kBlock = 64 * 1024;
        std::string block;
        block.reserve(kBlock);
        const auto add = [&](std::string_view line) {
            // The block is flushed first when the line plus its LF would overflow it. For example,
            // a block of 65,530 bytes and a 10-byte line give 65,541, which is more than 65,536,
            // so the block is sent first. An empty block is never sent.
            if (block.size() + line.size() + 1 > kBlock && !block.empty()) {
                Sink(block);
                block.clear();
            }
            // A line of 64 KiB or more goes to the sink as a piece of its own. Its LF then starts
            // the next block.
            if (line.size() >= kBlock)
                Sink(line);
            else
                block.append(line);
            block.push_back('\n');
        };
        for (const std::string& line : Message.Header)
            add(line);
        for (const std::string_view line : Message.RawLines)
            add(line);
        if (!block.empty())
            Sink(block);
    };
}

std::string DeliveryText(const TMailMessage& Message)
{
    std::string text;
    // Collects every piece into one string in the order the producer gives them.
    DeliveryProducer(Message)([&text](std::string_view piece) { text.append(piece); });
    return text;
}

std::string DeliveryFailureText(int MessageNumber, const std::string& Reason, bool Deleting)
{
    const std::string number = std::to_string(MessageNumber);
    if (Deleting)
        return "Cannot save a copy of message " + number + ", so it was not deleted: " + Reason;
    return "Cannot save message " + number + " in the mailbox: " + Reason;
}

void TMailDelivery::Open(const std::string& Root)
{
    SyncDelivered();  // what went into the one before stays durable
    maildir_ = std::make_unique<mailbox::TMaildir>(Root);
    maildir_->SetWait(wait_);
}

void TMailDelivery::Close()
{
    SyncDelivered();
    maildir_.reset();
}

void TMailDelivery::SetWait(mailbox::TFdWait Wait)
{
    wait_ = std::move(Wait);
    if (maildir_)
        maildir_->SetWait(wait_);
}

const std::string& TMailDelivery::Root() const
{
    // A static empty string gives the function something to return a reference to while no mailbox
    // is open.
    static const std::string none;
    return maildir_ ? maildir_->Root() : none;
}

mailbox::TTmpMessage TMailDelivery::Write(int MessageNumber, const TMailMessage& Message, bool Deleting)
{
    if (!maildir_)
        throw EFileError(DeliveryFailureText(MessageNumber, "no mailbox to deliver into", Deleting));
    return maildir_->WriteTmp(DeliveryProducer(Message));
}

void TMailDelivery::AwaitWritten(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting)
{
    try {
        maildir_->AwaitWritten(Written);
    } catch (const Exception& error) {
        FailDelivery(MessageNumber, error, Deleting);
    }
}

bool TMailDelivery::SyncWritten()
{
    try {
        maildir_->SyncTmp();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::optional<std::string> TMailDelivery::StoredAs(int MessageNumber) const
{
    if (!record_ || !maildir_)
        return std::nullopt;
    return record_->StoredAs(MessageNumber);
}

std::string TMailDelivery::Deliver(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting)
{
    try {
        if (record_) {
            // The record knows of the copy before new/ holds it, so that a
            // kill at any instant leaves no copy it does not know.
            maildir_->AwaitWritten(Written);
            maildir_->RunBeside(
                [this, MessageNumber, name = Written.Name()] { record_->BeforeMove(MessageNumber, name); });
        }
        std::string id = maildir_->MoveIntoNew(Written);
        // Set only after a successful move, so SyncDelivered syncs new/ only when a move has
        // actually happened.
        unsynced_ = true;
        return id;
    } catch (const Exception& error) {
        FailDelivery(MessageNumber, error, Deleting);
    }
}

std::string TMailDelivery::DeliverDurably(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting)
{
    std::string id = Deliver(MessageNumber, Written, Deleting);
    try {
        SyncDelivered();
    } catch (const Exception& error) {
        FailDelivery(MessageNumber, error, Deleting);
    }
    return id;
}

std::string TMailDelivery::DeliverNow(int MessageNumber, const TMailMessage& Message, bool Deleting)
{
    mailbox::TTmpMessage written = Write(MessageNumber, Message, Deleting);
    return DeliverDurably(MessageNumber, written, Deleting);
}

void TMailDelivery::SyncDelivered()
{
    // Returns without a sync when nothing has moved since the last sync, or when there is no
    // mailbox.
    if (!unsynced_ || !maildir_)
        return;
    maildir_->SyncNew();
    unsynced_ = false;
}

bool TMailDelivery::SyncBeside(const std::function<bool()>& Sync)
{
    if (!maildir_)
        return Sync();
    bool synced = false;
    int error = 0;  // errno is the syncing thread's own
    maildir_->RunBeside([&] {
        synced = Sync();
        error = errno;
    });
    // The errno captured on the mailbox's thread is copied into this thread's errno, so the caller
    // sees the failing sync's error.
    errno = error;
    return synced;
}

bool TMailDelivery::SyncFolderBeside(const std::string& Dir)
{
    return SyncBeside([&Dir] { return SyncDirectory(Dir); });
}
