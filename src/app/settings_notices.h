#pragma once
// What the main window says at start about its settings file, and where it
// puts the files of a retrieval.

#include <QString>

#include <string>

class TPop3Client;

// Neither settings file exists: where the user can make one. The place
// beside the program is named only for a copy the user may write beside (a
// portable one), never for a program installed in the system's directories.
QString MissingSettingsText(const std::string& besideProgram, const std::string& userConfig);

// The connect button was pressed with no account at all in settingsPath.
QString NoAccountText(const std::string& settingsPath);

// The settings file may hold passwords and others can read it.
QString ReadableSettingsText(const std::string& path);

// Sets the client's attachment directory, made when missing; an empty dir
// keeps the current directory. EFileError when it cannot be made.
void UseAttachDirectory(TPop3Client& client, const std::string& dir);
