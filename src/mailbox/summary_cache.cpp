/*
 * Fills the list summaries of a folder's messages, reusing lines of a tab-separated cache file
 * when a message's size and modification time are unchanged. FillSummaries reads the cache into a
 * map by id and stats each message. It then takes a matching entry, or else summarizes a freshly
 * read header. It rewrites the whole file when any entry was missed or the counts differ. An empty
 * cache path turns off both reading and writing.
 */
#include "mailbox/summary_cache.h"

#include "platform/atomic_file.h"
#include "platform/exception.h"

#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace mailbox {

namespace {

// The first line of the file: a cache of another layout is read as empty.
constexpr std::string_view kCacheHeading = "tovik summaries 2\n";

// More header than this is not read for a list.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

struct TFileKey {
    // A size of -1 marks a message that could not be stat'ed; WriteCache leaves such messages out
    // of the file.
    std::int64_t size = -1;
    std::int64_t mtime = 0;  // nanoseconds

    bool operator==(const TFileKey&) const = default;
};

struct TCacheEntry {
    TFileKey key;
    TMessageSummary summary;
};

std::optional<TFileKey> KeyOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return TFileKey{static_cast<std::int64_t>(info.st_size),
                    static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// The bytes of the file up to its empty line (or a bounded part of it).
std::string ReadHeader(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string header;
    char buffer[16384];
    // The bound is checked before each read, so the header can end up as much as 16383 bytes past
    // kMaxHeaderBytes.
    while (header.size() < kMaxHeaderBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        // Searching from three bytes back finds a blank line split across two reads, and "\n\r\n"
        // covers CR LF line ends.
        const std::size_t searchFrom = header.size() < 3 ? 0 : header.size() - 3;
        header.append(buffer, static_cast<std::size_t>(got));
        const auto lf = header.find("\n\n", searchFrom);
        const auto crlf = header.find("\n\r\n", searchFrom);
        if (lf != std::string::npos || crlf != std::string::npos)
            break;
    }
    ::close(fd);
    return header;
}

std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return cells;
        start = tab + 1;
    }
}

std::int64_t Integer(std::string_view text)
{
    std::int64_t value = 0;
    // A cell that is not a number leaves the value at 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// id \t size \t mtime \t date \t sender \t address \t subject; summaries hold no tab
// and no line break.
std::unordered_map<std::string, TCacheEntry> ReadCache(const std::string& path)
{
    std::unordered_map<std::string, TCacheEntry> cache;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A missing file gives empty text, so the cache comes back empty, as it does for another
    // heading.
    if (!std::string_view(text).starts_with(kCacheHeading))
        return cache;
    std::string_view rest = std::string_view(text).substr(kCacheHeading.size());
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos)
            break;  // a torn last line (the file is replaced whole, but be sure)
        const auto cells = SplitTabs(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        // Lines with the wrong number of cells are dropped.
        if (cells.size() != 7)
            continue;
        TCacheEntry entry{{Integer(cells[1]), Integer(cells[2])},
                          {Integer(cells[3]), std::string(cells[4]), std::string(cells[5]), std::string(cells[6])}};
        // When an id appears twice, emplace keeps the first line.
        cache.emplace(std::string(cells[0]), std::move(entry));
    }
    return cache;
}

void WriteCache(const std::string& path, const std::vector<TStoredMessage>& messages,
                const std::vector<TFileKey>& keys)
{
    std::string text(kCacheHeading);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // An id with a tab or line break would split its line, so it is not stored. Precondition:
        // keys holds one entry per message.
        if (keys[i].size < 0 || messages[i].id.find_first_of("\t\n") != std::string::npos)
            continue;
        const auto& m = messages[i];
        text.append(m.id).append("\t").append(std::to_string(keys[i].size)).append("\t");
        text.append(std::to_string(keys[i].mtime)).append("\t").append(std::to_string(m.summary.date)).append("\t");
        text.append(m.summary.sender).append("\t").append(m.summary.address).append("\t");
        text.append(m.summary.subject).append("\n");
    }
    try {
        ReplaceFileAtomically(path, text);
    } catch (const EFileError&) {
        // A read-only mailbox still lists; it is only slower next time.
    }
}

}  // namespace

void FillSummaries(const std::string& CachePath, std::vector<TStoredMessage>& Messages)
{
    auto cache = CachePath.empty() ? decltype(ReadCache({})){} : ReadCache(CachePath);
    std::vector<TFileKey> keys(Messages.size());
    // A count mismatch, for example a deleted message still in the cache, forces a rewrite that
    // drops its line.
    bool changed = cache.size() != Messages.size();
    for (std::size_t i = 0; i < Messages.size(); ++i) {
        auto& message = Messages[i];
        const auto key = KeyOf(message.path);
        if (!key)
            continue;  // gone since the folder was read
        keys[i] = *key;
        const auto hit = cache.find(message.id);
        if (hit != cache.end() && hit->second.key == *key) {
            // The summary is moved out of the map, which is not read again; the file is written
            // from Messages.
            message.summary = std::move(hit->second.summary);
            continue;
        }
        // On a miss only the header is read; an unreadable file is summarized from an empty
        // header.
        message.summary = SummarizeHeader(ReadHeader(message.path));
        changed = true;
    }
    if (!CachePath.empty() && changed)
        WriteCache(CachePath, Messages, keys);
}

}  // namespace mailbox
