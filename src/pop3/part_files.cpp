/*
 * Creates, names and cleans up files in the attachment directory. New files are created
 * exclusively, with mode 0600. A part is written under a hidden scratch name that carries the
 * process id, then moved into place by a rename that refuses to replace an existing name.
 * TPendingFile unlinks a scratch file unless Keep is called after the rename. SweepScratchFiles
 * removes scratch files whose writing process no longer exists.
 */
#include "pop3/part_files.h"

#include "platform/exception.h"
#include "pop3/attachment_names.h"
#include "pop3/pop3_client.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFileMode = 0600;  // attachments and saved copies are private mail

constexpr std::string_view kScratchPrefix = ".tovik-";
constexpr std::string_view kScratchSuffix = ".part";

// The writer's pid when Name is exactly ".tovik-<pid>-<k>.part", both numbers
// plain decimal without a leading zero.
std::optional<pid_t> ScratchWriter(std::string_view Name)
{
    if (!Name.starts_with(kScratchPrefix) || !Name.ends_with(kScratchSuffix))
        return std::nullopt;
    Name.remove_prefix(kScratchPrefix.size());
    Name.remove_suffix(kScratchSuffix.size());
    const std::size_t dash = Name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<long long> {
        // At most ten digits keeps the value below 10^10, so the long long cannot overflow. A
        // leading zero is refused, which also rejects "0", so each number has a single spelling.
        if (digits.empty() || digits.size() > 10 || digits[0] == '0')
            return std::nullopt;
        long long value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const std::optional<long long> pid = number(Name.substr(0, dash));
    // The counter only has to be a well-formed number, while the pid must fit pid_t;
    // ".tovik-123-4.part" gives 123.
    if (!pid || !number(Name.substr(dash + 1)) || *pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(*pid);
}

}  // namespace

TFd CreateNewFile(const std::string& Path)
{
    return TFd(::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
}

TFd CreateScratchFile(const std::string& Dir, std::string& Path)
{
    // The counter is shared by every thread of the process and never resets, so together with the
    // pid it keeps names distinct. A name that already exists (EEXIST), such as one left by an
    // earlier process with the same pid, just moves on to the next k.
    static std::atomic<unsigned> next{0};
    for (;;) {
        Path = Dir + std::string(kScratchPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++next) +
               std::string(kScratchSuffix);
        TFd file = CreateNewFile(Path);
        if (file.Valid())
            return file;
        if (errno != EEXIST)
            throw EFileError(FileErrorText("Cannot create file", Path, errno));
    }
}

void SweepScratchFiles(const std::string& Dir)
{
    DIR* const listing = ::opendir(Dir.empty() ? "." : Dir.c_str());
    if (listing == nullptr)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<pid_t> writer = ScratchWriter(entry->d_name);
        if (!writer || *writer == self)
            continue;
        struct stat info {};
        const std::string path = Dir + entry->d_name;
        // lstat does not follow a symbolic link, so a link is skipped as not regular. Only files
        // owned by this effective user are considered.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        // Signal 0 only probes for the process. Only ESRCH (no such process) removes the file;
        // EPERM means the process exists under another user, and the file is kept.
        if (::kill(*writer, 0) != 0 && errno == ESRCH)
            ::unlink(path.c_str());
    }
    ::closedir(listing);
}

std::string RenameToTempName(const std::string& From, const std::string& Dir, int Number)
{
    for (int n = Number;;) {
        const std::string path = Dir + "Temp" + std::to_string(n) + ".mme";
        if (RenameNoReplace(From, path))
            return path;
        if (errno != EEXIST)
            throw EFileError(FileErrorText("Cannot create file", path, errno));
        // The next try jumps past both the number just tried and the shared counter. With n = 3
        // and TempFileCount = 5, the next try is Temp6.mme and TempFileCount becomes 6.
        n = TempFileCount = std::max(n, TempFileCount) + 1;
    }
}

std::optional<std::string> RenameToFreeName(const std::string& From, const std::string& Dir, const std::string& Name)
{
    // Each try finds a name free that another writer then took: bounded, in
    // case a writer takes names as fast as they are looked for.
    constexpr int kTries = 1000;
    for (int tries = 0; tries < kTries; ++tries) {
        const std::string name = FreeFileName(Dir, Name);
        if (RenameNoReplace(From, Dir + name))
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;  // errno is EEXIST
}

void RenameAsHandlerSays(const std::string& Dir, const std::string& From, const std::string& To)
{
    if (!RenameNoReplace(Dir + From, Dir + To))
        throw EFileError(FileErrorText("Cannot create file", Dir + To, errno));
}

TPendingFile::~TPendingFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool RenameNoReplace(const std::string& From, const std::string& To)
{
    // EINVAL comes from a file system without RENAME_NOREPLACE support, and ENOSYS from a kernel
    // without renameat2; both fall back to a hard link.
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot rename without replacing: a hard link fails on
    // an existing name just the same.
    if (::link(From.c_str(), To.c_str()) != 0)
        return false;
    ::unlink(From.c_str());
    return true;
}

bool SyncDirectory(const std::string& Dir)
{
    const TFd dir(::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.Valid() && ::fsync(dir.Get()) == 0;
}
