// The file lock: one holder at a time, across open files of one process and
// across processes; given up when the holder ends, a kill included; its text
// says who holds it; never taken through a symbolic link.

#include "platform/exception.h"
#include "platform/file_lock.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

// A second TryLock on the same path fails while the first holder lives, even from the same process
// through another open file. Leaving the block destroys the first holder, which frees the lock for
// the TryLock that follows.
TEST(FileLock, OneHolderAtATimeUntilItLetsGo)
{
    const TempDir dir;
    const std::string path = dir.Path() + "lock";
    {
        std::optional<TFileLock> first = TFileLock::TryLock(path);
        ASSERT_TRUE(first);
        EXPECT_FALSE(TFileLock::TryLock(path)) << "a second open file of the same process took it";
        first->SetText("tovik-cli 42\n");
        EXPECT_EQ(TFileLock::ReadText(path), "tovik-cli 42\n");
        first->SetText("tovik 7\n");  // replaced, not appended
        EXPECT_EQ(TFileLock::ReadText(path), "tovik 7\n");
    }
    EXPECT_TRUE(TFileLock::TryLock(path));
    // The lock file stays behind, readable and writable by its owner only. Masking with perms::all
    // leaves just the nine permission bits to compare.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(FileLock, AKilledHolderLeavesItFree)
{
    const TempDir dir;
    const std::string path = dir.Path() + "lock";
    // The pipe makes the parent wait until the child has tried the lock, so the parent's own
    // TryLock can only come after it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::optional<TFileLock> lock = TFileLock::TryLock(path);
        const char said = lock ? 'y' : 'n';
        // The child then pauses with the lock held until the SIGKILL. No destructor runs, so only
        // the end of the process can release the lock.
        [[maybe_unused]] const ssize_t wrote = ::write(ready[1], &said, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(said, 'y');
    EXPECT_FALSE(TFileLock::TryLock(path)) << "another process holds it";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // waitpid has reaped the child, so its descriptors are closed when the lock is tried again.
    EXPECT_TRUE(TFileLock::TryLock(path));
}

TEST(FileLock, NeverThroughASymbolicLink)
{
    const TempDir dir;
    // The link points at a name that does not exist, so following it would create that file.
    std::filesystem::create_symlink(dir.Path() + "elsewhere", dir.Path() + "lock");
    EXPECT_THROW(TFileLock::TryLock(dir.Path() + "lock"), EFileError);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "elsewhere"));
    // ReadText through the link gives empty text rather than throwing.
    EXPECT_EQ(TFileLock::ReadText(dir.Path() + "lock"), "");
}

}  // namespace
