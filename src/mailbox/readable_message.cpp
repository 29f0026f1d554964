#include "mailbox/readable_message.h"

#include "jconv/utf8_text.h"
#include "mailbox/message_summary.h"
#include "mime/encoded_words.h"
#include "mime/header_fields.h"
#include "mime/parameters.h"
#include "platform/utf8.h"

#include <array>
#include <charconv>

namespace mailbox {

namespace {

std::string Disposition(const mime::TMimePart& part)
{
    return std::string(mime::Trimmed(mime::AsciiLower(mime::FieldValue(part.fields, "Content-Disposition"))));
}

// A file sent along: it says so, or it has a name.
bool IsAttachment(const mime::TMimePart& part)
{
    return !part.fileName.empty() || Disposition(part).starts_with("attachment");
}

// A text part may be the body unless it is a file sent along; one marked
// inline is meant to be read even when it has a name.
bool MayBeBody(const mime::TMimePart& part)
{
    const std::string disposition = Disposition(part);
    return disposition.starts_with("inline") || !IsAttachment(part);
}

// The first leaf of Type that is not an attachment, depth first.
const mime::TMimePart* FirstBody(const mime::TMimePart& part, std::string_view Type)
{
    if (!part.parts.empty()) {
        for (const auto& child : part.parts)
            if (const auto* found = FirstBody(child, Type))
                return found;
        return nullptr;
    }
    return part.contentType == Type && MayBeBody(part) ? &part : nullptr;
}

void CollectAttachments(const mime::TMimePart& part, const mime::TMimePart* body, std::vector<TAttachment>& out)
{
    if (!part.parts.empty()) {
        for (const auto& child : part.parts)
            CollectAttachments(child, body, out);
        return;
    }
    if (&part == body)
        return;
    // A leaf other than the body is an attachment when it says so or is not
    // text at all; a second text part without a name is an alternative view.
    if (IsAttachment(part) || !part.contentType.starts_with("text/"))
        out.push_back({part.fileName, part.contentType, &part});
}

std::string Decoded(const std::vector<mime::TMimeField>& fields, std::string_view name)
{
    return mime::DecodeEncodedWords(mime::FieldValue(fields, name));
}

void AppendEntity(std::string& out, std::string_view entity)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed = {
        {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}}};
    for (const auto& [name, text] : kNamed)
        if (entity == name) {
            out += text;
            return;
        }
    if (entity.size() > 1 && entity[0] == '#') {
        const bool hex = entity[1] == 'x' || entity[1] == 'X';
        const std::string_view digits = entity.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (error == std::errc() && end == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF)) {
            jconv::AppendCodePoint(out, static_cast<char32_t>(code));
            return;
        }
    }
    out.append("&").append(entity).append(";");
}

}  // namespace

std::string JoinFlowed(std::string_view Text, bool DelSp)
{
    std::string out;
    out.reserve(Text.size());
    while (!Text.empty()) {
        const auto end = Text.find('\n');
        std::string_view line = Text.substr(0, end);
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(' '))
            line.remove_prefix(1);  // space-stuffing
        // A soft break: the line ends in a blank, and is not the "-- " signature line.
        if (line.ends_with(' ') && line != "-- ") {
            if (DelSp)
                line.remove_suffix(1);
            out.append(line);
        } else {
            out.append(line).push_back('\n');
        }
    }
    return out;
}

std::string HtmlAsText(std::string_view Html)
{
    std::string out;
    out.reserve(Html.size());
    std::size_t i = 0;
    while (i < Html.size()) {
        const char c = Html[i];
        if (c == '<') {
            if (Html.substr(i, 4) == "<!--") {
                const auto close = Html.find("-->", i + 4);
                i = close == std::string_view::npos ? Html.size() : close + 3;
                continue;
            }
            const auto close = Html.find('>', i);
            if (close == std::string_view::npos)
                break;
            const std::string tag = mime::AsciiLower(Html.substr(i + 1, close - i - 1));
            i = close + 1;
            // The name ends at a blank or at the "/" of "<br/>"; a closing tag keeps its "/".
            const std::string_view name = std::string_view(tag).substr(0, tag.find_first_of(" \t\r\n/", 1));
            if (name == "script" || name == "style") {
                const auto end = mime::AsciiLower(Html.substr(i)).find("</" + std::string(name));
                i = end == std::string::npos ? Html.size() : i + end;
                continue;
            }
            for (const std::string_view block : {"br", "p", "/p", "div", "/div", "tr", "li", "h1", "h2", "h3", "/h1",
                                                 "/h2", "/h3", "/tr", "/li", "hr", "blockquote", "/blockquote"})
                if (name == block) {
                    if (!out.empty() && out.back() != '\n')
                        out.push_back('\n');
                    else if (name == "br" || name == "p")
                        out.push_back('\n');
                    break;
                }
            continue;
        }
        if (c == '&') {
            const auto semi = Html.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 10) {
                AppendEntity(out, Html.substr(i + 1, semi - i - 1));
                i = semi + 1;
                continue;
            }
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        out.push_back(c == '\n' || c == '\t' ? ' ' : c);
        ++i;
    }
    return out;
}

TReadableMessage ReadMessage(std::string_view Message)
{
    TReadableMessage message;
    message.tree = std::make_unique<const mime::TMimePart>(mime::ParseMessage(Message));
    const auto& fields = message.tree->fields;
    message.from = Decoded(fields, "From");
    message.to = Decoded(fields, "To");
    message.cc = Decoded(fields, "Cc");
    message.subject = jconv::PrintableLine(Decoded(fields, "Subject"));
    const std::string date = mime::FieldValue(fields, "Date");
    message.date = ParseMailDate(date).value_or(0);
    AppendUtf8Repaired(message.dateText, date);

    const mime::TMimePart* body = FirstBody(*message.tree, "text/plain");
    if (body != nullptr) {
        message.body = mime::PartText(*body);
        const std::string type = mime::FieldValue(body->fields, "Content-Type");
        if (mime::AsciiLower(mime::MimeParameter(type, "format").value_or("")) == "flowed")
            message.body = JoinFlowed(message.body, mime::AsciiLower(mime::MimeParameter(type, "delsp").value_or("")) == "yes");
    } else if ((body = FirstBody(*message.tree, "text/html")) != nullptr) {
        message.html = mime::PartText(*body);
        message.body = HtmlAsText(message.html);
        message.bodyFromHtml = true;
    } else if (message.tree->IsMultipart() && message.tree->parts.empty()) {
        // Not valid MIME (no delimiter of its boundary): the text as sent.
        body = message.tree.get();
        message.body = mime::PartText(*body);
    }
    message.bodyPart = body;
    CollectAttachments(*message.tree, body, message.attachments);
    return message;
}

}  // namespace mailbox
