#pragma once
// Once the connection is gone, a retrieval run stops asking: every message
// left would fail alike with "Not Connected". They still count as failures,
// but they share this one error line.

#include <cstdint>
#include <string>

// "Not Connected (3 messages not retrieved)"; "(1 message not retrieved)".
std::string NotRetrievedText(std::int64_t messagesLeft);

// The rest of a count larger than the server's listing, never asked for:
// "Not Listed (3 messages not retrieved)".
std::string NotListedText(std::int64_t messagesLeft);

// The rest of a run stopped because a file could not be written here (the
// mailbox or the attachment folder): "Not Saved (3 messages not retrieved)".
std::string NotSavedText(std::int64_t messagesLeft);
