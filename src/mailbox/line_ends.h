#pragma once
// Mail as a POP3 server sends it has CR LF line ends; a Maildir file holds
// LF ones, which is what every Maildir reader expects.

#include <string>
#include <string_view>
#include <vector>

namespace mailbox {

// The text of Lines (each without its line end, dot-stuffing already undone)
// with each line ended by LF.
std::string LinesAsLfText(const std::vector<std::string>& Lines);

// Text with every CR LF made LF; a lone CR stays.
std::string CrlfToLf(std::string_view Text);

}  // namespace mailbox
