#pragma once
// ISO-2022-JP to UTF-8, with what Japanese senders put into it: JIS X 0201
// Roman and kana (ESC ( J, ESC ( I), JIS X 0208 in either designation
// (ESC $ B, ESC $ @), the NEC special row and the IBM extensions in the rows
// where Windows writes them. Two-byte codes map as Shift-JIS code page 932
// maps them, so a character reads exactly as the Shift-JIS display shows it.

#include <cstddef>
#include <string>
#include <string_view>

namespace jconv {

// Room that WriteJisAsUtf8 needs for Length input bytes.
constexpr std::size_t JisUtf8Bound(std::size_t Length)
{
    return Length * 3 + 4;
}

// Converts Jis to Out and returns the end of what it wrote. Each call starts
// in ASCII mode. As with the Shift-JIS conversion, a pair whose first byte is
// no row byte (such as CR LF) and an odd last byte are dropped; a code with no
// character and an 8-bit byte become U+FFFD.
char* WriteJisAsUtf8(std::string_view Jis, char* Out);

void AppendJisAsUtf8(std::string_view Jis, std::string& Out);

}  // namespace jconv
