#pragma once
// Text of a MIME charset to UTF-8. ISO-2022-JP and UTF-8 are decoded here;
// Shift_JIS is read as code page 932 (what Japanese senders mean by it), and
// every other charset goes to iconv.

#include <string>
#include <string_view>

namespace jconv {

// The charset of an encoded word as sent, its RFC 2231 language ("*ja")
// dropped, in lower case; empty when it cannot be a charset name.
std::string CharsetName(std::string_view Sent);

bool IsIso2022Jp(std::string_view Name);

bool IsUtf8(std::string_view Name);

// Appends Bytes, in the charset Name (as CharsetName gives it), to Out as
// UTF-8; bytes the charset does not allow become U+FFFD. Returns false, with
// Out as it was, when the charset is unknown.
bool AppendCharset(std::string_view Name, std::string_view Bytes, std::string& Out);

bool KnownCharset(std::string_view Name);

}  // namespace jconv
