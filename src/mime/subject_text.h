#pragma once
// The Subject of a message as the list, the notifications and tovik-cli show
// it when every header is decoded.

#include "platform/string_list.h"

#include <string>

namespace mime {

// The first Subject field of Header (RFC 5322 allows one; a reader of two
// takes the first, as Python's email does), unfolded and decoded to UTF-8;
// control characters but tab are '?', and bidirectional controls are kept
// but isolated, so that they reorder nothing outside the Subject.
std::string SubjectText(const TExStringList& Header);

}  // namespace mime
