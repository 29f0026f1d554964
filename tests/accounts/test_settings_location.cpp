// Where tovik.ini is looked for, whether it is kept private, and where
// attachment files go.

#include "accounts/attach_dir.h"
#include "accounts/settings_location.h"
#include "platform/exception.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own new temporary directory and deletes it afterwards. Tests
// build settings files and directories inside it and pass their full paths to the code under test.
class Location : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tovik-location-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place and creates the directory, so pattern
        // holds the real path afterwards. A null return means nothing was created, and the test
        // stops before dir_ is used.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Owner permissions come back first because one test leaves a directory without write
        // permission, which would stop remove_all from deleting its entries. Errors are swallowed
        // so cleanup never fails a test.
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Creates name, and any missing parent directories, as a file holding one section heading,
    // then sets its mode to exactly perms. It returns the full path. The default mode is owner
    // read and write only, that is 0600.
    std::string Touch(const std::string& name, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const
    {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        // The unnamed ofstream is destroyed at the end of this statement, so the file is written
        // and closed before its mode is changed.
        std::ofstream(path) << "[SetInfo]\n";
        fs::permissions(path, perms);
        return path.string();
    }

    fs::path dir_;
};

// The file beside the program is taken whenever it exists. Otherwise the user path comes back even
// when nothing is there, with exists false, so a caller still has a place to create the file.
TEST_F(Location, FileBesideTheProgramWinsOverTheUsersOne)
{
    struct Case {
        const char* what;
        bool beside;
        bool user;
        std::string expectedName;
        TSettingsOrigin origin;
        bool exists;
    };
    const Case cases[] = {
        {"both", true, true, "prog/tovik.ini", TSettingsOrigin::BesideProgram, true},
        {"beside only", true, false, "prog/tovik.ini", TSettingsOrigin::BesideProgram, true},
        {"user only", false, true, "config/tovik/tovik.ini", TSettingsOrigin::UserConfig, true},
        {"neither", false, false, "config/tovik/tovik.ini", TSettingsOrigin::UserConfig, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are cleared at the start of each case so that a file from the previous case
        // cannot affect this one.
        fs::remove_all(dir_ / "prog");
        fs::remove_all(dir_ / "config");
        if (c.beside)
            Touch("prog/tovik.ini");
        if (c.user)
            Touch("config/tovik/tovik.ini");
        const TSettingsFile found = FindSettingsFile(Path("prog/tovik.ini"), Path("config/tovik/tovik.ini"));
        EXPECT_EQ(found.path, Path(c.expectedName));
        EXPECT_EQ(found.origin, c.origin);
        EXPECT_EQ(found.exists, c.exists);
    }
}

// A directory with the settings file's name does not count as the file beside the program, so the
// user's file is chosen instead.
TEST_F(Location, DirectoryNamedTovikIniBesideTheProgramIsNoSettingsFile)
{
    fs::create_directories(dir_ / "prog/tovik.ini");
    const std::string user = Touch("config/tovik/tovik.ini");
    const TSettingsFile found = FindSettingsFile(Path("prog/tovik.ini"), user);
    EXPECT_EQ(found.path, user);
    EXPECT_EQ(found.origin, TSettingsOrigin::UserConfig);
}

TEST(UserSettingsPath, FollowsXdgConfigHomeElseDotConfig)
{
    const ScopedEnv home("HOME", "/home/taro");
    // An unset, empty or relative XDG_CONFIG_HOME all give HOME/.config. Only an absolute value is
    // used, and its trailing slash produces no doubled separator.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/home/taro/.config/tovik/tovik.ini"},
        {"", "/home/taro/.config/tovik/tovik.ini"},
        {"relative/cfg", "/home/taro/.config/tovik/tovik.ini"},  // invalid by the XDG rule
        {"/srv/cfg", "/srv/cfg/tovik/tovik.ini"},
        {"/srv/cfg/", "/srv/cfg/tovik/tovik.ini"},
    };
    for (const auto& [xdg, expected] : cases) {
        SCOPED_TRACE(xdg.value_or("(unset)"));
        // config is local to the loop body, so each case's value is set for one pass only.
        const ScopedEnv config("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(UserSettingsPath(), expected);
    }
}

TEST_F(Location, GroupOrOtherReadBitsMakeTheFileReadableByOthers)
{
    using P = fs::perms;
    // Only the group-read and others-read bits decide the result. Group write alone gives false,
    // and so does a missing file, without throwing.
    const std::pair<P, bool> cases[] = {
        {P::owner_read | P::owner_write, false},
        {P::owner_read, false},
        {P::owner_read | P::owner_write | P::group_read, true},
        {P::owner_read | P::owner_write | P::others_read, true},
        {P::owner_read | P::owner_write | P::group_write, false},  // written, not read
    };
    for (const auto& [perms, readable] : cases) {
        // The mode is traced as a number. For example, owner read and write plus group read is
        // 0640, which shows as 416.
        SCOPED_TRACE(static_cast<int>(perms));
        EXPECT_EQ(ReadableByOthers(Touch("tovik.ini", perms)), readable);
    }
    EXPECT_FALSE(ReadableByOthers(Path("absent.ini")));
}

TEST(ExpandHome, OnlyALeadingTildeSlashIsTheHomeDirectory)
{
    // HOME ends in a slash here, so this checks that "~" loses the slash while "~/mail" does not
    // double it. "~user" forms, a tilde after the start and the empty string all pass through
    // unchanged.
    const ScopedEnv home("HOME", "/home/taro/");
    const std::pair<std::string, std::string> cases[] = {
        {"~/mail", "/home/taro/mail"},
        {"~", "/home/taro"},
        {"~/", "/home/taro/"},
        {"~hanako/mail", "~hanako/mail"},
        {"/var/mail/~/x", "/var/mail/~/x"},
        {"mail/~/x", "mail/~/x"},
        {"", ""},
    };
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(ExpandHome(written), expected) << written;
}

// An attach_dir written in the settings wins for every origin. Absolute and relative paths stay as
// written, while a leading ~/ is expanded against HOME and the Shift-JIS name comes back as UTF-8.
TEST_F(Location, AttachDirFromTheSettingsWinsWhereverTheyCameFrom)
{
    const ScopedEnv home("HOME", dir_.string());
    const std::string kaisha = "\x89\xEF\x8E\xD0";  // 会社 in Shift-JIS, as the file holds it
    for (const TSettingsOrigin origin :
         {TSettingsOrigin::BesideProgram, TSettingsOrigin::UserConfig, TSettingsOrigin::Named}) {
        SCOPED_TRACE(static_cast<int>(origin));
        EXPECT_EQ(AttachDirectory("/srv/files", origin), "/srv/files");
        EXPECT_EQ(AttachDirectory("~/" + kaisha, origin), dir_.string() + "/会社");
        EXPECT_EQ(AttachDirectory("relative", origin), "relative");
    }
}

TEST_F(Location, WithoutAttachDirAPortableInstallKeepsTheCurrentDirectory)
{
    // With no attach_dir, a file beside the program or one named explicitly gives an empty string,
    // which leaves attachments in the current directory.
    EXPECT_EQ(AttachDirectory("", TSettingsOrigin::BesideProgram), "");
    EXPECT_EQ(AttachDirectory("", TSettingsOrigin::Named), "");
}

TEST_F(Location, WithoutAttachDirUserSettingsUseTheDownloadDirectory)
{
    // The user's own download directory, localised as a Japanese desktop sets it.
    const ScopedEnv home("HOME", dir_.string());
    const ScopedEnv config("XDG_CONFIG_HOME", Path("config"));
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\n";
    EXPECT_EQ(DownloadDirectory(), Path("ダウンロード"));
    // For the user's own settings, the default is a tovik subdirectory of the download directory.
    // That directory is read from user-dirs.dirs under XDG_CONFIG_HOME, with $HOME replaced.
    EXPECT_EQ(AttachDirectory("", TSettingsOrigin::UserConfig), Path("ダウンロード") + "/tovik");
}

TEST_F(Location, DownloadDirectoryFallsBackToDownloadsInTheHomeDirectory)
{
    const ScopedEnv home("HOME", dir_.string());
    const ScopedEnv config("XDG_CONFIG_HOME", Path("config"));
    // No user-dirs.dirs: xdg-user-dir answers with the home directory itself.
    EXPECT_EQ(DownloadDirectory(), Path("Downloads"));
    // No xdg-user-dir at all: its configuration is not read behind its back.
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/elsewhere\"\n";
    // PATH points at a directory that does not exist, so the helper program cannot be found. The
    // user-dirs.dirs written just above must then be ignored, giving HOME/Downloads.
    const ScopedEnv path("PATH", Path("no-such-bin"));
    EXPECT_EQ(DownloadDirectory(), Path("Downloads"));
}

TEST_F(Location, AttachDirectoryIsCreatedWithItsParents)
{
    const std::string nested = Path("a/b/c");
    MakeAttachDirectory(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    // A second call on a directory that already exists must not throw.
    MakeAttachDirectory(nested);  // already there: fine
    EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(Location, AttachDirectoryThatCannotBeMadeIsAnErrorNamingIt)
{
    // There are three ways to fail: the path is a regular file, it lies under a regular file, or
    // it lies inside a directory the owner cannot write. Each must raise EFileError naming the
    // path.
    const std::string file = Touch("plain-file");
    const std::string locked = Path("locked");
    fs::create_directories(locked);
    // With r-x for the owner, the directory can be listed but no entry can be created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (const std::string& dir : {file, file + "/sub", locked + "/sub"}) {
        SCOPED_TRACE(dir);
        if (dir.starts_with(locked) && ::geteuid() == 0)
            continue;  // root writes anywhere
        try {
            MakeAttachDirectory(dir);
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            EXPECT_NE(e.Message().find(dir), std::string::npos) << e.Message();
        }
    }
}

}  // namespace
