#pragma once
// The summaries of a mailbox list, kept in a cache file so that listing ten
// thousand messages reads ten thousand headers only once. An entry counts
// only while the file's id, size and modification time are what it records,
// so a message another program changed or replaced is read again.

#include "mailbox/maildir.h"

#include <string>
#include <vector>

namespace mailbox {

// Fills each message's summary, from the cache at CachePath where it is
// current, else from the file's header; then rewrites the cache when it
// changed (quietly keeping the old one when it cannot be written). An empty
// CachePath reads every header. A file that cannot be read gets an empty
// summary.
void FillSummaries(const std::string& CachePath, std::vector<TStoredMessage>& Messages);

}  // namespace mailbox
