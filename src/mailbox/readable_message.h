#pragma once
// A stored message as a reader shows it: the header fields decoded as the
// subject list decodes them, the one body text to show, and every
// attachment of the MIME tree, nested ones included. Untrusted input: any
// bytes give a readable message, never a failure.

#include "mime/message_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mailbox {

struct TAttachment {
    std::string name;            // UTF-8 as sent; "" when the part has none
    std::string contentType;     // "type/subtype"
    const mime::TMimePart* part; // its decoded bytes are part->body; owned by the message
};

struct TReadableMessage {
    // On the heap, so that the attachments' parts stay put when the message moves.
    std::unique_ptr<const mime::TMimePart> tree;
    std::string from, to, cc, subject;  // UTF-8, decoded; Subject on one line
    std::string dateText;               // the Date field as sent (made valid UTF-8)
    std::int64_t date = 0;              // seconds since the epoch; 0 when unreadable
    // The text/plain body (format=flowed joined), else the text of the
    // text/html one with its markup taken out; UTF-8.
    std::string body;
    bool bodyFromHtml = false;
    // The HTML source of the body (UTF-8) when it comes from text/html, for
    // a reader that shows it as rich text; "" otherwise.
    std::string html;
    // The part the body comes from; nullptr when the message has no text to show.
    const mime::TMimePart* bodyPart = nullptr;
    std::vector<TAttachment> attachments;
};

// Message: the bytes of the file (LF or CR LF line ends).
TReadableMessage ReadMessage(std::string_view Message);

// Text sent as format=flowed (RFC 3676) with its soft line breaks joined;
// DelSp removes the blank before each soft break.
std::string JoinFlowed(std::string_view Text, bool DelSp);

// The text of an HTML body: tags, comments, scripts and styles removed,
// line breaks for block elements, the common character references decoded.
// Nothing in it is ever fetched.
std::string HtmlAsText(std::string_view Html);

// The targets of the links (<a href=...>) of an HTML body, in order, each
// once, with character references decoded; UTF-8 as the HTML is.
std::vector<std::string> HtmlLinks(std::string_view Html);

}  // namespace mailbox
