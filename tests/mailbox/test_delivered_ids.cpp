#include "mailbox/delivered_ids.h"
#include "platform/exception.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using mailbox::TDeliveredIds;

TEST(DeliveredIds, ARecordSurvivesReopening)
{
    TempDir dir;
    const std::string path = dir.Path() + mailbox::kDeliveredIdsName;
    {
        TDeliveredIds ids(path);
        EXPECT_EQ(ids.Size(), 0u);
        ids.Record({"uid-1", "uid-2"});
        ids.Record({"uid-2", "uid-3"});
    }
    const TDeliveredIds again(path);
    EXPECT_EQ(again.Size(), 3u);
    for (const char* id : {"uid-1", "uid-2", "uid-3"})
        EXPECT_TRUE(again.Contains(id)) << id;
    EXPECT_FALSE(again.Contains("uid-4"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DeliveredIds, OnlyWhatCanBeAUidlIdIsKept)
{
    TempDir dir;
    const std::string path = dir.Path() + "ids";
    WriteFileBytes(path, "good\n\nhas space\n" + std::string(71, 'x') + "\n" + std::string(70, 'y') + "\ncut");
    TDeliveredIds ids(path);
    EXPECT_TRUE(ids.Contains("good"));
    EXPECT_TRUE(ids.Contains(std::string(70, 'y')));
    EXPECT_TRUE(ids.Contains("cut"));  // the last line needs no line end
    EXPECT_EQ(ids.Size(), 3u);
    ids.Record({"", "tab\tid", "new"});
    EXPECT_EQ(ids.Size(), 4u);
}

TEST(DeliveredIds, KeepOnlyForgetsIdsTheServerNoLongerHas)
{
    TempDir dir;
    const std::string path = dir.Path() + "ids";
    TDeliveredIds ids(path);
    ids.Record({"a", "b", "c"});
    ids.KeepOnly({"c", "d", "a"});
    const TDeliveredIds again(path);
    EXPECT_TRUE(again.Contains("a"));
    EXPECT_FALSE(again.Contains("b"));
    EXPECT_TRUE(again.Contains("c"));
    EXPECT_FALSE(again.Contains("d"));
}

TEST(DeliveredIds, AFailedWriteRecordsNothing)
{
    TempDir dir;
    TDeliveredIds ids(dir.Path() + "missing-folder/ids");
    EXPECT_THROW(ids.Record({"a"}), EFileError);
    // Not on disk, so not believed: the message will be fetched again.
    EXPECT_FALSE(ids.Contains("a"));
    EXPECT_EQ(ids.Size(), 0u);
}
