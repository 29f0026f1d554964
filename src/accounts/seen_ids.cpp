/*
 * Keeps, per account, the set of unique ids (or the message count) an earlier check saw, in one
 * file named by a hash of the account's name and server. Load accepts a file only when its first
 * line is the magic text, its second line repeats the escaped key, and an "end" line appears;
 * anything less reads as unknown. Save builds the whole text first, then TempFile writes it under
 * a mkstemp name, fsyncs and closes it, and renames it over the account's file, after which
 * SyncDirectory makes the rename durable. TempFile unlinks its file on any exit before RenameTo
 * succeeds, so a failed save leaves the old file as it was.
 */
#include "accounts/seen_ids.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMagic[] = "tovik seen ids 1";

std::string AccountKey(const Thostrec& account)
{
    // The line break keeps name and server apart: "ab"+"c" and "a"+"bc" give different keys.
    return account.hostName + '\n' + account.popServer;
}

// FNV-1a: the file name only has to be stable and spread; the file itself
// repeats the key, so a collision reads as "unknown", never as wrong ids.
std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Names and servers are written one a line: line breaks in them would
// forge lines, so they are escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string ErrnoText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    explicit TempFile(std::string pattern) : path_(std::move(pattern))
    {
        // mkstemp replaces the trailing XXXXXX in path_ in place, so path_ names the real file
        // afterwards, for unlink and rename.
        fd_ = mkstemp(path_.data());
        if (fd_ < 0)
            throw EFileError(ErrnoText("cannot create", path_));
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            close(fd_);
        // kept_ is only set once RenameTo has moved the file, so any earlier throw removes the
        // partial file.
        if (!kept_)
            unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void WriteAll(const std::string& data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes counts as a failure too, or the loop could spin for ever.
            if (n <= 0)
                throw EFileError(ErrnoText("cannot write", path_));
            done += static_cast<std::size_t>(n);
        }
    }
    void SyncAndClose()
    {
        if (fsync(fd_) != 0)
            throw EFileError(ErrnoText("cannot sync", path_));
        // fd_ is cleared before close, so a close that fails is not retried by the destructor on a
        // descriptor that may be reused.
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0)
            throw EFileError(ErrnoText("cannot close", path_));
    }
    void RenameTo(const std::string& target)
    {
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            throw EFileError(ErrnoText("cannot rename to", target));
        kept_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

void SyncDirectory(const std::string& directory)
{
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;  // the rename is done; only its durability is in question
    // The result is not checked: the rename has already happened either way.
    fsync(fd);
    close(fd);
}

}  // namespace

TSeenIdStore::TSeenIdStore(std::string directory) : directory_(std::move(directory)) {}

std::string TSeenIdStore::DefaultDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/tovik";
    const char* home = std::getenv("HOME");
    // With HOME unset this gives "/.local/state/tovik".
    return std::string(home != nullptr ? home : "") + "/.local/state/tovik";
}

std::string TSeenIdStore::PathFor(const Thostrec& account) const
{
    char name[32];
    // "seen-" and 16 hex digits make 21 characters, well inside the 32-byte buffer.
    std::snprintf(name, sizeof name, "seen-%016llx",
                  static_cast<unsigned long long>(Fnv1a(AccountKey(account))));
    return directory_ + "/" + name;
}

TSeenIds TSeenIdStore::Load(const Thostrec& account) const
{
    TSeenIds seen;
    std::ifstream in(PathFor(account), std::ios::binary);
    std::string line;
    // A missing or unreadable file, or one of another format, yields the default, unknown
    // TSeenIds.
    if (!in || !std::getline(in, line) || line != kMagic)
        return seen;
    // A hash collision lands here: another account's file has another key line and is ignored.
    if (!std::getline(in, line) || line != "key " + Escaped(AccountKey(account)))
        return seen;
    while (std::getline(in, line)) {
        if (line.starts_with("id ")) {
            seen.ids.insert(line.substr(3));
        } else if (line.starts_with("count ")) {
            char* end = nullptr;
            const long count = std::strtol(line.c_str() + 6, &end, 10);
            // The count is taken only when the whole rest of the line is digits in 0..2147483647;
            // "count 12x" or "count -1" leave lastCount empty.
            if (end != line.c_str() + 6 && *end == '\0' && count >= 0 && count <= 0x7fffffffL)
                seen.lastCount = static_cast<int>(count);
        } else if (line == "end") {
            seen.known = true;  // only a complete file counts
        }
    }
    // A file cut short before "end" drops every id read so far, not just the missing tail.
    if (!seen.known)
        return TSeenIds{};
    return seen;
}

void TSeenIdStore::Save(const Thostrec& account, const TSeenIds& seen) const
{
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error)
        throw EFileError("cannot create " + directory_ + ": " + error.message());
    chmod(directory_.c_str(), 0700);  // what is on whose server is private

    // The key is escaped so its inner line break becomes "\n" text and the key stays on one line.
    std::string text = std::string(kMagic) + "\nkey " + Escaped(AccountKey(account)) + "\n";
    if (seen.lastCount)
        text += "count " + std::to_string(*seen.lastCount) + "\n";
    for (const std::string& id : seen.ids)
        text += "id " + id + "\n";
    text += "end\n";

    // The temporary file sits in the same directory so the rename stays on one file system.
    TempFile temp(directory_ + "/.seen-XXXXXX");
    temp.WriteAll(text);
    temp.SyncAndClose();
    temp.RenameTo(PathFor(account));
    SyncDirectory(directory_);
}
