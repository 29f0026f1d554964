/*
 * Keeps a Maildir on disk. It makes the folders 0700 along with their parents, sweeps stale files
 * of killed deliveries from tmp/, and delivers each message by writing and syncing it in tmp/,
 * renaming it into new/ and syncing that folder. Writes and folder syncs run as jobs posted to a
 * TWorkerThread that starts on first use, and Await waits on a job's ticket through the caller's
 * TFdWait or a blocking poll. A TTmpMessage holds its tmp/ path and the ticket of its write until
 * MoveIntoNew takes its name; before that, its destructor blocks the ticket and unlinks the file.
 * Listing and lookup read new/ and cur/ directly, and DurableUniqueNames syncs both folders after
 * reading them.
 */
#include "mailbox/maildir.h"

#include "mailbox/maildir_name.h"
#include "mailbox/summary_cache.h"
#include "platform/exception.h"
#include "platform/fd_stream.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace mailbox {

namespace {

// A killed delivery's file is stale once its writer is gone; a file whose pid
// now belongs to another program goes after the day and a half Maildir
// readers allow.
constexpr std::time_t kStaleAge = 36 * 3600;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error)
{
    throw EFileError(what + " " + path + ": " + std::strerror(error));
}

// An existing path counts as made only when it is a directory; a file of that name fails with the
// EEXIST message.
void MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    Fail("cannot create the mail folder", path, error);
}

// Each prefix that ends before a slash is made when it cannot be accessed; the search starts at 1
// so that a leading slash yields no empty path. Example: for /a/b, /a is made, then /a/b, then
// /a/b/tmp, /a/b/new and /a/b/cur.
void MakeFolders(const std::string& root)
{
    // The parents too (~/.local/share/tovik/mail/<account>), kept private.
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
        const std::string parent = root.substr(0, slash);
        if (::access(parent.c_str(), F_OK) != 0)
            MakeFolder(parent);
    }
    MakeFolder(root);
    for (const char* sub : {"/tmp", "/new", "/cur"})
        MakeFolder(root + sub);
}

void SyncFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open the mail folder", path, errno);
    const int synced = ::fsync(fd);
    // errno is saved before close can overwrite it, so the reported failure is the one fsync gave.
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        Fail("cannot sync the mail folder", path, error);
}

// The names in a folder, "." and ".." and dot files left out (Maildir
// readers skip them too).
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// Only files that carry a writer pid other than this process's are considered, and only regular
// ones, since lstat does not follow links.
void RemoveStaleFilesOfOurs(const std::string& tmp)
{
    const std::time_t now = std::time(nullptr);
    for (const auto& name : Names(tmp)) {
        const long pid = OurWriterPid(name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        const std::string path = tmp + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // EPERM means the pid exists under another user, so only ESRCH counts as gone; otherwise
        // the file must be older than kStaleAge, 129600 seconds.
        const bool writerGone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (writerGone || now - info.st_mtime > kStaleAge)
            ::unlink(path.c_str());
    }
}

// Writes what Produce gives as tmp/<name>, a block at a time, and syncs it;
// the file is removed again when anything fails.
void WriteSynced(const std::string& path, const TMessageProducer& Produce)
{
    // O_EXCL makes a name that is already present fail rather than be overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("cannot create the message file", path, errno);
    // Small pieces are gathered; a producer that blocks its text itself gives
    // pieces that go through as they are.
    TFdOutBuf out(fd, path);
    try {
        Produce([&out](std::string_view piece) { out.Write(piece); });
        out.Finish();
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        // A write error recorded by the buffer is reported as EFileError with its errno; otherwise
        // the producer's own exception goes on unchanged.
        if (out.Error() != 0)
            Fail("cannot write the message file", path, out.Error());
        throw;
    }
    // close is checked too, because a deferred write error may show there; the fsync error takes
    // precedence.
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        Fail("cannot sync the message file", path, error);
    }
}

// Moves tmp/<name> into new/ (not yet durable: the folder sync does that).
void RenameIntoNew(const std::string& root, const std::string& name)
{
    const std::string from = root + "/tmp/" + name;
    // A failed rename unlinks the tmp file, so nothing of the message is left behind.
    if (::rename(from.c_str(), (root + "/new/" + name).c_str()) != 0) {
        const int error = errno;
        ::unlink(from.c_str());
        Fail("cannot move the message into", root + "/new", error);
    }
}

// The id is the unique part of the name, so it stays the same when flags are added in cur/; sub
// carries both slashes.
TStoredMessage Stored(const std::string& root, const char* sub, const std::string& name)
{
    TStoredMessage message;
    message.id = std::string(UniquePart(name));
    message.path = root + sub + name;
    message.flags = FlagsOf(name);
    return message;
}

}  // namespace

// The moved-from object is left with an empty path and ticket, so its destructor unlinks nothing.
TTmpMessage::TTmpMessage(TTmpMessage&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      name_(std::exchange(other.name_, {})),
      writing_(std::exchange(other.writing_, {}))
{
}

// The file this object held is removed before it takes the other's; a self-move changes nothing.
TTmpMessage& TTmpMessage::operator=(TTmpMessage&& other) noexcept
{
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
        name_ = std::exchange(other.name_, {});
        writing_ = std::exchange(other.writing_, {});
    }
    return *this;
}

void TTmpMessage::Remove()
{
    // A write still under way would make the file again after the unlink.
    writing_.Block();
    writing_ = {};
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

void MakeMaildirFolders(std::string Root)
{
    // Trailing slashes are trimmed, keeping a lone "/", so "/m/a/" and "/m/a" make the same
    // folders.
    while (Root.size() > 1 && Root.back() == '/')
        Root.pop_back();
    MakeFolders(Root);
}

TMaildir::TMaildir(std::string Root) : root_(std::move(Root))
{
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    MakeFolders(root_);
    // This runs after MakeFolders, so tmp/ exists to be scanned.
    RemoveStaleFilesOfOurs(root_ + "/tmp");
}

std::string TMaildir::Deliver(std::string_view Message)
{
    // A one-message DeliverAll, so a single message also gets its new/ sync before its id returns.
    return DeliverAll({Message}).front();
}

std::vector<std::string> TMaildir::DeliverAll(const std::vector<std::string_view>& Messages)
{
    std::vector<std::string> ids;
    ids.reserve(Messages.size());
    try {
        for (const auto message : Messages) {
            // Each message is written, waited for and moved before the next one is posted, so at
            // most one tmp file is in flight.
            TTmpMessage written = WriteTmp(message);
            ids.push_back(MoveIntoNew(written));
        }
    } catch (const EFileError&) {
        // Those already moved stay delivered: make them durable before failing.
        if (!ids.empty())
            SyncNew();
        throw;
    }
    // One sync of new/ covers every rename above.
    SyncNew();
    return ids;
}

TTmpMessage TMaildir::WriteTmp(std::string_view Message)
{
    // The text is copied into the job because the view need not outlive this call, while the
    // worker writes later.
    return WriteTmp([text = std::string(Message)](const TPieceSink& sink) { sink(text); });
}

TTmpMessage TMaildir::WriteTmp(TMessageProducer Produce)
{
    std::string name = NewUniqueName();
    std::string path = root_ + "/tmp/" + name;
    // The job captures the path by value; its ticket goes into the TTmpMessage, where Remove and
    // AwaitWritten wait on it.
    TWorkerThread::TTicket writing =
        Worker().Post([path, produce = std::move(Produce)] { WriteSynced(path, produce); });
    return TTmpMessage(std::move(path), std::move(name), std::move(writing));
}

void TMaildir::AwaitWritten(TTmpMessage& Written)
{
    try {
        Await(Written.writing_);
    } catch (...) {
        Written.path_.clear();  // the failed write removed its file
        // The name is cleared too, so Name() reads empty after a failed write.
        Written.name_.clear();
        throw;
    }
}

void TMaildir::SyncTmp()
{
    RunBeside([folder = root_ + "/tmp"] { SyncFolder(folder); });
}

void TMaildir::SyncNew()
{
    RunBeside([folder = root_ + "/new"] { SyncFolder(folder); });
}

TWorkerThread& TMaildir::Worker()
{
    // Created lazily, so a Maildir that is only listed or searched never starts a thread.
    if (!worker_)
        worker_ = std::make_unique<TWorkerThread>();
    return *worker_;
}

void TMaildir::RunBeside(std::function<void()> Job)
{
    TWorkerThread::TTicket ticket = Worker().Post(std::move(Job));
    Await(ticket);
}

void TMaildir::Await(TWorkerThread::TTicket& Ticket)
{
    // An empty ticket has no job to wait for.
    if (Ticket.Empty())
        return;
    // The default wait polls the descriptor with no timeout; it is static, so it is built once for
    // all Maildirs.
    static const TFdWait blocking = [](int fd) {
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, -1);
    };
    AwaitJob(Worker(), Ticket, wait_ ? wait_ : blocking);
}

std::string TMaildir::MoveIntoNew(TTmpMessage& Written)
{
    // The wait comes first: a failed write throws here, with path and name already cleared.
    AwaitWritten(Written);
    std::string name = std::exchange(Written.name_, {});
    // On success the file is no longer in tmp/, so there is nothing left for Remove to unlink
    // either.
    Written.path_.clear();  // RenameIntoNew removes it on failure
    RenameIntoNew(root_, name);
    return name;
}

std::vector<TStoredMessage> TMaildir::List() const
{
    std::vector<TStoredMessage> messages;
    for (const char* sub : {"/new/", "/cur/"})
        for (const auto& name : Names(root_ + sub))
            messages.push_back(Stored(root_, sub, name));
    FillSummaries(root_ + "/" + kSummaryCacheName, messages);
    return messages;
}

std::optional<TStoredMessage> TMaildir::Find(std::string_view Id) const
{
    const std::string id(Id);
    // An id with a slash or a leading dot is refused, so it can neither reach outside new/ and
    // cur/ nor name a dot file.
    if (id.empty() || id.find('/') != std::string::npos || id.front() == '.')
        return std::nullopt;
    struct stat info {};
    std::optional<TStoredMessage> found;
    // In new/ the id is looked up as the whole file name; cur/ names may carry flags after the
    // unique part, so cur/ is scanned for a match.
    if (::stat((root_ + "/new/" + id).c_str(), &info) == 0)
        found = Stored(root_, "/new/", id);
    else
        for (const auto& name : Names(root_ + "/cur"))
            if (UniquePart(name) == Id) {
                found = Stored(root_, "/cur/", name);
                break;
            }
    if (found) {
        std::vector<TStoredMessage> one{*found};
        FillSummaries({}, one);
        found = one.front();
    }
    return found;
}

std::optional<std::string> TMaildir::MarkRead(std::string_view Id)
{
    const auto message = Find(Id);
    if (!message)
        return std::nullopt;
    const std::string fileName = message->path.substr(message->path.rfind('/') + 1);
    // When the file is already in cur/ and WithFlag leaves its name unchanged, the target equals
    // the path, and the rename and syncs are skipped.
    const std::string target = root_ + "/cur/" + WithFlag(fileName, 'S');
    if (target == message->path)
        return target;
    if (::rename(message->path.c_str(), target.c_str()) != 0)
        Fail("cannot mark the message read", message->path, errno);
    // cur/ is synced for the new entry; new/ is synced only when the file left it, so that its
    // removal is durable too.
    SyncFolder(root_ + "/cur");
    if (message->path.starts_with(root_ + "/new/"))
        SyncFolder(root_ + "/new");
    return target;
}

std::set<std::string> DurableUniqueNames(const std::string& Root)
{
    std::set<std::string> names;
    for (const char* sub : {"/new", "/cur"}) {
        // The set holds unique parts, so names in cur/ that carry flags still match the ids that
        // were recorded.
        for (const auto& name : Names(Root + sub))
            names.emplace(UniquePart(name));
        // Each folder is synced after it is read, so any entry that readdir saw is durable before
        // its name is returned.
        SyncFolder(Root + sub);
    }
    return names;
}

}  // namespace mailbox
