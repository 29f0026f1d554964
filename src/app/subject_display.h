#pragma once
// How a Subject is shown outside the window's list (tray notification): the
// same decoding as the list, kept in one place so a change of decoder is one
// edit.

#include <QString>

#include <string>

// The raw Subject value (encoded words and all) decoded and trimmed.
QString DisplaySubject(const std::string& rawSubject);
