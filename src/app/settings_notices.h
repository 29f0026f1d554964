#pragma once
// What the main window says at start about its settings file, and where it
// puts the files of a retrieval.

#include <QString>

#include <string>
#include <vector>

struct TSettingsTextWarning;

class TPop3Client;

// Neither settings file exists: where the user can make one. The place
// beside the program is named only for a copy the user may write beside (a
// portable one), never for a program installed in the system's directories.
QString MissingSettingsText(const std::string& besideProgram, const std::string& userConfig);

// The connect button was pressed with no account at all in settingsPath.
QString NoAccountText(const std::string& settingsPath);

// The settings file may hold passwords and others can read it.
QString ReadableSettingsText(const std::string& path);

// Lines of the settings file that did not read as written.
QString SettingsTextWarningText(const std::string& path, const std::vector<TSettingsTextWarning>& warnings);

// The delete box could not be remembered in the settings file.
QString UnsavedDeleteChoiceText(const std::string& reason);

// Sets the client's attachment directory, made when missing; an empty dir
// keeps the current directory. EFileError when it cannot be made.
void UseAttachDirectory(TPop3Client& client, const std::string& dir);
