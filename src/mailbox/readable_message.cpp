#include "mailbox/readable_message.h"

#include "jconv/utf8_text.h"
#include "mailbox/message_summary.h"
#include "mime/encoded_words.h"
#include "mime/header_fields.h"
#include "mime/parameters.h"
#include "platform/utf8.h"

#include <array>
#include <optional>
#include <set>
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

// The inside of the tag that starts at Html[At] (a '<'), without its angle
// brackets; At moves past it. A comment is skipped whole and reads as an
// empty tag. Nothing when the tag never closes.
std::optional<std::string_view> ReadTag(std::string_view Html, std::size_t& At)
{
    if (Html.substr(At, 4) == "<!--") {
        const auto close = Html.find("-->", At + 4);
        At = close == std::string_view::npos ? Html.size() : close + 3;
        return std::string_view();
    }
    const auto close = Html.find('>', At);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view inside = Html.substr(At + 1, close - At - 1);
    At = close + 1;
    return inside;
}

// Text with its character references decoded, as an attribute value holds it.
std::string WithReferencesDecoded(std::string_view Text)
{
    std::string out;
    while (!Text.empty()) {
        const auto amp = Text.find('&');
        out.append(Text.substr(0, amp));
        if (amp == std::string_view::npos)
            break;
        Text.remove_prefix(amp);
        const auto semi = Text.find(';');
        if (semi == std::string_view::npos || semi > 10) {
            out.push_back('&');
            Text.remove_prefix(1);
            continue;
        }
        AppendEntity(out, Text.substr(1, semi - 1));
        Text.remove_prefix(semi + 1);
    }
    return out;
}

// The value of attribute Name in the inside of a tag (lower-cased, without
// its angle brackets): quoted or bare; nothing when the tag has none.
std::optional<std::string_view> AttributeValue(std::string_view Tag, std::string_view Name)
{
    for (std::size_t at = Tag.find(Name); at != std::string_view::npos; at = Tag.find(Name, at + 1)) {
        const bool starts = at > 0 && (Tag[at - 1] == ' ' || Tag[at - 1] == '\t' || Tag[at - 1] == '\n' ||
                                       Tag[at - 1] == '\r');
        std::size_t i = at + Name.size();
        while (i < Tag.size() && (Tag[i] == ' ' || Tag[i] == '\t' || Tag[i] == '\r' || Tag[i] == '\n'))
            ++i;
        if (!starts || i >= Tag.size() || Tag[i] != '=')
            continue;
        ++i;
        while (i < Tag.size() && (Tag[i] == ' ' || Tag[i] == '\t' || Tag[i] == '\r' || Tag[i] == '\n'))
            ++i;
        if (i < Tag.size() && (Tag[i] == '"' || Tag[i] == '\'')) {
            const auto close = Tag.find(Tag[i], i + 1);
            return Tag.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        }
        return Tag.substr(i, Tag.find_first_of(" \t\r\n", i) - i);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> HtmlLinks(std::string_view Html)
{
    std::vector<std::string> links;
    std::set<std::string> seen;
    std::size_t i = 0;
    while ((i = Html.find('<', i)) != std::string_view::npos) {
        const std::optional<std::string_view> tag = ReadTag(Html, i);
        if (!tag)
            break;
        const std::string_view inside = *tag;
        if (inside.size() < 2 || (inside[0] != 'a' && inside[0] != 'A') ||
            (inside[1] != ' ' && inside[1] != '\t' && inside[1] != '\r' && inside[1] != '\n'))
            continue;
        // Attribute names in lower case; the value is taken from the tag as sent.
        const std::string lower = mime::AsciiLower(inside);
        const auto value = AttributeValue(lower, "href");
        if (!value || value->empty())
            continue;
        const auto offset = static_cast<std::size_t>(value->data() - lower.data());
        std::string link(mime::Trimmed(WithReferencesDecoded(inside.substr(offset, value->size()))));
        if (!link.empty() && seen.insert(link).second)
            links.push_back(std::move(link));
    }
    return links;
}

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
    bool headUnclosed = false;
    while (i < Html.size()) {
        const char c = Html[i];
        if (c == '<') {
            const std::optional<std::string_view> inside = ReadTag(Html, i);
            if (!inside)
                break;
            const std::string tag = mime::AsciiLower(*inside);
            // The name ends at a blank or at the "/" of "<br/>"; a closing tag keeps its "/".
            const std::string_view name = std::string_view(tag).substr(0, tag.find_first_of(" \t\r\n/", 1));
            // Content that is never text: skipped up to the closing tag.
            if (name == "script" || name == "style" || name == "title") {
                const auto end = mime::AsciiLower(Html.substr(i)).find("</" + std::string(name));
                i = end == std::string::npos ? Html.size() : i + end;
                continue;
            }
            // The head, up to its closing tag or the body; a head that
            // neither closes nor is followed by a body loses only its tag
            // (its title, styles and scripts are still left out).
            if (name == "head" && !headUnclosed) {
                const std::string rest = mime::AsciiLower(Html.substr(i));
                const auto end = std::min(rest.find("</head"), rest.find("<body"));
                if (end != std::string::npos)
                    i += end;
                headUnclosed = end == std::string::npos;  // not searched for again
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
