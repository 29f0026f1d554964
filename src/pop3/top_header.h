#pragma once
// TOP n 0: a message's header without its body, for a new-mail check that
// must leave the mailbox as it found it.

#include "pop3/pop3_client.h"

#include <cstddef>
#include <string>
#include <vector>

// A header is short; a server that sends more is not given our memory.
inline constexpr std::size_t kMaxTopHeaderLines = 1000;

struct TTopHeader {
    std::vector<std::string> lines;  // header lines as sent, line ends removed
    // The Subject as the retrieval's header scan keeps it: the text after
    // "Subject:" of the last such line, the blank after the colon included,
    // at most 256 bytes; encoded words not decoded. Untrusted server text.
    std::string subject;
};

// Sends "TOP n 0" on a logged-in client and reads the header. A refusal
// raises the server's reply line (as RaiseReply does); the socket's
// exceptions pass through. Uses none of the retrieval's shared state, so it
// may run on any one thread per client.
TTopHeader ReadTopHeader(TPop3Client& client, int messageNumber);
// The same after the "+OK" of TOP's reply was read: the lines up to the end.
TTopHeader ReadTopLines(TPop3Client& client);

// The Subject a header line sets, as in TTopHeader::subject; false when the
// line sets none.
bool SubjectFromHeaderLine(const std::string& line, std::string& subject);
