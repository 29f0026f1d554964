/*
 * Replaces a file by writing to a uniquely named sibling, setting it to owner read-write, syncing
 * and closing it, renaming it over the target, then syncing the directory. TemporaryFile owns the
 * descriptor and the temporary name, so an exception before PutInPlace closes and unlinks the
 * sibling. Write must come before PutInPlace, because Write closes the descriptor itself. A
 * symbolic link is resolved first, so the rename replaces its target and the link stays.
 */
#include "platform/atomic_file.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string Failure(const std::string& what, const std::string& path, int error)
{
    std::string text = what;
    text.append(" ").append(path).append(": ").append(std::strerror(error));
    return text;
}

// Closes the descriptor and removes the temporary file unless it was renamed
// into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : path_(target), target_(target)
    {
        path_.append(".XXXXXX");
        // mkostemp rewrites the XXXXXX in place, so path_ holds the real name afterwards. Keeping
        // the file beside the target keeps the rename within one file system.
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw EFileError(Failure("Cannot create a file beside", target_, errno));
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!placed_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            // A write cut short by a signal is retried, and a short write advances bytes and
            // loops.
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                throw EFileError(Failure("Cannot write", path_, errno));
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0)
            throw EFileError(Failure("Cannot set the mode of", path_, errno));
        if (::fsync(fd_) != 0)
            throw EFileError(Failure("Cannot write", path_, errno));
        // fd_ is cleared before close, so the destructor never closes the descriptor a second
        // time, even when close fails.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw EFileError(Failure("Cannot write", path_, errno));
    }

    void PutInPlace()
    {
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            throw EFileError(Failure("Cannot replace", target_, errno));
        placed_ = true;
    }

private:
    std::string path_;
    std::string target_;
    int fd_ = -1;
    bool placed_ = false;
};

std::string FollowLinks(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    // On error the link's own path is used, and the rename then replaces the link itself.
    const auto target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

// Makes the rename itself durable.
void SyncDirectory(const std::string& path)
{
    std::filesystem::path directory = std::filesystem::path(path).parent_path();
    if (directory.empty())
        directory = std::filesystem::path(".");
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;  // the file is in place; only its durability is unproven
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void ReplaceFileAtomically(const std::string& Path, std::string_view Bytes)
{
    const std::string target = FollowLinks(Path);
    TemporaryFile temporary(target);
    temporary.Write(Bytes);
    temporary.PutInPlace();
    SyncDirectory(target);
}
