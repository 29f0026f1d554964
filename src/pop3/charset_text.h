#pragma once
// Text of a declared charset, or of none, turned into UTF-8: the encoding of
// file names on disk. Strict: a conversion either succeeds whole or not at all.

#include <optional>
#include <string>
#include <string_view>

// Bytes in Charset (a MIME charset name, any letter case) as UTF-8, or nullopt
// when the charset is unknown or the bytes are not valid in it. Japanese
// charsets also take the vendor extensions Windows mailers send (NEC special
// row, IBM extensions, half-width kana in ISO-2022-JP).
std::optional<std::string> CharsetToUtf8(std::string_view Bytes, std::string_view Charset);

// Bytes of no declared charset as UTF-8: kept when they are valid UTF-8,
// otherwise read as Shift-JIS or EUC-JP, whichever decodes cleanly; bytes
// that fit none become '_'.
std::string GuessToUtf8(std::string_view Bytes);

// True when Text is well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view Text);
