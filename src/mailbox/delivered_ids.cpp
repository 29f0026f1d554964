#include "mailbox/delivered_ids.h"

#include "platform/atomic_file.h"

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
