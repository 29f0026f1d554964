/*
 * Finds the folder of each account's mailbox. An explicit maildir setting comes first, expanded
 * for "~/". Without one, settings from the user's config put each account's mail under the user
 * data directory. Other settings keep their mail in mail/ beside the settings file. Account names
 * are turned from Shift-JIS into UTF-8 and made into a single path component.
 */
#include "accounts/mailbox_place.h"

#include "accounts/attach_dir.h"
#include "platform/sjis.h"

#include <cstdlib>

std::string AccountFolderName(const std::string& accountName)
{
    std::string name = SjisToUtf8(accountName);
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    // Only the leading run of dots becomes '_': "..x" gives "__x", while "a.b" stays as it is.
    for (char& c : name) {
        if (c != '.')
            break;
        c = '_';
    }
    return name.empty() ? "_" : name;
}

std::string UserMailDirectory()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The XDG rule: a relative value is invalid and ignored.
    const std::string base = dataHome != nullptr && dataHome[0] == '/' ? dataHome : HomeDirectory() + "/.local/share";
    return base + "/tovik/mail";
}

std::string MailboxDirectory(const std::string& maildirSetting, const std::string& accountName,
                             TSettingsOrigin origin, const std::string& settingsPath)
{
    if (!maildirSetting.empty())
        return ExpandHome(SjisToUtf8(maildirSetting));
    if (origin == TSettingsOrigin::UserConfig)
        return UserMailDirectory() + "/" + AccountFolderName(accountName);
    const auto slash = settingsPath.rfind('/');
    const std::string beside = slash == std::string::npos ? std::string(".") : settingsPath.substr(0, slash);
    // "/tovik.ini" gives an empty beside and so "/mail/<name>". A bare "tovik.ini" has no slash
    // and gives "./mail/<name>".
    return (beside.empty() ? std::string() : beside) + "/mail/" + AccountFolderName(accountName);
}
