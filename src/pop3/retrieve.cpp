// RetrieveMessage: RETR, the header scan, the body capture, the dispatch of
// the body, and DELE.

#include "platform/nth_word.h"
#include "pop3/header_text.h"
#include "pop3/message_copy.h"
#include "pop3/message_reader.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "pop3/retrieval_state.h"
#include "pop3/text_lines.h"

#include <algorithm>
#include <exception>

namespace {

const char* const kConnectionClosed = "Connection closed during retrieval";

// The offsets of the line index are 32 bits wide.
constexpr int kLargestLimitMb = 4000;

std::uint64_t LimitBytes(int MaxMessageMb)
{
    const int mb = MaxMessageMb > 0 ? std::min(MaxMessageMb, kLargestLimitMb) : kLargestLimitMb;
    return static_cast<std::uint64_t>(mb) * 1024U * 1024U;
}

// Reads the body lines up to the terminating line into RawLines, each as sent
// (byte-stuffing undone) without its line end. Past the limit nothing more is
// stored, but the message is still read to its end so the session goes on.
void CaptureBody(TPop3Client& client, TMessageReader& reader)
{
    TLineBuffer& rawLines = client.MailMessage().RawLines;
    std::string_view piece;
    for (;;) {
        const TMessageReader::Piece got = reader.Next(piece);  // untrusted server text
        switch (got) {
        case TMessageReader::Piece::MessageEnd:
            return;
        case TMessageReader::Piece::ConnectionClosed:
            throw Exception(kConnectionClosed);
        case TMessageReader::Piece::Partial:
        case TMessageReader::Piece::LineEnd:
            if (reader.OverLimit()) {
                rawLines.Clear();
                continue;
            }
            rawLines.Append(piece);
            if (got == TMessageReader::Piece::LineEnd)
                rawLines.EndLine();
            break;
        }
    }
}

void DispatchBody(TPop3Client& client)
{
    TMailMessage& message = client.MailMessage();
    if (Contains(AsciiLower(message.ContentType), "multipart")) {
        client.ParseMultipart();
    } else if (!client.Parse) {
        message.Body = message.RawLines;
    } else if (Contains(AsciiUpper(client.TransferEncoding), "BASE64")) {
        client.PartMode = pmFile;
        client.ExtractPart(message);
        // No file made (an empty body): the list's index error.
        LoadTextLines(client.AttachFilePath() + message.Attachments[0], message.Body);
    } else {
        client.ExtractPart(message);  // pmBody: every line into Body
    }
}

void DeleteOnServer(TPop3Client& client, int MessageNumber)
{
    // No message may be lost: the copy must be whole and durable before DELE.
    SaveMessageCopy(client.AttachFilePath(), MessageNumber, client.MailMessage());
    const std::string reply = client.DeleteMessage(MessageNumber);  // untrusted server text
    // Only an exact "-ERR" first field fails; this is not the +OK test. No
    // reply at all is no confirmation either: the server hung up, and without
    // QUIT it deletes nothing.
    if (reply.empty() || NthWord(reply, ' ', 1) == "-ERR")
        RaiseReply(reply);
}

void Retrieve(TPop3Client& client, int MessageNumber)
{
    TMailMessage& message = client.MailMessage();
    client.TransferEncoding.clear();
    message.Boundary.clear();
    client.PartFileName.clear();
    client.PartMode = pmHeader;

    const std::string reply = client.StartRetrieval(MessageNumber);  // untrusted server text
    if (!IsOkReply(reply))
        RaiseReply(reply);

    LineCursor = 0;
    message.Header.Clear();
    message.Body.Clear();
    message.RawLines.Clear();
    message.Attachments.Clear();
    message.Subject.clear();
    message.ContentType.clear();
    message.From.clear();
    message.MessageId.clear();
    client.BytesRecvd = 0;

    const std::uint64_t limit = LimitBytes(client.MaxMessageMb);
    if (const std::uint64_t size = client.ListedSize(MessageNumber); size > 0 && size <= limit)
        message.RawLines.Reserve(size);

    TMessageReader reader(client);
    reader.Limit = limit;
    client.ReadHeaderLines(reader, message);
    switch (HeaderScanEnd) {
    case THeaderScanEnd::ConnectionClosed:
        throw Exception(kConnectionClosed);
    case THeaderScanEnd::MessageEnd:
        break;  // the message has no body
    case THeaderScanEnd::EmptyLine:
        CaptureBody(client, reader);
        break;
    }
    if (reader.OverLimit()) {
        message.RawLines.Clear();
        throw Exception("Message " + std::to_string(MessageNumber) + " is larger than " +
                        std::to_string(limit / (1024 * 1024)) +
                        " MB (max_message_mb); it was not saved and stays on the server");
    }

    DispatchBody(client);
    if (client.DeleteOnRead)
        DeleteOnServer(client, MessageNumber);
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
