#include "pop3/message_capture.h"

#include "pop3/header_text.h"
#include "pop3/message_reader.h"
#include "pop3/pipeline_core.h"
#include "pop3/pop3_client.h"
#include "pop3/text_lines.h"

#include <algorithm>

namespace {

// The offsets of the line index are 32 bits wide (TLineBuffer::kMaxTextBytes).
constexpr int kLargestLimitMb = 4000;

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
            throw Exception(kConnectionClosedInMessage);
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

}  // namespace

std::uint64_t MessageLimitBytes(int MaxMessageMb)
{
    const int mb = MaxMessageMb > 0 ? std::min(MaxMessageMb, kLargestLimitMb) : kLargestLimitMb;
    return static_cast<std::uint64_t>(mb) * 1024U * 1024U;
}

void ResetPartState(TPop3Client& Client)
{
    Client.TransferEncoding.clear();
    Client.MailMessage().Boundary.clear();
    Client.PartFileName.clear();
    Client.PartMode = pmHeader;
}

void ClearMessage(TPop3Client& Client)
{
    TMailMessage& message = Client.MailMessage();
    LineCursor = 0;
    message.Header.Clear();
    message.Body.Clear();
    message.RawLines.Clear();
    message.Attachments.Clear();
    message.Subject.clear();
    message.ContentType.clear();
    message.From.clear();
    message.MessageId.clear();
    message.DeliveredId.clear();
}

TCaptureResult CaptureResponse(TPop3Client& Client, std::uint64_t ExpectedBytes)
{
    TMailMessage& message = Client.MailMessage();
    const std::uint64_t limit = MessageLimitBytes(Client.MaxMessageMb);
    // Never more room than the limit: a message over it is read to its end
    // but no more of it is ever held than the limit allows.
    if (ExpectedBytes > 0)
        message.RawLines.Reserve(static_cast<std::size_t>(std::min(ExpectedBytes, limit)));

    TMessageReader reader(Client);
    reader.Limit = limit;
    reader.Expected = ExpectedBytes;
    switch (Client.ReadHeaderLines(reader, message)) {
    case THeaderScanEnd::ConnectionClosed:
        throw Exception(kConnectionClosedInMessage);
    case THeaderScanEnd::MessageEnd:
        break;  // the message has no body
    case THeaderScanEnd::EmptyLine:
        CaptureBody(Client, reader);
        break;
    }
    TCaptureResult result;
    if (reader.OverLimit()) {
        message.RawLines.Clear();
        result.overLimit = true;
        return result;
    }
    const std::string_view first = message.Header.Count() > 0 ? std::string_view(message.Header[0])
                                   : message.RawLines.Count() > 0 ? message.RawLines[0]
                                                                  : std::string_view();
    result.startsWithReply = !first.empty() && ReplyStatus(first) != TReplyStatus::OutOfStep;
    for (const std::string& line : message.Header)
        result.bytes += line.size() + 2;
    result.bytes += message.RawLines.TextBytes() + 2U * message.RawLines.Count();
    return result;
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
