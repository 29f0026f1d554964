#pragma once
// What the main window says when a session may not use the account's
// mailbox, or when a run stopped because a file could not be written.

#include "accounts/mailbox_lock.h"

#include <QString>

// Another session holds the mailbox: names it, and what to do.
QString MailboxBusyText(const TMailboxHolder& holder);

// A run stopped at a file it could not write; nothing of the session was
// deleted on the server.
QString LocalFailureText();
