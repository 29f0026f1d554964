#pragma once
// The delimiter lines of a multipart body (RFC 2046): "--" and the boundary
// at the start of the line, then only blanks; the close delimiter has "--"
// right after the boundary. A line that holds the boundary anywhere else is
// body text, and so is one whose boundary merely begins with this one (a
// nested multipart's).

#include <string_view>

namespace mime {

enum class TDelimiter { None, Part, Close };

// What Line (without its line end) is for Boundary. An empty boundary has no
// delimiter lines.
TDelimiter DelimiterOf(std::string_view Line, std::string_view Boundary);

}  // namespace mime
