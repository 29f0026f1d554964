// The seen-id store: where it lives, what survives a save, and that damaged
// or foreign files never pass for a record.

#include "accounts/seen_ids.h"
#include "platform/exception.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

Thostrec Account(const std::string& name, const std::string& server)
{
    Thostrec account;
    account.hostName = name;
    account.popServer = server;
    return account;
}

// Sets an environment variable for a scope (nullopt: unset).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

void Overwrite(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(SeenIdStore, DirectoryFollowsXdgStateHome)
{
    const ScopedEnv home("HOME", "/home/someone");
    struct Case {
        std::optional<std::string> xdg;
        std::string expected;
    };
    for (const Case& c : {Case{"/var/state", "/var/state/tovik"}, Case{std::nullopt, "/home/someone/.local/state/tovik"},
                          Case{"relative/path", "/home/someone/.local/state/tovik"}}) {
        const ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        EXPECT_EQ(TSeenIdStore::DefaultDirectory(), c.expected) << c.xdg.value_or("(unset)");
    }
}

TEST(SeenIdStore, SavesAndLoadsPerAccountAndServer)
{
    TempDir dir;
    const std::string where = dir.Path() + "made/on/demand";
    const TSeenIdStore store(where);
    const Thostrec home = Account("home", "pop.example.com");
    // Line breaks in a name must not forge lines of the file.
    const Thostrec odd = Account("two\nlines\\", "pop.example.com");

    EXPECT_FALSE(store.Load(home).known);
    TSeenIds seen;
    seen.ids = {"a1", "b2"};
    store.Save(home, seen);
    TSeenIds counted;
    counted.lastCount = 7;
    store.Save(odd, counted);

    const TSeenIds back = store.Load(home);
    EXPECT_TRUE(back.known);
    EXPECT_EQ(back.ids, seen.ids);
    EXPECT_FALSE(back.lastCount);
    EXPECT_EQ(store.Load(odd).lastCount, 7);
    EXPECT_TRUE(store.Load(odd).ids.empty());
    // Same name on another server, or another name on this one: nothing known.
    EXPECT_FALSE(store.Load(Account("home", "pop.example.net")).known);
    EXPECT_FALSE(store.Load(Account("work", "pop.example.com")).known);

    // Private, and no temporary file is left behind.
    struct stat info {};
    ASSERT_EQ(stat(where.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(where))
        EXPECT_TRUE(entry.path().filename().string().starts_with("seen-")) << entry.path();
}

TEST(SeenIdStore, DamagedOrForeignFilesAreUnknown)
{
    TempDir dir;
    const TSeenIdStore store(dir.Path());
    const Thostrec account = Account("home", "pop.example.com");
    TSeenIds seen;
    seen.ids = {"x"};
    store.Save(account, seen);
    std::ifstream in(store.PathFor(account), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(good.ends_with("end\n"));

    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"cut short before its end", good.substr(0, good.size() - 4)},
        {"empty", ""},
        {"another program's file", "something else\n"},
        {"another account's key", "tovik seen ids 1\nkey other\npop.example.com\nid x\nend\n"},
    };
    for (const auto& [name, text] : damaged) {
        Overwrite(store.PathFor(account), text);
        EXPECT_FALSE(store.Load(account).known) << name;
    }
}

TEST(SeenIdStore, SaveFailsWithAFileErrorWhereItCannotWrite)
{
    TempDir dir;
    Overwrite(dir.Path() + "blocker", "a file where the directory should be");
    const TSeenIdStore store(dir.Path() + "blocker/tovik");
    EXPECT_THROW(store.Save(Account("home", "pop"), TSeenIds{}), EFileError);
}
