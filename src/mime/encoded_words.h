#pragma once
// A header value as mail is sent today, decoded to UTF-8 by the one decoder
// of the program, for Subjects, file names and every other field: RFC 2047
// encoded words in B or Q, of any charset this system or iconv knows, and
// raw 8-bit text (RFC 6532 UTF-8, else Shift-JIS or EUC-JP) and raw
// ISO-2022-JP (escape sequences without encoded words). A pure function
// over bytes; it never fails.
//
// - Letter case does not matter in the charset and the encoding letter; an
//   RFC 2231 language ("=?utf-8*ja?B?...?=") is ignored.
// - A word whose charset is unknown, or that is malformed (no closing "?=",
//   an encoding other than B or Q, a blank or an 8-bit byte inside, base64
//   out of its alphabet or one character too long), stays exactly as sent.
// - Blanks between two adjacent decoded words are dropped. Adjacent words of
//   one charset are joined before decoding, so a character split between
//   them comes out whole; ISO-2022-JP words are decoded each by itself.
// - Bytes a charset does not allow become U+FFFD.
// The value is expected unfolded; line breaks in it are kept.

#include "mime/header_fields.h"
#include "platform/string_list.h"

#include <string>
#include <string_view>

namespace mime {

std::string DecodeEncodedWords(std::string_view Value);

// The same without a string of its own, for a loop over many lines: the
// text stays valid until the thread's next call of either.
std::string_view DecodedEncodedWordsView(std::string_view Value);

// The last (or first) field called Name of Header (the header lines as the
// message record holds them), unfolded and decoded.
std::string DecodedField(const TExStringList& Header, std::string_view Name, TFieldPick Pick = TFieldPick::Last);

}  // namespace mime
