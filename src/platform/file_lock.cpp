/*
 * TryLock opens the file and takes a non-blocking flock on it, which lasts as long as the
 * TFileLock's descriptor. SetText rewrites the holder's text in place, and ReadText reads it back
 * from any path without locking.
 */
#include "platform/file_lock.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxLockText = 256;

[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    throw EFileError(std::string(what) + " " + path + ": " + std::strerror(error));
}

}  // namespace

std::optional<TFileLock> TFileLock::TryLock(const std::string& Path)
{
    TFd fd(::open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid())
        Fail("cannot open the lock file", Path, errno);
    // EINTR retries; on EWOULDBLOCK the descriptor is closed on return, which leaves the holder's
    // lock in place.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        if (errno != EINTR)
            Fail("cannot lock", Path, errno);
    }
    return TFileLock(std::move(fd), Path);
}

void TFileLock::SetText(const std::string& Text)
{
    if (::ftruncate(fd_.Get(), 0) != 0)
        Fail("cannot write the lock file", path_, errno);
    // Capped at 256 bytes, the size ReadText reads.
    const std::string text = Text.substr(0, kMaxLockText);
    // A short write that sets no errno is reported as ENOSPC.
    errno = 0;
    if (::pwrite(fd_.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        Fail("cannot write the lock file", path_, errno == 0 ? ENOSPC : errno);
}

std::string TFileLock::ReadText(const std::string& Path)
{
    const TFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return {};
    char buffer[kMaxLockText];
    const ssize_t got = ::pread(fd.Get(), buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}
