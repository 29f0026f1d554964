#pragma once
// Header text sent as raw 8-bit bytes, without encoded words: UTF-8 when it
// is valid UTF-8, otherwise Shift-JIS (code page 932) or EUC-JP, whichever
// reads cleanly.

#include <string>
#include <string_view>

namespace jconv {

enum class RawCharset { Utf8, Cp932, EucJp };

// When both Japanese readings are clean, the one with fewer half-width kana
// and private-use characters wins (EUC-JP kanji read as Shift-JIS turn into
// strings of half-width kana), and Shift-JIS on a tie. When neither is clean,
// Shift-JIS.
RawCharset ChooseRawCharset(std::string_view Text);

// Appends Text read in Charset; bytes it does not allow become U+FFFD.
void AppendRawText(RawCharset Charset, std::string_view Text, std::string& Out);

}  // namespace jconv
