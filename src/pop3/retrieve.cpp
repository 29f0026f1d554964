// RetrieveMessage: RETR, the header scan, the body capture, the dispatch of
// the body, and DELE.

#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/message_capture.h"
#include "pop3/part_files.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "pop3/text_lines.h"

#include <cerrno>
#include <exception>
#include <optional>

// One message's turn, with the client's reply queue and read-ahead.
class TRetrieval {
public:
    static void Retrieve(TPop3Client& client, int MessageNumber)
    {
        ResetPartState(client);
        client.MailMessage().DeliveredId.clear();  // a failure below must not show the last one's
        mailbox::TTmpMessage writtenAhead;
        bool dispatched = false;  // ahead of its turn, its events raised now
        TakeResponse(client, MessageNumber, writtenAhead, dispatched);
        client.MailMessage().DeliveredId.clear();
        if (const std::optional<std::string> stored = client.delivery_.StoredAs(MessageNumber)) {
            // Its copy and part files were made by an earlier run.
            client.MailMessage().DeliveredId = *stored;
            if (client.DeleteOnRead) {
                if (!client.core_.MayDelete(MessageNumber) && !client.core_.DeleteAsked(MessageNumber))
                    throw Exception(DeletingStoppedText(MessageNumber));
                ConfirmDelete(client, MessageNumber);
            }
            client.StatusMessage(1, "Message Retrieved");
            return;
        }
        // The copy is written while the body is dispatched.
        mailbox::TTmpMessage written;
        if (!writtenAhead.Pending() && client.delivery_.IsOpen())
            written = client.delivery_.Write(MessageNumber, client.MailMessage(), client.DeleteOnRead);
        if (!dispatched)
            DispatchBody(client);
        if (client.DeleteOnRead)
            DeleteOnServer(client, MessageNumber, writtenAhead, written);
        else if (client.delivery_.IsOpen())  // new/ is synced once for the run: the message stays on the server
            client.MailMessage().DeliveredId = client.delivery_.Deliver(MessageNumber, written, false);
        client.StatusMessage(1, "Message Retrieved");
    }

    // DELE n of the message retrieved now. One of a neighbour's size is
    // first told apart by its header, so that a reply read for the neighbour
    // cannot pass for it.
    static void ConfirmDelete(TPop3Client& client, int MessageNumber)
    {
        TPipelineCore& core = client.core_;
        if (!core.DeleteAsked(MessageNumber) && core.SizeCollides(MessageNumber)) {
            client.CheckSameMessage(MessageNumber);
            if (!core.MayDelete(MessageNumber))  // a refusal among the replies read meanwhile
                throw Exception(DeletingStoppedText(MessageNumber));
        }
        SendDelete(client, MessageNumber);
    }

    // DELE n, and its reply taken at its turn: only +OK marks it (anything
    // else is a refusal, or no reply at all).
    static void SendDelete(TPop3Client& client, int MessageNumber)
    {
        const std::string reply = client.DeleteMessage(MessageNumber);  // untrusted server text
        if (ReplyStatus(reply) != TReplyStatus::Ok)
            RaiseReply(reply);
        client.core_.Confirm(MessageNumber);
    }

private:
    // Delivery, then DELE. One written ahead, whose DELE is already on its
    // way, is moved into new/ (synced before QUIT); otherwise it is made
    // durable now and DELE sent after it.
    static void DeleteOnServer(TPop3Client& client, int MessageNumber, mailbox::TTmpMessage& writtenAhead,
                               mailbox::TTmpMessage& written)
    {
        // No message may be lost: the delivery must be whole and durable before DELE.
        TMailDelivery& delivery = client.delivery_;
        TPipelineCore& core = client.core_;
        if (!core.MayDelete(MessageNumber) && !core.DeleteAsked(MessageNumber)) {
            // Kept on the server: the copy is synced with the others before QUIT.
            if (writtenAhead.Pending())
                written = std::move(writtenAhead);
            else if (!written.Pending())
                written = delivery.Write(MessageNumber, client.MailMessage(), false);
            client.MailMessage().DeliveredId = delivery.Deliver(MessageNumber, written, false);
            throw Exception(DeletingStoppedText(MessageNumber));
        }
        if (writtenAhead.Pending() && core.DeleteAsked(MessageNumber)) {
            client.MailMessage().DeliveredId = delivery.Deliver(MessageNumber, writtenAhead, true);
        } else {
            if (writtenAhead.Pending())
                written = std::move(writtenAhead);  // its DELE waited for this turn
            else if (!written.Pending())
                written = delivery.Write(MessageNumber, client.MailMessage(), true);
            client.MailMessage().DeliveredId = delivery.DeliverDurably(MessageNumber, written, true);
            const std::string& dir = client.AttachFilePath();
            if (!client.MailMessage().Attachments.Empty() && !delivery.SyncFolderBeside(dir))
                throw EFileError(DeliveryFailureText(
                    MessageNumber, FileErrorText("Cannot write directory", dir.empty() ? "." : dir, errno), true));
        }
        ConfirmDelete(client, MessageNumber);
    }

    // Message n's response: captured ahead of its turn, or read now. Raises
    // what the capture found against keeping it.
    static void TakeResponse(TPop3Client& client, int MessageNumber, mailbox::TTmpMessage& writtenAhead,
                             bool& dispatched)
    {
        if (std::optional<TCapturedMessage> ahead = client.TakeCaptured(MessageNumber)) {
            client.StatusMessage(1, ahead->reply);
            if (ReplyStatus(ahead->reply) != TReplyStatus::Ok)
                RaiseReply(ahead->reply);
            std::swap(client.MailMessage(), ahead->message);
            client.RecycleMessage(std::move(ahead->message));  // its room serves a later capture
            PutPartState(client, std::move(ahead->part));
            if (ahead->captureFailure)
                std::rethrow_exception(ahead->captureFailure);
            writtenAhead = std::move(ahead->delivery);
            if (ahead->dispatched) {
                dispatched = true;
                client.RaiseDeferred(*ahead);
            }
            return;
        }
        const std::string reply = client.StartRetrieval(MessageNumber);  // untrusted server text
        if (ReplyStatus(reply) != TReplyStatus::Ok) {
            if (!reply.empty()) {
                // Proven a refusal of this message, not a reply shifted from
                // another command, before anything else is read.
                client.ProveInStepIfOwed();
                client.core_.AskAgainFrom(MessageNumber + 1);
            }
            RaiseReply(reply);
        }
        ClearMessage(client);
        client.BytesRecvd = 0;
        const TCaptureResult result = CaptureResponse(client, client.ExpectedSize(MessageNumber, reply));
        client.CheckCaptureInStep(MessageNumber, reply, result);
        if (const std::exception_ptr failure = client.CaptureFailure(MessageNumber, reply, result))
            std::rethrow_exception(failure);
    }
};

void TPop3Client::DeleteDelivered(int MessageNumber)
{
    if (busy_)
        return;  // nested call from a handler: do nothing
    busy_ = true;
    try {
        CheckConnection();
        if (!core_.MayDelete(MessageNumber))
            throw Exception(DeletingStoppedText(MessageNumber));
        TRetrieval::SendDelete(*this, MessageNumber);
    } catch (const EDeletedDuringWait&) {
        throw;  // this client is gone: touch nothing
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
}

void TPop3Client::RetrieveMessage(int MessageNumber)
{
    if (busy_)
        return;  // nested call from a handler: do nothing
    busy_ = true;
    try {
        CheckConnection();
        Raise(OnRetrieveStart, this);
    } catch (const EDeletedDuringWait&) {
        throw;  // this client is gone: touch nothing
    } catch (...) {
        busy_ = false;
        throw;
    }

    std::exception_ptr failure;
    try {
        TRetrieval::Retrieve(*this, MessageNumber);
    } catch (const EDeletedDuringWait&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        Raise(OnRetrieveEnd, this);
    } catch (...) {
        busy_ = false;  // a failing handler must not leave the component busy for good
        throw;
    }
    busy_ = false;
    if (failure)
        std::rethrow_exception(failure);
}
