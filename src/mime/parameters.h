#pragma once
// Parameters of a MIME header field (Content-Type, Content-Disposition) as
// RFC 2045 and RFC 2231 give them: quoted and unquoted values, "name*" with a
// charset and percent escapes, and numbered continuations "name*0", "name*1*".
// Pure functions over the bytes of the unfolded field value (untrusted).

#include <optional>
#include <string>
#include <string_view>

namespace mime {

enum class TParameterText {
    Bytes,  // the value's bytes, for a boundary: no charset applied
    Utf8,   // text for a file name: charset applied, encoded words decoded
};

// The parameter Name (any letter case) of FieldValue, the field's text after
// its colon with continuation lines joined; nullopt when the field does not
// carry it. The extended form wins over a plain one of the same name. The
// percent-decoded bytes of all continuations are joined before the charset
// is applied, so a character split across two of them comes out whole.
std::optional<std::string> MimeParameter(std::string_view FieldValue, std::string_view Name,
                                         TParameterText As = TParameterText::Utf8);

}  // namespace mime
