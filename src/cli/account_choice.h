#pragma once
// The settings file and the account a command works on.

#include "accounts/host_data.h"
#include "accounts/settings_location.h"
#include "cli/options.h"

#include <string>

// The settings file --ini names, or the one FindSettingsFile finds (beside
// the program, else in the user's configuration directory).
TSettingsFile SettingsFile(const CliOptions& options);

// Loads the settings file into the account table (HostData, IniData) and
// returns the table. CliError when the file is missing or its count is no
// number. A file that others may read is loaded after a warning.
const Thostdata& LoadAccountTable(const CliOptions& options);

// Where fetch writes its files: --dir, else the settings' attachment
// directory (empty: the current directory). Call after LoadAccountTable.
std::string AttachDirectoryOf(const CliOptions& options);

// The account --account names (number or name; account 1 by default), with
// --port applied. CliError when there is no such account.
Thostrec ChooseAccount(const Thostdata& table, const CliOptions& options);
