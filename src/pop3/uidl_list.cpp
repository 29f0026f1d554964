#include "pop3/uidl_list.h"

#include "pop3/multiline_reply.h"
#include "pop3/pipeline_core.h"
#include "pop3/pop3_reply.h"

#include <charconv>
#include <functional>

namespace {

// "n id": a message number, one or more blanks, then the id up to the next
// blank. Ids are printable ASCII by the protocol; anything else is dropped.
std::optional<TUniqueId> ParseUidlLine(const std::string& line)
{
    TUniqueId entry;
    const char* first = line.data();
    const char* last = first + line.size();
    const auto [end, error] = std::from_chars(first, last, entry.number);
    if (error != std::errc() || end == first || entry.number < 1)
        return std::nullopt;
    std::size_t at = static_cast<std::size_t>(end - first);
    if (at >= line.size() || (line[at] != ' ' && line[at] != '\t'))
        return std::nullopt;
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t stop = line.find_first_of(" \t", at);
    entry.id = line.substr(at, std::min(stop == std::string::npos ? line.size() - at : stop - at, kMaxUniqueIdLength));
    for (const char c : entry.id)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
            return std::nullopt;
    return entry;
}

// Sends Command and reads its multi-line answer, a line at a time, within
// the count's bound; false when the server refuses it.
bool AskListing(TPop3Client& client, const std::string& Command, const std::function<void(std::string_view)>& OnLine)
{
    std::string reply;
    client.Transaction(Command, reply);
    if (reply.empty())
        RaiseReply(reply);
    if (!IsOkReply(reply))
        return false;
    ReadMultiline(client, kReplyLineLimit, std::int64_t{client.MessageCount()} + kMaxCapabilityLines, OnLine);
    return true;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> ListMessageSizes(TPop3Client& client)
{
    const std::int64_t count = client.MessageCount();
    TPipelineCore listing;  // reads LIST lines within the count, as a run's plan does
    if (!AskListing(client, "LIST", [&](std::string_view line) { listing.NoteListLine(line, count); }))
        return std::nullopt;
    std::vector<std::uint64_t> sizes;
    for (int number = 1; number <= listing.ListedEnd(); ++number)
        sizes.push_back(listing.ListedSize(number));
    return sizes;
}

std::optional<std::vector<TUniqueId>> ListUniqueIds(TPop3Client& client)
{
    std::vector<TUniqueId> ids;
    if (!AskListing(client, "UIDL", [&ids](std::string_view line) {
            if (auto entry = ParseUidlLine(std::string(line)))
                ids.push_back(std::move(*entry));
        }))
        return std::nullopt;
    return ids;
}
