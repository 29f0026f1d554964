#pragma once
// Opening an address in the desktop browser from the terminal.

#include <string>

// Runs xdg-open url (no shell), its streams on /dev/null, and waits up to
// ten seconds for it: true when it exited with 0 or is still opening.
bool OpenInBrowser(const std::string& url);
