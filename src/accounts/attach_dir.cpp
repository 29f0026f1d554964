/*
 * Works out where attachments go and makes sure that folder exists. A non-empty attach_dir setting
 * is converted from Shift-JIS to UTF-8 and gets a leading "~" expanded. Without a setting, a
 * user-config install gets a tovik folder inside the download directory, and any other origin gets
 * an empty path. MakeAttachDirectory then creates whichever path was chosen.
 */
#include "accounts/attach_dir.h"

#include "platform/command_output.h"
#include "platform/exception.h"
#include "platform/sjis.h"

#include <filesystem>
#include <system_error>

namespace {

std::string WithoutLineEnd(std::string text)
{
    // Removes every trailing '\n' and '\r', so both "\n" and "\r\n" endings go.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

std::string ExpandHome(const std::string& path)
{
    if (path == "~")
        return HomeDirectory();
    // substr(1) keeps the slash, so "~/mail" becomes home + "/mail". A form such as "~user/x" is
    // returned unchanged.
    if (path.starts_with("~/"))
        return HomeDirectory() + path.substr(1);
    return path;
}

std::string DownloadDirectory()
{
    const std::string home = HomeDirectory();
    // xdg-user-dir answers with the home directory itself when no download
    // directory is configured: attachments should not land straight in ~.
    if (const auto printed = CommandOutput({"xdg-user-dir", "DOWNLOAD"})) {
        std::string dir = WithoutLineEnd(*printed);
        // Drops trailing slashes so "/home/a/" compares equal to a home of "/home/a". size() > 1
        // keeps a lone "/".
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // An empty or relative answer falls through to ~/Downloads.
        if (dir.starts_with('/') && dir != home)
            return dir;
    }
    return home + "/Downloads";
}

std::string AttachDirectory(const std::string& attachDirSetting, TSettingsOrigin origin)
{
    // File names are UTF-8 on this system; the settings file is Shift-JIS.
    if (!attachDirSetting.empty())
        return ExpandHome(SjisToUtf8(attachDirSetting));
    if (origin == TSettingsOrigin::UserConfig)
        return DownloadDirectory() + "/tovik";
    return {};
}

void MakeAttachDirectory(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        throw EFileError("cannot create the attachment directory " + dir + ": " + error.message());
    // Checked apart from the create step, so an existing path that is not a directory gets its own
    // message.
    if (!std::filesystem::is_directory(dir, error))
        throw EFileError("the attachment directory " + dir + " is not a directory");
}
