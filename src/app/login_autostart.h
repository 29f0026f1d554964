#pragma once
// Starting tovik at login: an XDG autostart entry, tovik.desktop in the
// user's autostart directory, that the desktop runs when the user logs in.
// Nothing else is kept about it: the entry is the setting.

#include <string>

// $XDG_CONFIG_HOME/autostart/tovik.desktop (~/.config/autostart/...).
std::string AutostartEntryPath();

// True when the entry exists and does not switch itself off (Hidden=true,
// X-GNOME-Autostart-enabled=false), as a desktop would read it.
bool AutostartEnabled(const std::string& entryPath);

// The program the entry should start: "tovik" when that name finds this very
// program on PATH (an installed copy, which may move with an upgrade), else
// the running program's full path.
std::string ProgramToStartAtLogin();

// The Exec= value that starts program, quoted and escaped as a desktop entry
// needs it.
std::string AutostartExec(const std::string& program);

// Writes the entry for program, replacing the file as a whole; removes it.
// EFileError with the path and the reason when that fails.
void EnableAutostart(const std::string& entryPath, const std::string& program);
void DisableAutostart(const std::string& entryPath);
