#include "pop3/message_delivery.h"

#include "platform/exception.h"

namespace {

[[noreturn]] void FailDelivery(int MessageNumber, const Exception& error, bool Deleting)
{
    throw EFileError(DeliveryFailureText(MessageNumber, error.Message(), Deleting));
}

}  // namespace

void ProduceDeliveryText(const TMailMessage& Message, const mailbox::TPieceSink& Sink)
{
    // Lines are kept as sent, byte-stuffing already undone at capture.
    for (const std::string& line : Message.Header) {
        Sink(line);
        Sink("\n");
    }
    for (const std::string_view line : Message.RawLines) {
        Sink(line);
        Sink("\n");
    }
}

std::string DeliveryText(const TMailMessage& Message)
{
    std::string text;
    ProduceDeliveryText(Message, [&text](std::string_view piece) { text.append(piece); });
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
}

void TMailDelivery::Close()
{
    SyncDelivered();
    maildir_.reset();
}

const std::string& TMailDelivery::Root() const
{
    static const std::string none;
    return maildir_ ? maildir_->Root() : none;
}

mailbox::TTmpMessage TMailDelivery::Write(int MessageNumber, const TMailMessage& Message, bool Deleting) const
{
    if (!maildir_)
        throw EFileError(DeliveryFailureText(MessageNumber, "no mailbox to deliver into", Deleting));
    try {
        return maildir_->WriteTmp(
            [&Message](const mailbox::TPieceSink& sink) { ProduceDeliveryText(Message, sink); });
    } catch (const Exception& error) {
        FailDelivery(MessageNumber, error, Deleting);
    }
}

bool TMailDelivery::SyncWritten() const
{
    try {
        maildir_->SyncTmp();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::string TMailDelivery::Deliver(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting)
{
    try {
        std::string id = maildir_->MoveIntoNew(Written);
        unsynced_ = true;
        return id;
    } catch (const Exception& error) {
        FailDelivery(MessageNumber, error, Deleting);
    }
}

std::string TMailDelivery::DeliverNow(int MessageNumber, const TMailMessage& Message, bool Deleting)
{
    mailbox::TTmpMessage written = Write(MessageNumber, Message, Deleting);
    std::string id = Deliver(MessageNumber, written, Deleting);
    try {
        SyncDelivered();
    } catch (const Exception& error) {
        FailDelivery(MessageNumber, error, Deleting);
    }
    return id;
}

void TMailDelivery::SyncDelivered()
{
    if (!unsynced_ || !maildir_)
        return;
    maildir_->SyncNew();
    unsynced_ = false;
}
