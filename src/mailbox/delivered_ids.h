#pragma once
// The unique ids (UIDL) of the messages delivered into an account's mailbox,
// so that a later run can fetch only new mail. Record an id only after its
// message is durable in the mailbox: a crash between the two then fetches
// that message again, and no crash ever makes a message look delivered when
// it is not.

#include <set>
#include <string>
#include <vector>

namespace mailbox {

class TDeliveredIds {
public:
    // Reads the record at Path; a missing file is an empty record.
    explicit TDeliveredIds(std::string Path);

    bool Contains(const std::string& Id) const { return ids_.contains(Id); }
    std::size_t Size() const { return ids_.size(); }

    // Adds the ids and replaces the file atomically (EFileError when it
    // cannot; the record on disk is then the old one).
    void Record(const std::vector<std::string>& Ids);

    // Adds the ids at the end of the file in one write, synced (EFileError
    // when it cannot be; memory then holds them only if the write went
    // through). Cheap enough for each message of a run; Record and KeepOnly
    // rewrite the file whole.
    void Append(const std::vector<std::string>& Ids);

    // Keeps only the ids the server still has, so the record does not grow
    // for ever once messages are deleted there.
    void KeepOnly(const std::vector<std::string>& ServerIds);

private:
    void Replace(std::set<std::string> Ids);
    void Save() const;

    std::string path_;
    std::set<std::string> ids_;
};

// The record's file in a mailbox folder.
inline constexpr char kDeliveredIdsName[] = "tovik-delivered-ids";

}  // namespace mailbox
