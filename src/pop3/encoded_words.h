#pragma once
// MIME encoded words ("=?charset?B?...?=", "=?charset?Q?...?=") in a header
// value, decoded to UTF-8. Used for the file names of attachments.

#include <string>
#include <string_view>

// Text with every well-formed encoded word decoded (B and Q in any letter
// case, any charset iconv knows) and the blanks between two adjacent words
// dropped. A word with an unknown charset, or one that does not decode,
// stays as sent; text outside words is read as GuessToUtf8 says.
std::string DecodeEncodedWords(std::string_view Text);

// 0 to 15 for a hexadecimal digit of either case, -1 for any other byte (Q
// words and RFC 2231 percent escapes).
int HexValue(char c);
