#pragma once
// Where tovik.ini is found. A file beside the program wins, so that a
// portable copy keeps its settings with it; otherwise the file lives in the
// user's configuration directory. The window and the command line both go by
// this rule.

#include <string>

enum class TSettingsOrigin {
    BesideProgram,  // <program directory>/tovik.ini
    UserConfig,     // $XDG_CONFIG_HOME/tovik/tovik.ini
    Named,          // a file the user named (tovik-cli --ini)
};

struct TSettingsFile {
    std::string path;
    TSettingsOrigin origin = TSettingsOrigin::BesideProgram;
    bool exists = false;
};

// The user's home directory: $HOME, else the password database's entry.
std::string HomeDirectory();

// $XDG_CONFIG_HOME with a trailing '/', or ~/.config/ when the variable is
// unset, empty or not an absolute path.
std::string UserConfigDirectory();

// UserConfigDirectory() + "tovik/tovik.ini".
std::string UserSettingsPath();

// besideProgram when a file is there, else userConfig (exists tells whether
// that one is there).
TSettingsFile FindSettingsFile(const std::string& besideProgram, const std::string& userConfig);
// The same with tovik.ini beside the program and UserSettingsPath().
TSettingsFile FindSettingsFile();

// The file may hold passwords: true when its group or others may read it.
bool ReadableByOthers(const std::string& path);
