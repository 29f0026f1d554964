// Passwords in a real desktop keyring: gnome-keyring-daemon on a private
// session bus (tests/support/with_keyring.sh), and a real Dovecot login with
// what it returns.

#include "accounts/account_password.h"
#include "accounts/keyring.h"
#include "accounts/mail_check.h"
#include "platform/command_output.h"
#include "support/temp_dir.h"
#include "support/dovecot_mailbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Runs only where TOVIK_TEST_KEYRING is set. TearDown clears every entry that Fresh handed out,
// whether or not the test passed.
class Keyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
            GTEST_SKIP() << "runs inside tests/support/with_keyring.sh";
    }
    void TearDown() override
    {
        for (const auto& [server, user] : made_)
            KeyringClear(server, user);
    }
    // A server/user pair no other test of this run uses.
    std::pair<std::string, std::string> Fresh(const std::string& user)
    {
        // The number of pairs made so far is appended to the user, so Fresh("taro") first gives
        // "taro0", and two calls with one name still differ.
        made_.emplace_back("pop.example.test", user + std::to_string(made_.size()));
        return made_.back();
    }

private:
    std::vector<std::pair<std::string, std::string>> made_;
};

TEST_F(Keyring, StoreLookUpReplaceAndClear)
{
    const auto [server, user] = Fresh("taro");
    EXPECT_EQ(KeyringLookup(server, user).status, TKeyringStatus::NotFound);

    ASSERT_EQ(KeyringStore(server, user, "first pw").status, TKeyringStatus::Ok);
    TKeyringResult found = KeyringLookup(server, user);
    EXPECT_EQ(found.status, TKeyringStatus::Ok);
    EXPECT_EQ(found.secret, "first pw");

    // Storing again replaces: one entry per server and user.
    ASSERT_EQ(KeyringStore(server, user, "second pw").status, TKeyringStatus::Ok);
    EXPECT_EQ(KeyringLookup(server, user).secret, "second pw");
    // Another user of the same server is another entry.
    EXPECT_EQ(KeyringLookup(server, user + "x").status, TKeyringStatus::NotFound);

    EXPECT_EQ(KeyringClear(server, user).status, TKeyringStatus::Ok);
    EXPECT_EQ(KeyringLookup(server, user).status, TKeyringStatus::NotFound);
    // Clearing an entry that is already gone reports NotFound, not Ok.
    EXPECT_EQ(KeyringClear(server, user).status, TKeyringStatus::NotFound);
}

TEST_F(Keyring, EntriesOfSecretToolAreFoundAndOursAreReadableByIt)
{
    // The attributes the README documents for scripts and servers.
    const auto [server, user] = Fresh("script");
    // secret-tool stores under the attributes application=tovik, server and user. Server and user
    // come in as $0 and $1 of sh -c rather than being spliced into the script, and the password
    // arrives on standard input.
    const TCommandRun stored = RunCommand(
        {"sh", "-c", "printf %s 'from secret-tool' | secret-tool store --label=tovik application tovik server \"$0\" user \"$1\"",
         server, user},
        20000);
    ASSERT_TRUE(stored.Succeeded());
    EXPECT_EQ(KeyringLookup(server, user).secret, "from secret-tool");

    ASSERT_EQ(KeyringStore(server, user, "from tovik").status, TKeyringStatus::Ok);
    // The reverse: a secret-tool lookup by the same three attributes prints exactly what
    // KeyringStore saved, with nothing added.
    const TCommandRun looked =
        RunCommand({"secret-tool", "lookup", "application", "tovik", "server", server, "user", user}, 20000);
    EXPECT_EQ(looked.output, "from tovik");
}

TEST_F(Keyring, APasswordFromTheKeyringLogsInToDovecot)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n", "Subject: b\r\n\r\n2\r\n"});
    // Stored under the account's server and user, the pair the check below uses when the account
    // has no password in its file.
    ASSERT_EQ(KeyringStore("127.0.0.1", user, kDovecotPassword).status, TKeyringStatus::Ok);

    Thostrec account;
    account.hostName = "keyring";
    account.popServer = "127.0.0.1";
    account.port = DovecotPort();
    account.userId = user;
    account.passwordInFile = false;  // no passwd key in the section
    const TempDir state;
    // The seen-id store lives in a TempDir of this test, so the check touches no other test's
    // state.
    const TMailCheckResult result = CheckForNewMail(account, TSeenIdStore(state.Path()), TMailCheckOptions{});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.total, 2);

    // The wrong password in the keyring is the server's refusal, as usual.
    ASSERT_EQ(KeyringStore("127.0.0.1", user, "wrong").status, TKeyringStatus::Ok);
    const TMailCheckResult refused = CheckForNewMail(account, TSeenIdStore(state.Path()), TMailCheckOptions{});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Authentication failed");
    // Cleared by hand because this entry was not made through Fresh, so TearDown does not know of
    // it.
    KeyringClear("127.0.0.1", user);
}

// Last: it leaves the keyring locked.
TEST_F(Keyring, ALockedKeyringIsReportedAtOnceNeverPrompted)
{
    const auto [server, user] = Fresh("locked");
    ASSERT_EQ(KeyringStore(server, user, "pw").status, TKeyringStatus::Ok);
    // Locks the login collection through the Secret Service Lock call on the session bus. Every
    // later lookup in the run would then see a locked keyring, hence this test comes last.
    const std::vector<std::string> lock = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                           "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                           "array:objpath:/org/freedesktop/secrets/collection/login"};
    ASSERT_TRUE(RunCommand(lock, 20000).Succeeded());

    const auto start = Clock::now();
    EXPECT_EQ(KeyringLookup(server, user).status, TKeyringStatus::Locked);
    Thostrec host;
    host.popServer = server;
    host.userId = user;
    host.passwordInFile = false;
    try {
        AccountPassword(host);
        ADD_FAILURE() << "a locked keyring gave a password";
    } catch (const EPasswordError& e) {
        EXPECT_EQ(e.WhatKind(), EPasswordError::Kind::KeyringLocked);
        EXPECT_EQ(e.Message(), "no password: the keyring is locked (unlock it, then try again)");
    }
    // The lookup and AccountPassword together must finish within kKeyringLimitMs, showing the
    // locked state fails at once instead of waiting for an unlock.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(kKeyringLimitMs / 1000));

}

}  // namespace
