#include "mailbox/delivered_ids.h"

#include "mailbox/maildir.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>

namespace mailbox {

namespace {

// UIDL ids are printable ASCII, 1 to 70 characters by the protocol; the
// client keeps up to 256 of a longer one. Anything else in the file is not
// an id of ours.
bool ValidId(std::string_view id)
{
    if (id.empty() || id.size() > 256)
        return false;
    for (const char c : id)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

// A Maildir id names a file in new/ or cur/: no folder, no dot file.
bool ValidName(std::string_view name)
{
    return !name.empty() && name.size() <= 255 && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::uint64_t> ParseSize(std::string_view field)
{
    if (field == "-")
        return 0;
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), size);
    if (field.empty() || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return size;
}

std::string SizeText(std::uint64_t size)
{
    return size == 0 ? std::string("-") : std::to_string(size);
}

// "D 1234 id name" or "I 1234 id name"; the name is the rest of the line.
std::string LineText(char kind, const std::string& id, const TDeliveredEntry& entry)
{
    if (kind == 'D' && entry.size == 0 && entry.name.empty())
        return id + "\n";  // what older versions read too
    return std::string(1, kind) + " " + SizeText(entry.size) + " " + id + " " +
           (entry.name.empty() ? std::string("-") : entry.name) + "\n";
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error)
{
    throw EFileError(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

TDeliveredIds::TDeliveredIds(std::string MaildirRoot)
    : root_(std::move(MaildirRoot)), path_(root_ + "/" + kDeliveredIdsName)
{
    Read();
    bool begun = false;
    for (const auto& [id, line] : lines_)
        begun = begun || line.begun;
    if (!begun)
        return;
    try {
        Replace(lines_);
    } catch (const EFileError&) {
        // Left begun: settled again when the record is next read or rewritten.
    }
}

TDeliveredIds::~TDeliveredIds()
{
    CloseAppend();
}

void TDeliveredIds::Read()
{
    std::ifstream in(path_, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        const std::string_view line(text);
        if (ValidId(line)) {
            lines_[text] = {};
            continue;
        }
        // "K size id name"
        if (line.size() < 2 || (line[0] != 'D' && line[0] != 'I') || line[1] != ' ')
            continue;
        const std::size_t idAt = line.find(' ', 2);
        const std::size_t nameAt = idAt == std::string_view::npos ? idAt : line.find(' ', idAt + 1);
        if (nameAt == std::string_view::npos)
            continue;
        const auto size = ParseSize(line.substr(2, idAt - 2));
        const std::string_view id = line.substr(idAt + 1, nameAt - idAt - 1);
        std::string_view name = line.substr(nameAt + 1);
        if (!size || !ValidId(id) || !ValidName(name))
            continue;
        if (name == "-")
            name = {};
        const bool begun = line[0] == 'I';
        if (begun && name.empty())
            continue;  // a begun delivery names its copy, or it cannot be settled
        lines_[std::string(id)] = {{*size, std::string(name)}, begun};
    }
}

const TDeliveredEntry* TDeliveredIds::Find(const std::string& Id) const
{
    const auto found = lines_.find(Id);
    return found == lines_.end() || found->second.begun ? nullptr : &found->second.entry;
}

std::size_t TDeliveredIds::Size() const
{
    std::size_t delivered = 0;
    for (const auto& [id, line] : lines_)
        delivered += line.begun ? 0 : 1;
    return delivered;
}

void TDeliveredIds::BeginDelivery(const std::string& Id, std::uint64_t Size, const std::string& Name)
{
    if (!ValidId(Id) || !ValidName(Name))
        return;
    const TDeliveredEntry entry{Size, Name};
    std::string text = LineText('I', Id, entry);
    if (appendFd_ < 0) {
        appendFd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (appendFd_ < 0)
            Fail("cannot open", path_, errno);
    }
    // A line cut short by a failed write would run into this one: the file
    // ends with a line end before anything is added.
    struct stat info {};
    if (::fstat(appendFd_, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(appendFd_, &last, 1, info.st_size - 1) == 1 && last != '\n')
            text.insert(text.begin(), '\n');
    }
    const ssize_t wrote = ::write(appendFd_, text.data(), text.size());
    if (wrote != static_cast<ssize_t>(text.size()))
        Fail("cannot write", path_, wrote < 0 ? errno : ENOSPC);
    if (::fsync(appendFd_) != 0)
        Fail("cannot sync", path_, errno);
    lines_[Id] = {entry, true};
}

void TDeliveredIds::KeepOnly(const std::vector<std::pair<std::string, std::uint64_t>>& Listed)
{
    std::map<std::string, TLine> kept;
    for (const auto& [id, size] : Listed) {
        const auto found = lines_.find(id);
        if (found == lines_.end())
            continue;
        // Another size: the server gave the id to another message.
        const std::uint64_t recorded = found->second.entry.size;
        if (recorded == 0 || size == 0 || recorded == size)
            kept.insert(*found);
    }
    bool begun = false;
    for (const auto& [id, line] : kept)
        begun = begun || line.begun;
    if (begun || kept.size() != lines_.size())
        Replace(std::move(kept));
}

void TDeliveredIds::Forget(const std::vector<std::string>& Ids)
{
    std::map<std::string, TLine> kept = lines_;
    for (const auto& id : Ids)
        kept.erase(id);
    if (kept.size() != lines_.size())
        Replace(std::move(kept));
}

std::map<std::string, TDeliveredIds::TLine> TDeliveredIds::Settled(std::map<std::string, TLine> Lines) const
{
    bool begun = false;
    for (const auto& [id, line] : Lines)
        begun = begun || line.begun;
    if (!begun)
        return Lines;
    const std::set<std::string> stored = DurableUniqueNames(root_);
    for (auto line = Lines.begin(); line != Lines.end();) {
        if (line->second.begun && !stored.contains(line->second.entry.name)) {
            line = Lines.erase(line);
            continue;
        }
        line->second.begun = false;
        ++line;
    }
    return Lines;
}

void TDeliveredIds::Replace(std::map<std::string, TLine> Lines)
{
    // Memory follows the file: when the write fails, the old record stays.
    Lines = Settled(std::move(Lines));
    std::string text;
    for (const auto& [id, line] : Lines)
        text += LineText('D', id, line.entry);
    CloseAppend();  // the file it appends to is replaced
    ReplaceFileAtomically(path_, text);
    lines_ = std::move(Lines);
}

void TDeliveredIds::CloseAppend()
{
    if (appendFd_ >= 0)
        ::close(appendFd_);
    appendFd_ = -1;
}

}  // namespace mailbox
