// Where tovik-cli finds tovik.ini without --ini, how it treats a file that
// others may read, and where fetch puts the files it writes.

#include "cli_process.h"
#include "ini_file.h"
#include "support/dovecot_mailbox.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A copy of tovik-cli in a directory of its own, and a home directory with
// its configuration directory, as a user of the installed program has them.
class Installed : public ::testing::Test {
protected:
    // Members initialise in declaration order, and every path below is built from root, so root
    // must stay declared first.
    TempDir root;
    const std::string home = root.Path("home");
    const std::string program = root.Path("bin") + "tovik-cli";
    const std::string besideIni = root.Path("bin") + "tovik.ini";
    const std::string userIni = root.Path("home/.config/tovik") + "tovik.ini";
    // Path evidently returns a name ending in a separator, as the names appended elsewhere show.
    // parent_path of "…/work/" gives "…/work" with no trailing separator, which is the form the
    // program prints for the current directory.
    const std::string currentDir = fs::path(root.Path("work")).parent_path().string();  // where the program runs
    // For the fixture's lifetime HOME and the XDG directories point into root. Because home ends
    // in a separator, ".config" and ".local/share" are simply appended to it.
    ScopedEnv homeEnv{"HOME", home};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home + ".config"};
    ScopedEnv dataEnv{"XDG_DATA_HOME", home + ".local/share"};

    void SetUp() override
    {
        // The built binary is copied into bin/ so that a lookup beside the program sees
        // bin/tovik.ini, and owner_all makes the copy executable.
        fs::copy_file(CliPath(), program);
        fs::permissions(program, fs::perms::owner_all);
    }

    // A settings file at path; setInfoKeys go into [SetInfo].
    static void Write(const std::string& path, const std::vector<IniAccount>& accounts,
                      const std::string& setInfoKeys = "", fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
    {
        std::string text = IniText(accounts);
        // The keys go right after the first CRLF, that is after the "[SetInfo]" header line. For
        // "[SetInfo]\r\n…" they land at offset 11. An empty string leaves the text unchanged.
        text.insert(text.find("\r\n") + 2, setInfoKeys);
        WriteFileBytes(path, text);
        // Permissions are set after writing so the warning test can pass wider modes than the
        // default owner read and write.
        fs::permissions(path, perms);
    }

    // Every run uses the copied program and starts in currentDir, which the fetch test checks is
    // still empty at its end.
    CliRun Run(const Lines& args) const { return RunCli(args, {.workDir = currentDir, .program = program}); }

    std::string Places(const std::string& ini, const std::string& attachDir) const
    {
        // These are the two stderr lines the program writes to name where it found the settings
        // and where attachments go.
        return "settings file: " + ini + "\nattachment directory: " + attachDir + "\n";
    }
};

TEST_F(Installed, UsersSettingsAreReadUnlessAFileLiesBesideTheProgram)
{
    Write(userIni, {{.name = "mine", .server = "pop.example.net"}});
    const CliRun user = Run({"accounts"});
    EXPECT_EQ(user.status, 0) << user.err;
    EXPECT_EQ(user.out, "1\tmine\tpop.example.net\tjoe\n");
    EXPECT_EQ(user.err, Places(userIni, home + "Downloads/tovik"));

    // The user's file from above is still there; the file beside the program wins over it. The
    // attachment directory then becomes the current directory.
    Write(besideIni, {{.name = "portable", .server = "pop.example.org"}});
    const CliRun portable = Run({"accounts"});
    EXPECT_EQ(portable.status, 0) << portable.err;
    EXPECT_EQ(portable.out, "1\tportable\tpop.example.org\tjoe\n");
    EXPECT_EQ(portable.err, Places(besideIni, currentDir + " (the current directory)"));
}

TEST_F(Installed, AttachmentDirectoryShownFollowsAttachDirAndWhereTheSettingsAre)
{
    struct Case {
        const char* what;
        bool beside;
        std::string setInfoKeys;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"user's settings, no key", false, "", home + "Downloads/tovik"},
        {"user's settings, ~/ key", false, "attach_dir=~/Mail/files\r\n", home + "Mail/files"},
        {"portable, absolute key", true, "attach_dir=/srv/mail\r\n", "/srv/mail"},
        {"portable, no key", true, "", currentDir + " (the current directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A portable case leaves besideIni behind, and it would shadow a later user's-settings
        // case, so it is removed first. The user's file may stay, since a file beside the program
        // wins anyway.
        fs::remove(besideIni);
        Write(c.beside ? besideIni : userIni, {{.name = "a"}}, c.setInfoKeys);
        const CliRun run = Run({"accounts"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, Places(c.beside ? besideIni : userIni, c.expected));
    }
    // Showing it does not make it.
    EXPECT_FALSE(fs::exists(home + "Downloads"));
}

TEST_F(Installed, NoSettingsFileNamesBothPlaces)
{
    const CliRun run = Run({"check"});
    // With neither file present: status 4, nothing on stdout, and both places named, the one
    // beside the program first.
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tovik-cli: no settings file at " + besideIni + " or " + userIni + "\n");
}

TEST_F(Installed, SettingsOthersCanReadAreWarnedAboutOnceAndStillUsed)
{
    // The script covers a single session, used only by the final check; the accounts runs make no
    // connection.
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT",
                           "S: +OK 2 300", "C: QUIT", "S: +OK bye"});
    const std::string warning = "tovik-cli: warning: " + userIni +
                                " can be read by other users and may hold passwords; chmod 600 " + userIni + "\n";
    using P = fs::perms;
    // Group-readable alone warns just like group- and other-readable.
    for (const P perms : {P::owner_read | P::owner_write | P::group_read | P::others_read,
                          P::owner_read | P::owner_write | P::group_read}) {
        Write(userIni, {{.name = "box", .port = server.Port()}}, "", perms);
        const CliRun list = Run({"accounts"});
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out, "1\tbox\t127.0.0.1\tjoe\n");
        EXPECT_EQ(list.err, warning + Places(userIni, home + "Downloads/tovik"));
    }
    const CliRun check = Run({"check"});
    EXPECT_EQ(check.status, 0) << check.err;
    // check prints no places lines, only the warning, and its stdout is the message count that
    // STAT gave.
    EXPECT_EQ(check.out, "2\n");
    EXPECT_EQ(check.err, warning);
}

const std::string kWithAttachment =
    "Subject: files\r\n"
    "Content-Type: multipart/mixed; boundary=\"sep42\"\r\n"
    "\r\n"
    "--sep42\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "see the report\r\n"
    "--sep42\r\n"
    "Content-Type: text/plain; name=\"report.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "aGVsbG8gd29ybGQK\r\n"
    "--sep42--\r\n";

TEST_F(Installed, FetchWritesIntoTheAttachmentDirectoryMadeWhenMissing)
{
    TOVIK_REQUIRE_DOVECOT();
    const TempDir given;
    struct Case {
        const char* what;
        std::string setInfoKeys;
        Lines extraArgs;
        std::string filesIn;
    };
    const std::vector<Case> cases = {
        {"download directory", "", {}, home + "Downloads/tovik/"},
        {"attach_dir with ~/", "attach_dir=~/post/in\r\n", {}, home + "post/in/"},
        {"--dir wins", "attach_dir=~/unused\r\n", {"--dir", given.Path()}, given.Path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's server mailbox is new, and may give its message the
        // id and size of the one before: a fresh local mailbox, so that the
        // message is delivered (and its attachment saved) again.
        fs::remove_all(home + ".local/share/tovik/mail");
        const std::string user = NewMailbox({kWithAttachment});
        Write(userIni, {{.name = "box", .id = user, .password = kDovecotPassword, .port = DovecotPort()}},
              c.setInfoKeys);
        Lines args = {"fetch"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "files\n");
        EXPECT_EQ(ReadFileBytes(c.filesIn + "report.txt"), "hello world\n");
    }
    // --dir won, so ~/unused was never created, and no run wrote anything into the working
    // directory.
    EXPECT_FALSE(fs::exists(home + "unused"));
    EXPECT_TRUE(fs::is_empty(currentDir));
}

TEST_F(Installed, AttachmentDirectoryThatCannotBeMadeStopsFetchBeforeConnecting)
{
    // Nothing listens on port 1: a connection attempt would fail with another message.
    WriteFileBytes(home + "blocker", "a file, not a directory");
    // ~/blocker is a regular file, so ~/blocker/in cannot be created. The run must fail on that
    // with status 6 before any connection is tried.
    Write(userIni, {{.name = "box", .port = 1}}, "attach_dir=~/blocker/in\r\n");
    const CliRun run = Run({"fetch"});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("tovik-cli: cannot create the attachment directory " + home + "blocker/in: "))
        << run.err;
}

}  // namespace
