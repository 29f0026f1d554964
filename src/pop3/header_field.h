#pragma once
// One field of a message header, read as RFC 5322 says: whatever the line
// scan of the header keeps, a folded field goes on over its continuation
// lines.

#include "platform/string_list.h"

#include <string>
#include <string_view>

// The value of the last field called Name (any letter case) in Header, the
// header lines without their CR LF as the message record holds them, up to
// the first empty line. Its continuation lines (those that begin with a blank)
// are unfolded: the line break is removed, the blank kept. The blanks after
// the colon are not part of the value. Empty when there is no such field.
std::string UnfoldedField(const TExStringList& Header, std::string_view Name);
