/*
 * Tests TMaildir, with a fresh temporary directory for each test. Deliver puts each message into
 * new under a unique name. Building a TMaildir clears stale files of its own writers from tmp.
 * List reads summaries through a cache file kept in the Maildir root, and MarkRead and Find follow
 * a message as it moves into cur. Files from other programs are planted directly with
 * WriteFileBytes in the "id:2,flags" name form, so names and CR LF line ends that Deliver never
 * produces are covered too.
 */
#include "mailbox/maildir.h"
#include "mailbox/maildir_name.h"
#include "platform/exception.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using mailbox::TMaildir;
using mailbox::TStoredMessage;

namespace {

// Returns only the permission bits. Because the stat buffer starts zeroed, a failed stat gives 0
// as well as the reported failure.
unsigned Mode(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The result points into list, so it is valid only while that vector lives unchanged.
const TStoredMessage* ById(const std::vector<TStoredMessage>& list, const std::string& id)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.id == id; });
    return it == list.end() ? nullptr : &*it;
}

// A pid that belonged to a process which has exited.
pid_t DeadPid()
{
    // The parent reaps the child with waitpid, so the returned pid names a process that has
    // already exited, which the tmp cleanup test uses as a dead writer.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(MaildirDeliver, StoresTheBytesPrivatelyInNewAndLeavesTmpEmpty)
{
    TempDir dir;
    // The three directory levels do not exist beforehand, so the test shows that the whole path
    // gets created with mode 0700.
    const std::string root = dir.Path() + "deep/mail/account";
    TMaildir maildir(root);
    // The binary message has an explicit length of 18 so that its NUL is kept: 12 bytes of header
    // and blank line, then NUL, 0xFF, CR, LF, dot, LF.
    const std::vector<std::string> messages = {
        "Subject: a\n\nbody\n",
        "",                                     // empty message
        std::string("Subject: b\n\n\0\xff\r\n.\n", 18),  // binary, a lone CR LF kept
        std::string(3 * 1024 * 1024, 'x'),     // larger than one write
    };
    std::set<std::string> ids;
    for (const auto& message : messages) {
        const std::string id = maildir.Deliver(message);
        // insert gives false for an id already seen, so a repeat among the four deliveries fails
        // here.
        EXPECT_TRUE(ids.insert(id).second) << "repeated id " << id;
        EXPECT_EQ(ReadFileBytes(root + "/new/" + id), message);
        EXPECT_EQ(Mode(root + "/new/" + id), 0600u);
    }
    for (const char* sub : {"", "/new", "/cur", "/tmp"})
        EXPECT_EQ(Mode(root + sub), 0700u) << sub;
    // An empty tmp shows that no partial copy is left after any delivery, and an empty cur shows
    // that delivery writes only into new.
    EXPECT_TRUE(dir.Names("deep/mail/account/tmp").empty());
    EXPECT_TRUE(dir.Names("deep/mail/account/cur").empty());
}

TEST(MaildirDeliver, GroupDeliveryStoresEachUnderItsOwnName)
{
    TempDir dir;
    TMaildir maildir(dir.Path() + "box");
    const std::vector<std::string> texts = {"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n", "Subject: 1\n\none\n"};
    // The third text equals the first, yet the set check below needs a distinct id for it. The
    // loop relies on ids coming back in the order of the texts.
    const auto ids = maildir.DeliverAll({texts.begin(), texts.end()});
    ASSERT_EQ(ids.size(), texts.size());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ReadFileBytes(dir.Path("box/new") + ids[i]), texts[i]);
    EXPECT_TRUE(maildir.DeliverAll({}).empty());
}

TEST(MaildirDeliver, AFailedDeliveryThrowsAndLeavesNothingBehind)
{
    TempDir dir;
    TMaildir maildir(dir.Path() + "box");
    fs::remove(dir.Path() + "box/new");
    // With new removed the delivery cannot finish; it must throw EFileError and leave nothing in
    // tmp.
    EXPECT_THROW(maildir.Deliver("Subject: lost\n\n"), EFileError);
    EXPECT_TRUE(dir.Names("box/tmp").empty());
}

TEST(MaildirDeliver, NamesFollowTheMaildirRules)
{
    const std::string name = mailbox::NewUniqueName();
    // A slash would turn the name into a path, and a colon would be read as the start of the
    // ":2,flags" part that MarkRead appends.
    EXPECT_EQ(name.find_first_of("/:"), std::string::npos) << name;
    EXPECT_EQ(mailbox::OurWriterPid(name), ::getpid());
    EXPECT_NE(mailbox::NewUniqueName(), mailbox::NewUniqueName());
}

TEST(MaildirOpen, RemovesOnlyStaleFilesOfOursFromTmp)
{
    TempDir dir;
    const std::string tmp = dir.Path("box/tmp");
    // Builds names in the form this code writes, with the writer pid after "P". Position 12 is the
    // digit after "M", so oldLiveWriter differs from liveWriter only there.
    const auto ours = [](long pid) { return "1700000000.M1P" + std::to_string(pid) + "Q1Tovik.host"; };
    const std::string deadWriter = ours(DeadPid());
    const std::string liveWriter = ours(::getppid());
    const std::string oldLiveWriter = ours(::getppid()).replace(12, 1, "2");
    const std::string foreign = "1700000000.M1P" + std::to_string(DeadPid()) + ".otherhost";
    for (const auto& name : {deadWriter, liveWriter, oldLiveWriter, foreign})
        WriteFileBytes(tmp + name, "half");
    // Only oldLiveWriter is aged, by 40 hours. Its removal shows that age alone removes a file of
    // ours even when its writer still runs.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(40);
    fs::last_write_time(tmp + oldLiveWriter, longAgo);

    TMaildir maildir(dir.Path() + "box");
    // deadWriter goes because its pid has exited, and oldLiveWriter goes because of its age.
    // foreign stays despite its dead pid because its name is not in our form.
    EXPECT_EQ(dir.Names("box/tmp"), (std::set<std::string>{liveWriter, foreign}));
}

TEST(MaildirList, ReadsSummariesFlagsAndFilesOfOtherPrograms)
{
    TempDir dir;
    TMaildir maildir(dir.Path() + "box");
    const std::string fresh = maildir.Deliver(
        "From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\n"
        "Date: Tue, 1 Jul 2003 10:52:37 +0200\n"
        "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n\nbody\n");
    // Written by another program, already read and flagged, CR LF line ends.
    WriteFileBytes(dir.Path("box/cur") + "1600000000.abc.other:2,FS",
                   "From: other@example.com\r\nSubject: folded\r\n tail\r\n\r\nbody\r\n");

    const auto list = maildir.List();
    ASSERT_EQ(list.size(), 2u);
    const auto* mine = ById(list, fresh);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->summary.sender, "山田");
    EXPECT_EQ(mine->summary.subject, "日本語");
    EXPECT_EQ(mine->summary.date, 1057049557);
    EXPECT_EQ(mine->flags, "");
    EXPECT_FALSE(mine->Read());
    // A message in cur has as its id the file name before ":2,", and what follows is its flags,
    // here F and S.
    const auto* other = ById(list, "1600000000.abc.other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->flags, "FS");
    EXPECT_TRUE(other->Read());
    EXPECT_EQ(other->summary.subject, "folded tail");
    EXPECT_EQ(other->summary.sender, "other@example.com");
    // The planted message has no Date field, so its date is 0.
    EXPECT_EQ(other->summary.date, 0);
}

TEST(MaildirList, TheCacheIsUsedOnlyWhileTheFileIsUnchanged)
{
    TempDir dir;
    TMaildir maildir(dir.Path() + "box");
    const std::string id = maildir.Deliver("Subject: first\n\nbody\n");
    ASSERT_EQ(maildir.List().front().summary.subject, "first");
    const std::string cachePath = dir.Path() + "box/" + mailbox::kSummaryCacheName;
    const std::string cache = ReadFileBytes(cachePath);
    // The subject sits between a tab and the end of its cache line, which is what the search
    // relies on.
    ASSERT_NE(cache.find("\tfirst\n"), std::string::npos);

    // A cache entry that matches the file is believed: no header is read.
    std::string planted = cache;
    // 7 is the length of "\tfirst\n". The planted subject appears in no message, so seeing it
    // proves that the header was not read.
    planted.replace(planted.find("\tfirst\n"), 7, "\tfrom cache\n");
    WriteFileBytes(cachePath, planted);
    EXPECT_EQ(maildir.List().front().summary.subject, "from cache");

    // Another program rewrites the message: same name, other size.
    const std::string path = dir.Path("box/new") + id;
    // The rewrite takes the file from 21 to 23 bytes, so the cached entry no longer matches and
    // the header is read again.
    WriteFileBytes(path, "Subject: second!\n\nbody\n");
    EXPECT_EQ(maildir.List().front().summary.subject, "second!");

    // Same size, later time stamp.
    WriteFileBytes(cachePath, planted);
    WriteFileBytes(path, "Subject: third!!\n\nbody\n");
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(maildir.List().front().summary.subject, "third!!");

    // A removed message leaves the list; a damaged cache is read as empty.
    WriteFileBytes(cachePath, "garbage\tx\n");
    EXPECT_EQ(maildir.List().front().summary.subject, "third!!");
    fs::remove(path);
    // The cache may still hold an entry for the removed file, but that entry does not bring the
    // message back.
    EXPECT_TRUE(maildir.List().empty());
}

TEST(MaildirMarkRead, MovesToCurWithTheSeenFlagAndKeepsOtherFlags)
{
    TempDir dir;
    TMaildir maildir(dir.Path() + "box");
    const std::string id = maildir.Deliver("Subject: x\n\nbody\n");
    WriteFileBytes(dir.Path("box/cur") + "17.other.host:2,F", "Subject: flagged\n\n");
    WriteFileBytes(dir.Path("box/cur") + "18.other.host:2,RS", "Subject: seen\n\n");

    struct Case {
        std::string id;
        std::string path;  // relative to the Maildir
    };
    // The second call on the same id finds the message already in cur and gives the same path. F
    // gains S after it, and RS, which has S already, keeps its name.
    const Case cases[] = {
        {id, "cur/" + id + ":2,S"},
        {id, "cur/" + id + ":2,S"},  // twice is harmless
        {"17.other.host", "cur/17.other.host:2,FS"},
        {"18.other.host", "cur/18.other.host:2,RS"},
    };
    for (const auto& c : cases) {
        const auto path = maildir.MarkRead(c.id);
        ASSERT_TRUE(path) << c.id;
        EXPECT_EQ(*path, dir.Path() + "box/" + c.path);
        EXPECT_TRUE(fs::exists(*path));
    }
    // new is empty and cur holds the bytes, so the first MarkRead moved the file.
    EXPECT_TRUE(dir.Names("box/new").empty());
    EXPECT_EQ(ReadFileBytes(dir.Path() + "box/cur/" + id + ":2,S"), "Subject: x\n\nbody\n");
    // The init-statement keeps the vector alive for the whole loop.
    for (const auto& list = maildir.List(); const auto& message : list)
        EXPECT_TRUE(message.Read()) << message.id;

    // An unknown id, an empty id and ids that are relative path steps all give no path.
    for (const char* missing : {"no.such.id", "", "../new", "."})
        EXPECT_FALSE(maildir.MarkRead(missing)) << missing;
}

TEST(MaildirFind, FindsAMessageWhereverItIsNow)
{
    TempDir dir;
    TMaildir maildir(dir.Path() + "box");
    const std::string id = maildir.Deliver("From: a@b\nSubject: found\n\n");
    ASSERT_TRUE(maildir.Find(id));
    EXPECT_EQ(maildir.Find(id)->summary.subject, "found");
    maildir.MarkRead(id);
    // After MarkRead, Find must report the new path in cur and the S flag.
    const auto moved = maildir.Find(id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, dir.Path() + "box/cur/" + id + ":2,S");
    EXPECT_EQ(moved->flags, "S");
}
