#pragma once
// UTF-8 helpers of the header decoder: writing one character, and making a
// decoded line safe to show. Checking and repairing is platform/utf8.h.

#include "platform/utf8.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace jconv {

void AppendCodePoint(std::string& Out, char32_t CodePoint);

// One line for a list or a terminal: C0 controls but tab, DEL and the C1
// controls become '?', so that mail can neither break the line nor steer a
// terminal. Text must be valid UTF-8.
std::string PrintableLine(std::string_view Text);

// PrintableLine appended to Out.
void AppendPrintableLine(std::string& Out, std::string_view Text);

// PrintableLine written at Out, which has room for Text.size() bytes; returns
// the end of what it wrote.
char* WritePrintableLine(std::string_view Text, char* Out);

}  // namespace jconv
