/*
 * Decides which tovik.ini to use and where the user's copy lives. HomeDirectory feeds
 * UserConfigDirectory, which builds UserSettingsPath. FindSettingsFile prefers the file beside the
 * program and reports whether the chosen file exists. ReadableByOthers checks the permission bits
 * of the chosen file.
 */
#include "accounts/settings_location.h"

#include "accounts/settings.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

bool IsFile(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // std::filesystem::status follows symbolic links; any error, such as lack of permission,
    // counts as no file.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string HomeDirectory()
{
    std::string home = Environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = entry->pw_dir;
    }
    // Trailing slashes go, but "/" itself stays: "/home/u//" gives "/home/u".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

std::string UserConfigDirectory()
{
    std::string configHome = Environment("XDG_CONFIG_HOME");
    // The XDG rule: a relative value is invalid and ignored.
    if (configHome.empty() || configHome.front() != '/')
        configHome = HomeDirectory() + "/.config";
    if (configHome.back() != '/')
        configHome += '/';
    return configHome;
}

std::string UserSettingsPath()
{
    return UserConfigDirectory() + "tovik/tovik.ini";
}

TSettingsFile FindSettingsFile(const std::string& besideProgram, const std::string& userConfig)
{
    // The file beside the program wins even when a user copy also exists.
    if (IsFile(besideProgram))
        return {besideProgram, TSettingsOrigin::BesideProgram, true};
    return {userConfig, TSettingsOrigin::UserConfig, IsFile(userConfig)};
}

TSettingsFile FindSettingsFile()
{
    return FindSettingsFile(ProgramDirectory() + "tovik.ini", UserSettingsPath());
}

bool ReadableByOthers(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // Only the group and other read bits are checked; write or execute bits alone give false.
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
