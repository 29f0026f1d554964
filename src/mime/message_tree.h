#pragma once
// A whole message (its bytes as sent, line ends CR LF or LF) parsed into its
// MIME tree: each entity's header fields, content type, charset and file
// name, the decoded bytes of each leaf, and the parts of each multipart,
// nested to any sensible depth. Untrusted input: the parser never fails,
// its work grows with the input and the (bounded) nesting depth only, and
// each byte of the message is kept (decoded) at most once.

#include "mime/header_fields.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

struct TMimePart {
    std::vector<TMimeField> fields;  // the entity's header, unfolded
    // "type/subtype" in small letters; "text/plain" when the field is absent
    // or makes no sense (RFC 2045's default).
    std::string contentType;
    std::string charset;           // the charset parameter in small letters; "" when none
    std::string transferEncoding;  // Content-Transfer-Encoding in small letters; "" when none
    // The file name in UTF-8, as sent (not made safe for a file system):
    // Content-Disposition's filename, else Content-Type's name; "" when none.
    std::string fileName;
    // A leaf's body, transfer decoding undone. A multipart has its parts
    // instead; one that has no boundary, or no delimiter line of it, keeps its
    // body here as sent and has no parts. A message/rfc822 entity (not
    // transfer-encoded) has the enclosed message as its one part instead.
    std::string body;
    std::vector<TMimePart> parts;

    bool IsMultipart() const { return contentType.starts_with("multipart/"); }
};

// Deeper nesting than this is read as leaves: no mail needs more, and a
// hostile message must not take the stack.
inline constexpr int kMaxMimeDepth = 32;

// More parts than this in one message are not split further: the last part
// split holds the rest of its multipart's body. Far above real mail; a
// message of a million tiny parts must not take a million entities.
inline constexpr std::size_t kMaxMimeParts = 10000;

TMimePart ParseMessage(std::string_view Message);

// The body of a leaf as UTF-8 text, read in its charset (an unknown or absent
// charset as raw text: UTF-8, else Shift-JIS or EUC-JP).
std::string PartText(const TMimePart& Part);

}  // namespace mime
