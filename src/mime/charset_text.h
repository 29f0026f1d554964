#pragma once
// Text of a part or a parameter turned into UTF-8, by jconv's charset tables
// and the one iconv wrapper. Never fails: bytes a charset does not allow
// become U+FFFD.

#include <string>
#include <string_view>

namespace mime {

// Bytes of the charset Charset, as mail names it (any letter case, an
// RFC 2231 language after '*' ignored). Shift_JIS is read as code page 932,
// ISO-2022-JP with the NEC and IBM rows. An unknown or empty charset reads as
// RawTextToUtf8 does.
std::string CharsetTextToUtf8(std::string_view Bytes, std::string_view Charset);

// Bytes of no declared charset: kept when they are UTF-8, otherwise read as
// Shift-JIS or EUC-JP, whichever reads cleanly.
std::string RawTextToUtf8(std::string_view Bytes);

}  // namespace mime
