// tovik-cli password set|clear on a real keyring (with_keyring.sh), and the
// stored password accepted by a real Dovecot login through check.

#include "cli_process.h"
#include "ini_file.h"
#include "support/dovecot_mailbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Fixture for the keyring tests; its only job is to decide in SetUp whether they run at all.
class CliKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the presence of the variable is tested, so any value, even an empty one, lets the
        // tests run.
        if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
            GTEST_SKIP() << "runs inside tests/support/with_keyring.sh";
    }
};

// A settings file whose account has no passwd key.
std::string KeyringIni(const TempDir& dir, const std::string& user, const std::string& extra = "")
{
    // WriteIni is used here only for the path it returns, because the next line overwrites that
    // file completely with an account that has no passwd key.
    const std::string ini = WriteIni(dir, {{.name = "box"}});
    // The extra text goes after the port line as given, so a caller must end it with its own CR LF
    // if it is to be a complete key.
    WriteFileBytes(ini, "[SetInfo]\r\ncount=1\r\nhost1=box\r\n\r\n[box]\r\nhost_pop=127.0.0.1\r\nid=" + user +
                            "\r\nport=" + std::to_string(DovecotPort()) + "\r\n" + extra);
    return ini;
}

TEST_F(CliKeyring, SetFromStandardInputThenCheckLogsInThenClear)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n", "Subject: b\r\n\r\n2\r\n", "Subject: c\r\n\r\n3\r\n"});
    const TempDir dir;
    const std::string ini = KeyringIni(dir, user);

    // Only the first line of standard input is taken as the password; the second line must have no
    // effect. Afterwards, clear picks the account by number and the last clear gives no --account
    // at all, which works because the file has a single account.
    const CliRun set = RunCli({"password", "set", "--ini", ini, "--account", "box"}, {.input = "pass\nignored\n"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "password for " + user + "@127.0.0.1 stored in the keyring\n");
    EXPECT_EQ(set.out, "");

    const CliRun check = RunCli({"check", "--ini", ini});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "3\n");

    const CliRun clear = RunCli({"password", "clear", "--ini", ini, "--account", "1"});
    EXPECT_EQ(clear.status, 0) << clear.err;
    EXPECT_EQ(clear.err, "password for " + user + "@127.0.0.1 removed from the keyring\n");
    // Clearing again when nothing is stored still exits 0, with its own message.
    const CliRun again = RunCli({"password", "clear", "--ini", ini});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "no password for " + user + "@127.0.0.1 in the keyring\n");

    const CliRun none = RunCli({"check", "--ini", ini});
    // Once the keyring is empty, check fails with the login status 3, and the message names all
    // three sources it tried.
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err,
              "tovik-cli: account box: no password: no passwd key, no password_command, and none in the keyring\n");
}

TEST_F(CliKeyring, PasswordCommandComesBeforeTheKeyring)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    const TempDir dir;
    // The command prints two lines, yet the check below logs in, so only the first line, "pass",
    // is used as the password.
    const std::string ini = KeyringIni(dir, user, "password_command=printf \"pass\\nsecond\\n\"\r\n");
    // The keyring's wrong password is never asked for.
    const CliRun set = RunCli({"password", "set", "--ini", ini}, {.input = "wrong\n"});
    // Set still exits 0 and adds a note rather than an error.
    EXPECT_EQ(set.status, 0);
    EXPECT_NE(set.err.find("note: the account's password_command comes first"), std::string::npos) << set.err;

    const CliRun check = RunCli({"check", "--ini", ini});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "1\n");
    // The keyring outlives the test, so the entry is cleared at the end; its status is not
    // checked.
    RunCli({"password", "clear", "--ini", ini});
}

}  // namespace
