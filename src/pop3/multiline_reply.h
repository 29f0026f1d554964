#pragma once
// The body of a multi-line POP3 reply (UIDL, TOP): the lines up to the
// terminating ".", dot-stuffing undone, line ends removed.

#include "pop3/pop3_client.h"

#include <functional>
#include <string>

// Calls onLine for each line of the reply that follows a +OK status line.
// The lines are untrusted server text. Exception kConnectionClosedText when
// the server hangs up before the terminating line.
void ReadMultilineBody(TPop3Client& client, const std::function<void(const std::string&)>& onLine);
