#include "mime/message_tree.h"

#include "mime/charset_text.h"
#include "mime/delimiter_line.h"
#include "mime/parameters.h"
#include "mime/transfer_encoding.h"

namespace mime {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool TokenByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool IsToken(std::string_view Text)
{
    if (Text.empty())
        return false;
    for (const char c : Text)
        if (!TokenByte(c))
            return false;
    return true;
}

// "type/subtype" of a Content-Type value, or "" when it is none.
std::string MediaType(std::string_view Value)
{
    const std::string_view type = Trimmed(Value.substr(0, Value.find(';')));
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos || !IsToken(Trimmed(type.substr(0, slash)))
        || !IsToken(Trimmed(type.substr(slash + 1))))
        return {};
    return AsciiLower(std::string(Trimmed(type.substr(0, slash))) + "/" + std::string(Trimmed(type.substr(slash + 1))));
}

// A line that can stand in a header: a continuation, an mbox "From " line,
// or a field: a name of visible characters (blanks before the colon allowed),
// then ':'.
bool HeaderLine(std::string_view Line)
{
    if (Blank(Line.front()) || Line.starts_with("From "))
        return true;
    const std::size_t colon = Line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = Line.substr(0, colon);
    while (!name.empty() && Blank(name.back()))
        name.remove_suffix(1);
    for (const char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

// Where the header ends and the body begins: after the first empty line, or
// at the first line that is no header line (a sender that left out the
// empty line). A text without either is all header.
void SplitEntity(std::string_view Entity, std::string_view& Header, std::string_view& Body)
{
    std::size_t lineStart = 0;
    while (lineStart < Entity.size()) {
        const std::size_t lf = Entity.find('\n', lineStart);
        const std::size_t lineEnd = lf == std::string_view::npos ? Entity.size() : lf;
        const bool empty = lineEnd == lineStart || (lineEnd == lineStart + 1 && Entity[lineStart] == '\r');
        const std::size_t next = lf == std::string_view::npos ? Entity.size() : lf + 1;
        if (empty) {
            Header = Entity.substr(0, lineStart);
            Body = Entity.substr(next);
            return;
        }
        if (!HeaderLine(Entity.substr(lineStart, lineEnd - lineStart))) {
            Header = Entity.substr(0, lineStart);
            Body = Entity.substr(lineStart);
            return;
        }
        lineStart = next;
    }
    Header = Entity;
    Body = {};
}

// The parts of a multipart body between its delimiter lines; the line break
// before a delimiter belongs to it. Two delimiter lines in a row enclose no
// part. Missing close delimiter: the last part runs to the end. At most
// Limit parts (Limit > 0): the last of them then holds the rest of the body.
// False when there is no delimiter line at all.
bool SplitParts(std::string_view Body, std::string_view Boundary, std::size_t Limit,
                std::vector<std::string_view>& Parts)
{
    bool started = false;
    std::size_t partStart = 0;
    std::size_t lineStart = 0;
    while (lineStart < Body.size()) {
        const std::size_t lf = Body.find('\n', lineStart);
        const std::size_t next = lf == std::string_view::npos ? Body.size() : lf + 1;
        std::string_view line = Body.substr(lineStart, (lf == std::string_view::npos ? Body.size() : lf) - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const TDelimiter delimiter = DelimiterOf(line, Boundary);
        if (delimiter != TDelimiter::None) {
            if (started && Parts.size() + 1 == Limit) {
                Parts.push_back(Body.substr(partStart));
                return true;
            }
            if (started) {
                // The CR LF (or LF) before the delimiter line is not the part's.
                std::size_t end = lineStart;
                if (end > partStart && Body[end - 1] == '\n')
                    --end;
                if (end > partStart && Body[end - 1] == '\r')
                    --end;
                if (lineStart > partStart)
                    Parts.push_back(Body.substr(partStart, end - partStart));
            }
            started = true;
            partStart = next;
            if (delimiter == TDelimiter::Close)
                return true;
        }
        lineStart = next;
    }
    if (started)
        Parts.push_back(Body.substr(partStart));
    return started;
}

std::string FileNameOf(const TMimePart& Part)
{
    const std::string disposition = FieldValue(Part.fields, "Content-Disposition");
    if (auto name = MimeParameter(disposition, "filename"))
        return *std::move(name);
    const std::string type = FieldValue(Part.fields, "Content-Type");
    if (auto name = MimeParameter(type, "name"))
        return *std::move(name);
    return {};
}

bool IsIdentityEncoding(std::string_view Encoding)
{
    return Encoding.empty() || Encoding == "7bit" || Encoding == "8bit" || Encoding == "binary";
}

// The entities of one message, within a budget of parts for all of it.
class TTreeParser {
public:
    // DefaultType: what an entity without a sensible Content-Type is; in a
    // multipart/digest that is message/rfc822 (RFC 2046).
    TMimePart Parse(std::string_view Entity, int Depth, std::string_view DefaultType = "text/plain");

private:
    std::size_t partsLeft_ = kMaxMimeParts;
};

TMimePart TTreeParser::Parse(std::string_view Entity, int Depth, std::string_view DefaultType)
{
    TMimePart part;
    std::string_view header;
    std::string_view body;
    SplitEntity(Entity, header, body);
    part.fields = ParseHeaderFields(header);

    const std::string type = FieldValue(part.fields, "Content-Type");
    part.contentType = MediaType(type);
    if (part.contentType.empty())
        part.contentType = DefaultType;
    if (auto charset = MimeParameter(type, "charset", TParameterText::Bytes))
        part.charset = AsciiLower(Trimmed(*charset));
    part.transferEncoding = AsciiLower(Trimmed(FieldValue(part.fields, "Content-Transfer-Encoding")));
    part.fileName = FileNameOf(part);

    const bool nested = Depth < kMaxMimeDepth;
    if (part.IsMultipart() && nested) {
        // Trailing blanks are no part of a boundary (RFC 2046).
        const std::string boundary(Trimmed(MimeParameter(type, "boundary", TParameterText::Bytes).value_or("")));
        std::vector<std::string_view> pieces;
        if (!boundary.empty() && partsLeft_ > 0 && SplitParts(body, boundary, partsLeft_, pieces)) {
            partsLeft_ -= pieces.size();
            part.parts.reserve(pieces.size());
            const std::string_view partType = part.contentType == "multipart/digest" ? "message/rfc822" : "text/plain";
            for (const std::string_view piece : pieces)
                part.parts.push_back(Parse(piece, Depth + 1, partType));
            return part;
        }
        part.body = body;
        return part;
    }
    if (part.contentType == "message/rfc822" && nested && IsIdentityEncoding(part.transferEncoding)) {
        part.parts.push_back(Parse(body, Depth + 1));
        return part;
    }
    part.body = DecodeTransferEncoding(body, part.transferEncoding);
    return part;
}

}  // namespace

TMimePart ParseMessage(std::string_view Message)
{
    return TTreeParser().Parse(Message, 0);
}

std::string PartText(const TMimePart& Part)
{
    return CharsetTextToUtf8(Part.body, Part.charset);
}

}  // namespace mime
