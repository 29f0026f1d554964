#pragma once
// How tovik-cli decodes a Subject for display: as the window does, so both
// show the same text. Kept in one place so a change of decoder is one edit.

#include <string>

// The Subject's encoded words decoded, blanks around it removed; Shift-JIS.
std::string DecodedSubject(const std::string& rawSubject);
