#pragma once
// Decoded (UTF-8) text written as Shift-JIS, for terminals and files that
// want code page 932.

#include <string>
#include <string_view>

namespace jconv {

// 〓 (GETA MARK, U+3013), the customary Japanese mark for a character that
// cannot be shown.
inline constexpr std::string_view kSjisReplacement = "\x81\xAC";

// Utf8 in code page 932; every character that has no Shift-JIS form (emoji,
// 𠮷, most accented Latin) and every broken UTF-8 byte becomes 〓.
std::string Utf8ToSjisWithGeta(std::string_view Utf8);

}  // namespace jconv
