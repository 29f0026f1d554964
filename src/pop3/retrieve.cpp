// RetrieveMessage: RETR, the header scan, the body capture, the dispatch of
// the body, and DELE.

#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/message_copy.h"
#include "pop3/message_capture.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "pop3/retrieval_state.h"
#include "pop3/text_lines.h"

#include <exception>
#include <optional>

namespace {

// Copy, then DELE. A copy made ahead, whose DELE is already on its way, is
// renamed into place; otherwise it is made now and DELE sent after it.
void DeleteOnServer(TPop3Client& client, int MessageNumber, std::optional<TMessageCopy>& copyAhead)
{
    // No message may be lost: the copy must be whole and durable before DELE.
    if (copyAhead)
        copyAhead->Commit();
    else
        SaveMessageCopy(client.AttachFilePath(), MessageNumber, client.MailMessage());
    const std::string reply = client.DeleteMessage(MessageNumber);  // untrusted server text
    if (DeleteRefused(reply))
        RaiseReply(reply);
    client.ConfirmDeleted(MessageNumber);
}

// Message n's response: captured ahead of its turn, or read now.
bool TakeResponse(TPop3Client& client, int MessageNumber, std::optional<TMessageCopy>& copyAhead, bool& dispatched)
{
    if (std::optional<TCapturedMessage> ahead = client.TakeCaptured(MessageNumber)) {
        client.StatusMessage(1, ahead->reply);
        if (!IsOkReply(ahead->reply))
            RaiseReply(ahead->reply);
        std::swap(client.MailMessage(), ahead->message);
        client.RecycleMessage(std::move(ahead->message));  // its room serves a later capture
        client.TransferEncoding = std::move(ahead->transferEncoding);
        client.PartFileName = std::move(ahead->partFileName);
        client.PartMode = ahead->partMode;
        LineCursor = 0;
        client.BytesRecvd = ahead->bytesRecvd;
        copyAhead = std::move(ahead->copy);
        if (ahead->dispatched) {
            dispatched = true;
            client.RaiseDeferred(*ahead);
        }
        return ahead->overLimit;
    }
    const std::string reply = client.StartRetrieval(MessageNumber);  // untrusted server text
    if (!IsOkReply(reply))
        RaiseReply(reply);
    ClearMessage(client);
    client.BytesRecvd = 0;
    return CaptureResponse(client, MessageNumber);
}

void Retrieve(TPop3Client& client, int MessageNumber)
{
    ResetPartState(client);
    std::optional<TMessageCopy> copyAhead;
    bool dispatched = false;  // ahead of its turn, its events raised now
    if (TakeResponse(client, MessageNumber, copyAhead, dispatched)) {
        throw Exception("Message " + std::to_string(MessageNumber) + " is larger than " +
                        std::to_string(MessageLimitBytes(client.MaxMessageMb) / (1024 * 1024)) +
                        " MB (max_message_mb); it was not saved and stays on the server");
    }
    if (!dispatched)
        DispatchBody(client);
    if (client.DeleteOnRead)
        DeleteOnServer(client, MessageNumber, copyAhead);
    client.StatusMessage(1, "Message Retrieved");
}

}  // namespace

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
        Retrieve(*this, MessageNumber);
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
