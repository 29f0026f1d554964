/*
 * Sorts one body line against a multipart boundary: "--" and an exact boundary prefix, optional
 * closing dashes, then nothing but blanks.
 */
#include "mime/delimiter_line.h"

namespace mime {

TDelimiter DelimiterOf(std::string_view Line, std::string_view Boundary)
{
    if (Boundary.empty() || !Line.starts_with("--") || Line.substr(2).substr(0, Boundary.size()) != Boundary)
        return TDelimiter::None;
    std::string_view rest = Line.substr(2 + Boundary.size());
    const bool close = rest.starts_with("--");
    if (close)
        rest.remove_prefix(2);
    // Anything else after the boundary, such as "--abc-x" for boundary "abc", makes the line body
    // text.
    for (const char c : rest)
        if (c != ' ' && c != '\t')
            return TDelimiter::None;
    return close ? TDelimiter::Close : TDelimiter::Part;
}

}  // namespace mime
