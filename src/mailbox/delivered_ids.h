#pragma once
// The record of the messages delivered into an account's mailbox, by the
// server's unique id (UIDL), with the size the server gave (LIST) and the
// Maildir id of the copy: a later run delivers a message again only when the
// record does not know it, and skips or deletes one unfetched only when its
// id and its size both match.
//
// The file (kDeliveredIdsName in the Maildir's root) has one line a message:
//   "D <size> <id> <maildir id>"  delivered ("-" for a size not known)
//   "I <size> <id> <maildir id>"  a delivery begun: written and synced before
//                                 the copy moves from tmp/ into new/
//   "<id>"                        delivered, size and copy not known (the
//                                 form older versions wrote)
// A later line for an id replaces an earlier one. A begun delivery counts as
// delivered exactly when the Maildir holds its copy (in new/ or cur/) the
// next time the record is read or rewritten; it is then written as "D", or
// dropped. So a kill at any instant leaves every delivered copy known and
// nothing known that was not delivered; a message the user removed from the
// mailbox later is not delivered again.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mailbox {

struct TDeliveredEntry {
    std::uint64_t size = 0;  // the server's size of the message; 0 when not known
    std::string name;        // the Maildir id of its copy; empty when not known
};

class TDeliveredIds {
public:
    // Reads the record of the Maildir at MaildirRoot; a missing file is an
    // empty record. Begun deliveries are settled against the Maildir, and the
    // file rewritten when there were any (a failure to rewrite leaves it as
    // it was: it is settled again next time).
    explicit TDeliveredIds(std::string MaildirRoot);
    ~TDeliveredIds();
    TDeliveredIds(const TDeliveredIds&) = delete;
    TDeliveredIds& operator=(const TDeliveredIds&) = delete;

    // The delivered message with this id; nothing when not delivered (or its
    // delivery only begun).
    const TDeliveredEntry* Find(const std::string& Id) const;
    bool Contains(const std::string& Id) const { return Find(Id) != nullptr; }
    std::size_t Size() const;
    const std::string& Path() const { return path_; }

    // A delivery begins: its line appended to the file and synced, before the
    // copy named Name moves into new/ (EFileError when it cannot be; memory
    // then holds nothing of it). One synced append per message.
    void BeginDelivery(const std::string& Id, std::uint64_t Size, const std::string& Name);

    // Keeps only the messages the server still lists (id and size, 0 when
    // not known) so that the record does not grow for ever, nor an id the
    // server gave a new message pass for the old one; begun deliveries are
    // settled. Rewrites the file when anything changed (EFileError when it
    // cannot; memory then stays as it was).
    void KeepOnly(const std::vector<std::pair<std::string, std::uint64_t>>& Listed);

    // Forgets these ids (their messages were deleted on the server, which
    // may give a new message one of them) and rewrites the file.
    void Forget(const std::vector<std::string>& Ids);

private:
    struct TLine {
        TDeliveredEntry entry;
        bool begun = false;  // "I": delivered only if its copy is in the Maildir
    };
    void Read();
    // Begun deliveries made delivered (their copies' folder entries synced)
    // or dropped.
    std::map<std::string, TLine> Settled(std::map<std::string, TLine> Lines) const;
    void Replace(std::map<std::string, TLine> Lines);
    void CloseAppend();

    std::string root_;
    std::string path_;
    std::map<std::string, TLine> lines_;
    int appendFd_ = -1;  // the file opened for BeginDelivery, kept for the run
};

// The record's file in a mailbox folder.
inline constexpr char kDeliveredIdsName[] = "tovik-delivered-ids";

}  // namespace mailbox
