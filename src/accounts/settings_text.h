#pragma once
// The encoding of tovik.ini. The rule, applied to the file's bytes:
//   1. it starts with the UTF-8 byte order mark EF BB BF: UTF-8 (the mark is
//      kept when the file is written back);
//   2. else every byte sequence at or above 0x80 is well-formed UTF-8 (a file
//      of plain ASCII too): UTF-8;
//   3. else Shift-JIS (code page 932), as tovik always read it.
// No guessing beyond that: a Shift-JIS file whose bytes all happen to form
// UTF-8 (possible with runs of half-width katakana) is read as UTF-8.
// Internally the values are Shift-JIS whatever the file holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TSettingsEncoding { Utf8, Utf8Bom, ShiftJis };

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// What made a line come out other than as written; the value is read
// all the same, with the replacements shown.
enum class TSettingsTextProblem {
    Undecodable,     // bytes that are not text in the file's encoding (each became '?' or U+FFFD)
    Utf8InShiftJis,  // a line that is UTF-8 in a file read as Shift-JIS: it reads as mojibake
    NotInShiftJis,   // UTF-8 characters that Shift-JIS has no code for became '?'
};

struct TSettingsTextWarning {
    int line = 0;  // 1-based line number of the file
    TSettingsTextProblem problem = TSettingsTextProblem::Undecodable;
    bool operator==(const TSettingsTextWarning&) const = default;
};

TSettingsEncoding DetectSettingsEncoding(std::string_view Bytes);

// One line (or any text without the byte order mark) of a file in Encoding
// as internal text; Problem tells when it does not come out as written.
std::string SettingsToInternal(std::string_view Text, TSettingsEncoding Encoding,
                               std::optional<TSettingsTextProblem>& Problem);
// Internal text as the bytes of a file in Encoding.
std::string InternalToSettings(const std::string& Text, TSettingsEncoding Encoding);

// A whole file as internal text, line ends kept, the byte order mark dropped.
struct TSettingsText {
    std::string text;
    TSettingsEncoding encoding = TSettingsEncoding::Utf8;
    std::vector<TSettingsTextWarning> warnings;  // in line order; comment lines are not checked
};
TSettingsText DecodeSettingsText(std::string_view Bytes);

// The whole file; EFileError when it cannot be read.
std::string ReadSettingsBytes(const std::string& Path);
