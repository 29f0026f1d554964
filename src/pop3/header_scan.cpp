// The header scan: from the connection for a message's header, from the
// captured body lines for a part's header.

#include "mime/parameters.h"
#include "mime/header_fields.h"
#include "pop3/header_text.h"
#include "pop3/pop3_client.h"
#include "pop3/retrieval_state.h"

#include <optional>

namespace {

// A field whose parameters matter, gathered with its continuation lines:
// a parameter may stand on any of them.
class TParameterField {
public:
    enum class TKind { None, ContentType, ContentDisposition };

    // Starts a field at its first line when it is one of ours.
    void Start(std::string_view Line)
    {
        kind_ = TKind::None;
        value_.clear();
        const std::size_t colon = Line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view name = Line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (mime::SameName(name, "content-type"))
            kind_ = TKind::ContentType;
        else if (mime::SameName(name, "content-disposition"))
            kind_ = TKind::ContentDisposition;
        if (kind_ != TKind::None)
            value_.assign(Line.substr(colon + 1, kFieldLimit));
    }
    // Unfolding removes only the line break: the blank that starts a
    // continuation line stays.
    void Continue(std::string_view Line)
    {
        if (kind_ != TKind::None && value_.size() + Line.size() <= kFieldLimit)
            value_ += Line;
    }
    // Stores what the field says; the last field that names the file wins.
    void Finish(TPop3Client& client, TMailMessage& BoundaryTarget)
    {
        if (kind_ == TKind::ContentType) {
            if (auto boundary = mime::MimeParameter(value_, "boundary", mime::TParameterText::Bytes)) {
                while (!boundary->empty() && (boundary->back() == ' ' || boundary->back() == '\t'))
                    boundary->pop_back();
                BoundaryTarget.Boundary = boundary->substr(0, kBoundaryLimit);
            }
        }
        if (kind_ != TKind::None) {
            const bool disposition = kind_ == TKind::ContentDisposition;
            auto name = mime::MimeParameter(value_, disposition ? "filename" : "name");
            if (!name)
                name = mime::MimeParameter(value_, disposition ? "name" : "filename");
            if (name)
                client.PartFileName = *std::move(name);
        }
        kind_ = TKind::None;
        value_.clear();
    }

private:
    static constexpr std::size_t kFieldLimit = 64 * 1024;  // far above any real field
    static constexpr std::size_t kBoundaryLimit = 256;
    TKind kind_ = TKind::None;
    std::string value_;
};

bool IsContinuation(std::string_view Line) { return !Line.empty() && (Line.front() == ' ' || Line.front() == '\t'); }

// Stores what one header line says. Every test runs on its own: one line can
// set several fields. A line may be hundreds of megabytes: it is only read
// where it is, never copied or case-folded whole.
void ApplyHeaderLine(TPop3Client& client, std::string_view Line)
{
    TMailMessage& message = client.MailMessage();
    const std::string_view firstWord = Line.substr(0, Line.find(' '));

    if (mime::SameName(firstWord, "SUBJECT:"))
        message.Subject = FieldFrom(Line, 9);  // keeps the blank after the colon
    if (mime::SameName(firstWord, "FROM:"))
        message.From = FieldFrom(Line, 7);
    if (mime::SameName(firstWord, "CONTENT-TYPE:"))
        message.ContentType = FieldFrom(Line, 15);
    if (mime::SameName(firstWord, "MESSAGE-ID:"))
        message.MessageId = FieldFrom(Line, 13);
    if (ContainsAnyCase(Line, "CONTENT-TRANSFER-ENCODING"))
        client.TransferEncoding = FieldFrom(Line, 28);
}

// One line of a header, its first line or a continuation.
void ScanLine(TPop3Client& client, TParameterField& field, std::string_view Line, TMailMessage& BoundaryTarget)
{
    if (IsContinuation(Line)) {
        field.Continue(Line);
    } else {
        field.Finish(client, BoundaryTarget);
        field.Start(Line);
    }
    ApplyHeaderLine(client, Line);
}

// One header line from the server, as sent (byte-stuffing undone) without
// its line end. Says how the header ended when it ends without an empty line
// (terminating line or closed connection).
std::optional<THeaderScanEnd> ReadServerLine(TMessageReader& Reader, std::string& Line)
{
    switch (Reader.NextLine(Line)) {  // untrusted server text
    case TMessageReader::Piece::ConnectionClosed:
        return THeaderScanEnd::ConnectionClosed;
    case TMessageReader::Piece::MessageEnd:
        return THeaderScanEnd::MessageEnd;
    case TMessageReader::Piece::LineEnd:
    case TMessageReader::Piece::Partial:
        break;
    }
    return std::nullopt;
}

}  // namespace

void TPop3Client::ReadHeaderLines(bool FromCapturedLines, TMailMessage& BoundaryTarget)
{
    if (!FromCapturedLines) {
        TMessageReader reader(*this);
        ReadHeaderLines(reader, BoundaryTarget);
        return;
    }
    TMailMessage& message = MailMessage();
    TParameterField field;
    for (;;) {
        if (LineCursor >= message.RawLines.Count())
            break;
        const std::string_view line = message.RawLines[LineCursor++];
        if (PartMode == pmHeader)
            message.Header.Add(std::string(line));
        if (line.empty())
            break;
        ScanLine(*this, field, line, BoundaryTarget);
    }
    field.Finish(*this, BoundaryTarget);
    if (PartMode == pmHeader)
        PartMode = pmBody;
}

THeaderScanEnd TPop3Client::ReadHeaderLines(TMessageReader& Reader, TMailMessage& BoundaryTarget)
{
    TMailMessage& message = MailMessage();
    THeaderScanEnd end = THeaderScanEnd::EmptyLine;
    TParameterField field;
    std::string line;
    for (;;) {
        if (const std::optional<THeaderScanEnd> early = ReadServerLine(Reader, line)) {
            end = *early;
            break;
        }
        if (line.empty()) {
            if (PartMode == pmHeader && !Reader.OverLimit())
                message.Header.Add(std::move(line));
            break;
        }
        ScanLine(*this, field, line, BoundaryTarget);
        // The line is kept once, moved into the header. A message over the
        // limit is not kept, its header neither.
        if (PartMode == pmHeader && !Reader.OverLimit())
            message.Header.Add(std::move(line));
    }
    field.Finish(*this, BoundaryTarget);
    if (PartMode == pmHeader)
        PartMode = pmBody;
    return end;
}
