#include "mailbox/delivered_ids.h"
#include "mailbox/maildir.h"
#include "platform/exception.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using mailbox::TDeliveredIds;

namespace {

// A Maildir with its record; Record() is the record's text.
struct RecordedMaildir {
    TempDir dir;
    std::string root = dir.Path("mail");
    RecordedMaildir() { mailbox::TMaildir made(root); }
    std::string RecordPath() const { return root + mailbox::kDeliveredIdsName; }
    std::string Record() const { return ReadFileBytes(RecordPath()); }
    void Write(const std::string& text) const { WriteFileBytes(RecordPath(), text); }
};

}  // namespace

TEST(DeliveredIds, ReadsEveryFormItsFileMayHold)
{
    const RecordedMaildir box;
    box.Write("old-id\n"
              "D 1234 sized id.name.host\n"
              "D - unsized other.name\n"
              "\n"
              "has space\n" +
              std::string(257, 'x') + "\n" + std::string(256, 'y') +
              "\n"
              "D 12x bad-size n\n"
              "D 5 slash ../n\n"
              "X 5 kind n\n"
              "D 99 replaced first\n"
              "D 100 replaced second\n"
              "cut");
    const TDeliveredIds ids(box.root);
    const struct {
        const char* id;
        bool known;
        std::uint64_t size;
        const char* name;
    } cases[] = {
        {"old-id", true, 0, ""},  // one id a line, as older versions wrote
        {"sized", true, 1234, "id.name.host"},
        {"unsized", true, 0, "other.name"},
        {"replaced", true, 100, "second"},  // the later line wins
        {"cut", true, 0, ""},               // the last line needs no line end
        {"has", false, 0, ""},
        {"bad-size", false, 0, ""},
        {"slash", false, 0, ""},
        {"kind", false, 0, ""},
    };
    for (const auto& c : cases) {
        const mailbox::TDeliveredEntry* entry = ids.Find(c.id);
        ASSERT_EQ(entry != nullptr, c.known) << c.id;
        if (entry != nullptr) {
            EXPECT_EQ(entry->size, c.size) << c.id;
            EXPECT_EQ(entry->name, c.name) << c.id;
        }
    }
    EXPECT_TRUE(ids.Contains(std::string(256, 'y')));
    EXPECT_EQ(ids.Size(), 6u);
}

// A delivery begun before a kill counts as delivered exactly when the
// Maildir holds its copy, wherever a reader moved it; reading settles it.
TEST(DeliveredIds, ABegunDeliveryCountsOnlyWhenItsCopyIsThere)
{
    const RecordedMaildir box;
    WriteFileBytes(box.root + "new/in-new", "Subject: a\n\nx\n");
    WriteFileBytes(box.root + "cur/in-cur:2,S", "Subject: b\n\nx\n");
    WriteFileBytes(box.root + "tmp/in-tmp", "Subject: c\n\nx\n");
    box.Write("I 10 a in-new\nI 11 b in-cur\nI 12 c in-tmp\nI 13 d nowhere\nD 14 e gone\nI 15 f -\n");
    {
        const TDeliveredIds ids(box.root);
        EXPECT_TRUE(ids.Contains("a"));
        EXPECT_TRUE(ids.Contains("b"));
        EXPECT_FALSE(ids.Contains("c"));  // never moved into new/
        EXPECT_FALSE(ids.Contains("d"));
        EXPECT_TRUE(ids.Contains("e"));  // delivered, then removed by the user: not delivered again
        EXPECT_FALSE(ids.Contains("f"));
    }
    // Settled on disk: the copies' fate no longer matters.
    EXPECT_EQ(box.Record(), "D 10 a in-new\nD 11 b in-cur\nD 14 e gone\n");
    std::filesystem::remove(box.root + "new/in-new");
    EXPECT_TRUE(TDeliveredIds(box.root).Contains("a"));
}

TEST(DeliveredIds, BeginDeliveryAppendsASyncedLineAndCountsOnceTheCopyIsIn)
{
    const RecordedMaildir box;
    box.Write("D 7 old old.name");  // cut short of its line end
    TDeliveredIds ids(box.root);
    ids.BeginDelivery("new", 42, "new.name");
    EXPECT_FALSE(ids.Contains("new"));  // not in the Maildir yet
    EXPECT_EQ(box.Record(), "D 7 old old.name\nI 42 new new.name\n");
    ids.BeginDelivery("bad id", 1, "x");  // nothing a server could have said
    ids.BeginDelivery("x", 1, "../escape");
    EXPECT_EQ(box.Record(), "D 7 old old.name\nI 42 new new.name\n");

    WriteFileBytes(box.root + "new/new.name", "Subject: n\n\nx\n");
    ids.KeepOnly({{"old", 7}, {"new", 42}});
    EXPECT_TRUE(ids.Contains("new"));
    EXPECT_EQ(box.Record(), "D 42 new new.name\nD 7 old old.name\n");
    struct stat info {};
    ASSERT_EQ(::stat(box.RecordPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Appending goes on into the rewritten file.
    ids.BeginDelivery("third", 3, "third.name");
    EXPECT_EQ(box.Record(), "D 42 new new.name\nD 7 old old.name\nI 3 third third.name\n");
}

// The record keeps what the server still lists under the same id and size:
// an id the server gave to another message (another size) is forgotten.
TEST(DeliveredIds, KeepOnlyForgetsWhatTheServerNoLongerHasUnderThatIdAndSize)
{
    const RecordedMaildir box;
    box.Write("legacy\nD 10 same s\nD 10 resized r\nD 10 gone g\nD - unsized u\n");
    TDeliveredIds ids(box.root);
    ids.KeepOnly({{"legacy", 99}, {"same", 10}, {"resized", 11}, {"unsized", 5}, {"new", 3}});
    const TDeliveredIds again(box.root);
    EXPECT_TRUE(again.Contains("legacy"));
    EXPECT_TRUE(again.Contains("same"));
    EXPECT_FALSE(again.Contains("resized"));
    EXPECT_FALSE(again.Contains("gone"));
    EXPECT_TRUE(again.Contains("unsized"));
    EXPECT_FALSE(again.Contains("new"));
    EXPECT_EQ(box.Record(), "legacy\nD 10 same s\nD - unsized u\n");
}

TEST(DeliveredIds, ForgetRemovesIdsAServerDeleted)
{
    const RecordedMaildir box;
    box.Write("a\nD 1 b b.name\nD 2 c c.name\n");
    TDeliveredIds ids(box.root);
    ids.Forget({"b", "a", "unknown"});
    EXPECT_EQ(box.Record(), "D 2 c c.name\n");
    EXPECT_EQ(ids.Size(), 1u);
}

TEST(DeliveredIds, AFailedWriteRecordsNothing)
{
    TempDir dir;
    TDeliveredIds ids(dir.Path() + "missing-folder");
    EXPECT_THROW(ids.BeginDelivery("a", 1, "a.name"), EFileError);
    EXPECT_FALSE(ids.Contains("a"));
    EXPECT_EQ(ids.Size(), 0u);
}
