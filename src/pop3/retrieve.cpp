// RetrieveMessage: RETR, the header scan, the body capture, the dispatch of
// the body, and DELE.

#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/message_copy.h"
#include "pop3/message_capture.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "pop3/text_lines.h"

#include <exception>
#include <optional>

// One message's turn, with the client's reply queue and read-ahead.
class TRetrieval {
public:
    static void Retrieve(TPop3Client& client, int MessageNumber)
    {
        ResetPartState(client);
        std::optional<TMessageCopy> copyAhead;
        bool dispatched = false;  // ahead of its turn, its events raised now
        TakeResponse(client, MessageNumber, copyAhead, dispatched);
        if (!dispatched)
            DispatchBody(client);
        if (client.DeleteOnRead)
            DeleteOnServer(client, MessageNumber, copyAhead);
        client.StatusMessage(1, "Message Retrieved");
    }

private:
    // Copy, then DELE. A copy made ahead, whose DELE is already on its way,
    // is renamed into place; otherwise it is made now and DELE sent after it.
    static void DeleteOnServer(TPop3Client& client, int MessageNumber, std::optional<TMessageCopy>& copyAhead)
    {
        // No message may be lost: the copy must be whole and durable before DELE.
        if (copyAhead)
            copyAhead->Commit();
        else
            SaveMessageCopy(client.AttachFilePath(), MessageNumber, client.MailMessage());
        const std::string reply = client.DeleteMessage(MessageNumber);  // untrusted server text
        // Only +OK marks it: anything else is a refusal (or no reply at all).
        if (ReplyStatus(reply) != TReplyStatus::Ok)
            RaiseReply(reply);
        client.core_.Confirm(MessageNumber);
    }

    // Message n's response: captured ahead of its turn, or read now. Raises
    // what the capture found against keeping it.
    static void TakeResponse(TPop3Client& client, int MessageNumber, std::optional<TMessageCopy>& copyAhead,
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
            copyAhead = std::move(ahead->copy);
            if (ahead->dispatched) {
                dispatched = true;
                client.RaiseDeferred(*ahead);
            }
            return;
        }
        const std::string reply = client.StartRetrieval(MessageNumber);  // untrusted server text
        if (ReplyStatus(reply) != TReplyStatus::Ok)
            RaiseReply(reply);
        ClearMessage(client);
        client.BytesRecvd = 0;
        const TCaptureResult result = CaptureResponse(client, client.ExpectedSize(MessageNumber, reply));
        client.CheckCaptureInStep(MessageNumber, reply, result);
        if (const std::exception_ptr failure = client.CaptureFailure(MessageNumber, reply, result))
            std::rethrow_exception(failure);
    }
};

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
