#pragma once
// What a new-mail check has already seen of each account: the unique ids of
// the messages on the server, or for a server without UIDL the message count.
// One small file per account under $XDG_STATE_HOME/tovik/, replaced
// atomically, so a crash or a second checker never leaves half a list.

#include "accounts/host_data.h"

#include <optional>
#include <set>
#include <string>

struct TSeenIds {
    bool known = false;            // an earlier check of this account was saved
    std::set<std::string> ids;     // unique ids seen on the server
    std::optional<int> lastCount;  // a server without UIDL: its count at the last check
};

class TSeenIdStore {
public:
    // directory: where the files live; created when first saved.
    explicit TSeenIdStore(std::string directory);

    // $XDG_STATE_HOME/tovik, or ~/.local/state/tovik when it is unset or not
    // absolute.
    static std::string DefaultDirectory();

    // What was saved for the account (keyed by its name and server);
    // unknown when nothing was, or the file is unreadable or not ours.
    TSeenIds Load(const Thostrec& account) const;
    // Replaces the account's file: temporary file, fsync, rename. EFileError
    // when it cannot.
    void Save(const Thostrec& account, const TSeenIds& seen) const;

    std::string PathFor(const Thostrec& account) const;

private:
    std::string directory_;
};
