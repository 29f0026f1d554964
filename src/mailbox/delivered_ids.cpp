#include "mailbox/delivered_ids.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace mailbox {

namespace {

// UIDL ids are 1 to 70 printable ASCII characters; anything else in the
// file is not an id of ours.
bool ValidId(const std::string& id)
{
    if (id.empty() || id.size() > 70)
        return false;
    for (const char c : id)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

}  // namespace

TDeliveredIds::TDeliveredIds(std::string Path) : path_(std::move(Path))
{
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (ValidId(line))
            ids_.insert(line);
}

void TDeliveredIds::Record(const std::vector<std::string>& Ids)
{
    auto next = ids_;
    for (const auto& id : Ids)
        if (ValidId(id))
            next.insert(id);
    Replace(std::move(next));
}

void TDeliveredIds::Append(const std::vector<std::string>& Ids)
{
    std::string text;
    for (const auto& id : Ids)
        if (ValidId(id) && !ids_.contains(id))
            text.append(id).push_back('\n');
    if (text.empty())
        return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EFileError("cannot open " + path_ + ": " + std::strerror(errno));
    // A record cut short of its line end would still read as an id: the
    // file ends with one before anything is added.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            text.insert(text.begin(), '\n');
    }
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    const int error = errno;
    const bool synced = wrote == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (wrote != static_cast<ssize_t>(text.size()))
        throw EFileError("cannot write " + path_ + ": " + std::strerror(wrote < 0 ? error : ENOSPC));
    if (!synced)
        throw EFileError("cannot sync " + path_ + ": " + std::strerror(errno));
    for (const auto& id : Ids)
        if (ValidId(id))
            ids_.insert(id);
}

void TDeliveredIds::KeepOnly(const std::vector<std::string>& ServerIds)
{
    std::set<std::string> kept;
    for (const auto& id : ServerIds)
        if (ids_.contains(id))
            kept.insert(id);
    if (kept.size() != ids_.size())
        Replace(std::move(kept));
}

void TDeliveredIds::Replace(std::set<std::string> Ids)
{
    // Memory follows the file: when the write fails, the old record stays.
    std::swap(ids_, Ids);
    try {
        Save();
    } catch (...) {
        std::swap(ids_, Ids);
        throw;
    }
}

void TDeliveredIds::Save() const
{
    std::string text;
    for (const auto& id : ids_)
        text.append(id).push_back('\n');
    ReplaceFileAtomically(path_, text);
}

}  // namespace mailbox
