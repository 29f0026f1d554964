#pragma once
// UIDL: the server's unique id of every message, so that a check can tell
// new messages from ones it has seen; and LIST: the size of each.

#include "pop3/pop3_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TUniqueId {
    int number = 0;   // the message number of this session
    std::string id;   // untrusted server text, at most kMaxUniqueIdLength bytes
};

// RFC 1939 allows 70 characters; longer ids are cut, never trusted to be sane.
inline constexpr std::size_t kMaxUniqueIdLength = 256;

// Sends LIST on a logged-in client: the size the server gives each message,
// by number - 1 (0 where it named none). nullopt when the server refuses it.
// The socket's exceptions pass through.
std::optional<std::vector<std::uint64_t>> ListMessageSizes(TPop3Client& client);

// Sends UIDL on a logged-in client. nullopt when the server refuses it
// (-ERR: it has no UIDL). Lines that are no "number id" pair are skipped.
// The socket's exceptions pass through.
std::optional<std::vector<TUniqueId>> ListUniqueIds(TPop3Client& client);
