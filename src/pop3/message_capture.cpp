#include "pop3/message_capture.h"

#include "pop3/message_reader.h"
#include "pop3/pop3_client.h"

#include <algorithm>

namespace {

// The offsets of the line index are 32 bits wide.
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
}

bool CaptureResponse(TPop3Client& Client, int MessageNumber)
{
    TMailMessage& message = Client.MailMessage();
    const std::uint64_t limit = MessageLimitBytes(Client.MaxMessageMb);
    if (const std::uint64_t size = Client.ListedSize(MessageNumber); size > 0 && size <= limit)
        message.RawLines.Reserve(size);

    TMessageReader reader(Client);
    reader.Limit = limit;
    Client.ReadHeaderLines(reader, message);
    switch (HeaderScanEnd) {
    case THeaderScanEnd::ConnectionClosed:
        throw Exception(kConnectionClosedInMessage);
    case THeaderScanEnd::MessageEnd:
        break;  // the message has no body
    case THeaderScanEnd::EmptyLine:
        CaptureBody(Client, reader);
        break;
    }
    if (!reader.OverLimit())
        return false;
    message.RawLines.Clear();
    return true;
}
