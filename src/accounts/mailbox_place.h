#pragma once
// Where an account's mailbox (a Maildir) lives: the account's key maildir
// (a leading "~/" is the home directory), else a folder per account under
// $XDG_DATA_HOME/tovik/mail (~/.local/share/tovik/mail); settings beside
// the program or named by the user keep their mail beside them, in mail/.

#include "accounts/settings_location.h"

#include <string>

// The folder name for an account (Shift-JIS, as read from the settings file):
// UTF-8, with '/' and leading dots made '_' so that a name never leaves the
// mail folder; "_" for an empty name.
std::string AccountFolderName(const std::string& accountName);

// $XDG_DATA_HOME/tovik/mail, or ~/.local/share/tovik/mail when the variable
// is unset, empty or not an absolute path.
std::string UserMailDirectory();

// The mailbox folder (UTF-8) of the account: maildirSetting and accountName
// as read from the settings file (Shift-JIS), settingsPath the file they came
// from and origin how it was found.
std::string MailboxDirectory(const std::string& maildirSetting, const std::string& accountName,
                             TSettingsOrigin origin, const std::string& settingsPath);
