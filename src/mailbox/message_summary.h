#pragma once
// What a mailbox list shows of a stored message, read from its header only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mailbox {

struct TMessageSummary {
    std::int64_t date = 0;  // seconds since the epoch (UTC); 0 when unknown
    std::string sender;     // UTF-8: the From display name, else its address
    std::string address;    // UTF-8: the From address; "" when it has none
    std::string subject;    // UTF-8: decoded as the subject list decodes it, one line, tabs as blanks
};

// Header: the bytes of the message up to (at least) its empty line.
TMessageSummary SummarizeHeader(std::string_view Header);

// An RFC 5322 date ("Tue, 1 Jul 2003 10:52:37 +0200", the day name and the
// seconds optional, obsolete zone names and two-digit years accepted) as
// seconds since the epoch; nothing when it cannot be read.
std::optional<std::int64_t> ParseMailDate(std::string_view Text);

// The part of a decoded From value to show: the display name without its
// quotes when there is one, else the address.
std::string SenderToShow(std::string_view DecodedFrom);

// The address of a decoded From value: between its angle brackets, else the
// whole value when it is a bare address; "" otherwise.
std::string SenderAddress(std::string_view DecodedFrom);

}  // namespace mailbox
