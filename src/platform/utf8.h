#pragma once
// Checking UTF-8 and repairing it: the one validator of the program, used by
// the charset conversions, the header decoders and file names alike.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the front of Text (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view Text);

// Length of the broken sequence at the front of Text (not empty, and no
// well-formed sequence there): the bytes that fit the beginning of one, at
// least 1. Each such stretch is one U+FFFD, as Unicode recommends.
std::size_t Utf8BrokenLength(std::string_view Text);

bool IsValidUtf8(std::string_view Text);

// Appends Text with each broken sequence as one U+FFFD.
void AppendUtf8Repaired(std::string& Out, std::string_view Text);
