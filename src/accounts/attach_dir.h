#pragma once
// Where attachment files, temporary part files and saved copies of messages
// go: the [SetInfo] key attach_dir, else a folder of our own in the user's
// download directory; a portable install keeps the current directory.

#include "accounts/settings_location.h"

#include <string>

// A leading "~/" (or a lone "~") stands for the home directory.
std::string ExpandHome(const std::string& path);

// The user's download directory: what `xdg-user-dir DOWNLOAD` prints, or
// ~/Downloads when it prints nothing useful or is not installed.
std::string DownloadDirectory();

// The attachment directory for the attach_dir value (Shift-JIS, as read from
// the settings file) and the place the settings came from. Empty means the
// current directory: the rule when attach_dir is missing and the settings
// lie beside the program or were named by the user.
std::string AttachDirectory(const std::string& attachDirSetting, TSettingsOrigin origin);

// Creates dir and its parents when missing. EFileError naming the directory
// when that fails or something else is in the way.
void MakeAttachDirectory(const std::string& dir);
