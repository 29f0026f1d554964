/*
 * Checks where an account's Maildir is placed. A setting given explicitly wins, with ~ taken as
 * HOME. Without one, a folder named after the account goes under the user data directory for a
 * user config, or beside the settings file otherwise. ScopedEnv pins HOME and XDG_DATA_HOME so the
 * results do not depend on the machine.
 */
#include "accounts/mailbox_place.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

TEST(MailboxPlace, TheKeyElseAFolderPerAccountBesideTheSettings)
{
    const ScopedEnv home("HOME", "/home/taro");
    // XDG_DATA_HOME is unset, so the user-config cases fall back to HOME/.local/share.
    const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // For BesideProgram and Named, mail goes under the ini's directory, /opt/tovik; the file name
    // itself plays no part.
    const std::string ini = "/opt/tovik/tovik.ini";
    struct Case {
        const char* setting;
        const char* account;
        TSettingsOrigin origin;
        const char* folder;
    } const cases[] = {
        {"", "work", TSettingsOrigin::UserConfig, "/home/taro/.local/share/tovik/mail/work"},
        {"", "work", TSettingsOrigin::BesideProgram, "/opt/tovik/mail/work"},
        {"", "work", TSettingsOrigin::Named, "/opt/tovik/mail/work"},
        {"~/Maildir", "work", TSettingsOrigin::UserConfig, "/home/taro/Maildir"},
        {"/srv/mail/x", "work", TSettingsOrigin::BesideProgram, "/srv/mail/x"},
        // An account name never leaves the mail folder.
        {"", "../../etc", TSettingsOrigin::UserConfig, "/home/taro/.local/share/tovik/mail/___.._etc"},
        {"", "a/b", TSettingsOrigin::UserConfig, "/home/taro/.local/share/tovik/mail/a_b"},
        {"", "", TSettingsOrigin::UserConfig, "/home/taro/.local/share/tovik/mail/_"},
        // Shift-JIS from the settings file becomes a UTF-8 folder name.
        {"", "\x8e\x64\x8e\x96", TSettingsOrigin::UserConfig, "/home/taro/.local/share/tovik/mail/仕事"},
    };
    // Streaming the account and the setting names the failing case; an empty account name still
    // gets a folder, "_".
    for (const auto& c : cases)
        EXPECT_EQ(MailboxDirectory(c.setting, c.account, c.origin, ini), c.folder) << c.account << " " << c.setting;
}

TEST(MailboxPlace, FollowsXdgDataHomeWhenItIsAbsolute)
{
    const ScopedEnv home("HOME", "/home/taro");
    {
        // An absolute XDG_DATA_HOME replaces HOME/.local/share outright, giving /data/tovik/mail.
        const ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(UserMailDirectory(), "/data/tovik/mail");
    }
    // An empty or relative XDG_DATA_HOME is ignored, just as if it were unset.
    for (const char* ignored : {"", "relative/data"}) {
        const ScopedEnv data("XDG_DATA_HOME", std::string(ignored));
        EXPECT_EQ(UserMailDirectory(), "/home/taro/.local/share/tovik/mail") << ignored;
    }
}
