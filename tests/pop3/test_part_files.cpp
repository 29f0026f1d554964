// The part files' names on disk: scratch files carry their writer's pid and
// are swept once that writer is gone, and nothing else is; a part is renamed
// into a free name without ever replacing a file; a part as it came gets the
// next free TempN.mme.

#include "pop3/part_files.h"
#include "pop3/pop3_client.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The pid of a process that has ended and been reaped.
pid_t GonePid()
{
    // Child and parent split here: the child ends at once, and the parent reaps it with waitpid
    // before returning. So no zombie entry is left for the returned pid, and nothing is running
    // under it.
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(PartFiles, ScratchFilesAreHiddenAndCarryTheWritersPid)
{
    const TempDir dir;
    std::string first;
    std::string second;
    // Both calls use the same directory, so the test can compare the two paths each call writes
    // into its output string.
    const TFd a = CreateScratchFile(dir.Path(), first);
    const TFd b = CreateScratchFile(dir.Path(), second);
    ASSERT_TRUE(a.Valid() && b.Valid());
    EXPECT_NE(first, second);
    // The path is the directory, a hidden ".tovik-" name, this process's pid and a dash, with
    // something before ".part" that makes the two names differ, for example ".tovik-4242-…part".
    const std::string prefix = dir.Path() + ".tovik-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(first.starts_with(prefix) && first.ends_with(".part")) << first;
    // The sweep runs while this process is still alive, so a file carrying its pid must survive.
    SweepScratchFiles(dir.Path());
    EXPECT_TRUE(fs::exists(first)) << "a file of this process was swept";
}

TEST(PartFiles, OnlyScratchFilesOfGoneWritersAreSwept)
{
    const TempDir dir;
    // gone names a reaped child. alive is this process's parent, which getppid reports only while
    // it runs.
    const std::string gone = std::to_string(GonePid());
    const std::string alive = std::to_string(::getppid());
    // The seven-digit counter shows that the counter is not limited to one digit.
    const std::vector<std::string> swept = {".tovik-" + gone + "-1.part", ".tovik-" + gone + "-1234567.part"};
    // Each kept name breaks the scratch pattern in one way: a live writer, a suffix after ".part",
    // a non-digit counter, a leading zero, a missing or empty field, an over-long pid, a missing
    // leading dot, or a name of another kind.
    const std::vector<std::string> kept = {
        ".tovik-" + alive + "-1.part",      // its writer runs
        ".tovik-" + gone + "-1.part.bak",   // not our name
        ".tovik-" + gone + "-x.part",
        ".tovik-0" + gone + "-1.part",
        ".tovik-" + gone + "-01.part",
        ".tovik-" + gone + ".part",
        ".tovik--1.part",
        ".tovik-99999999999-1.part",
        "tovik-" + gone + "-1.part",
        ".report.pdf.part",
        "report.part",
        "Temp1.mme",
    };
    for (const std::string& name : swept)
        WriteFileBytes(dir.Path() + name, "half a part");
    for (const std::string& name : kept)
        WriteFileBytes(dir.Path() + name, "someone's file");
    // Our name, but no regular file of ours: left alone.
    fs::create_directory(dir.Path() + ".tovik-" + gone + "-2.part");
    // This symlink carries a swept-looking name but points at a kept file. The later checks show
    // that the sweep neither removes the link nor writes through it.
    fs::create_symlink(dir.Path() + "Temp1.mme", dir.Path() + ".tovik-" + gone + "-3.part");

    SweepScratchFiles(dir.Path());
    for (const std::string& name : swept)
        EXPECT_FALSE(fs::exists(dir.Path() + name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(dir.Path() + name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.Path() + ".tovik-" + gone + "-2.part"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() + ".tovik-" + gone + "-3.part"));
    EXPECT_EQ(ReadFileBytes(dir.Path() + "Temp1.mme"), "someone's file");
}

TEST(PartFiles, APartIsRenamedToAFreeNameAndNeverReplacesOne)
{
    const TempDir dir;
    WriteFileBytes(dir.Path() + "report.txt", "older");
    WriteFileBytes(dir.Path() + "report_1.txt", "older 1");
    // Each round's part holds the name it should land on, so reading the target back proves where
    // it went. report.txt and report_1.txt are taken, so the first part becomes report_2.txt and
    // the second report_3.txt.
    for (const char* expected : {"report_2.txt", "report_3.txt"}) {
        WriteFileBytes(dir.Path() + "part", expected);
        const std::optional<std::string> name = RenameToFreeName(dir.Path() + "part", dir.Path(), "report.txt");
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, expected);
        EXPECT_EQ(ReadFileBytes(dir.Path() + expected), expected);
    }
    EXPECT_EQ(ReadFileBytes(dir.Path() + "report.txt"), "older");
    EXPECT_EQ(ReadFileBytes(dir.Path() + "report_1.txt"), "older 1");
    // When the source does not exist, the call returns an empty optional instead of a name.
    EXPECT_FALSE(RenameToFreeName(dir.Path() + "missing", dir.Path(), "x.txt"));
}

TEST(PartFiles, APartAsItCameTakesTheNextFreeTemporaryName)
{
    const TempDir dir;
    // TempFileCount is shared state, so the test works relative to its current value. Temp(base+1)
    // is occupied, so the part asked for at base+1 lands at base+2, and the counter is left there.
    const int base = TempFileCount;
    WriteFileBytes(dir.Path() + "Temp" + std::to_string(base + 1) + ".mme", "the only copy of an older part");
    WriteFileBytes(dir.Path() + "part", "new");
    const std::string path = RenameToTempName(dir.Path() + "part", dir.Path(), base + 1);
    EXPECT_EQ(path, dir.Path() + "Temp" + std::to_string(base + 2) + ".mme");
    EXPECT_EQ(TempFileCount, base + 2);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(ReadFileBytes(dir.Path() + "Temp" + std::to_string(base + 1) + ".mme"), "the only copy of an older part");
}

}  // namespace
