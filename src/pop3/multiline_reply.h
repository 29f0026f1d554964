#pragma once
// The body of a multi-line POP3 reply (CAPA, LIST, UIDL, TOP): the lines up
// to the terminating ".", dot-stuffing undone, line ends removed. Bounded by
// a line length and a line count, so that a server cannot make a reply grow
// without end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

class TPop3Client;

// Status and list lines are short (RFC 1939 allows 512 octets a response
// line); header lines of TOP may be long.
inline constexpr std::size_t kReplyLineLimit = 1024;
inline constexpr std::size_t kHeaderLineLimit = 64 * 1024;
// Lines of CAPA; of TOP n 0 (some servers send the whole message).
inline constexpr std::int64_t kMaxCapabilityLines = 1000;
inline constexpr std::int64_t kMaxTopLines = 1'000'000;

inline constexpr char kReplyTooLongText[] =
    "The server sent a reply longer than any it should, so the connection was closed";

// Calls OnLine for each line of the reply that follows a +OK status line,
// up to MaxLines of at most LineLimit bytes each. The lines are untrusted
// server text. A longer line or more lines: the connection is closed (no
// QUIT) and kReplyTooLongText raised; kConnectionClosedText when the server
// hangs up before the terminating line.
void ReadMultiline(TPop3Client& Client, std::size_t LineLimit, std::int64_t MaxLines,
                   const std::function<void(std::string_view)>& OnLine);
