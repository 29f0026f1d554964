#pragma once
// Account passwords in the desktop keyring (the freedesktop Secret Service,
// through libsecret). An entry carries the attributes
//   application=tovik  server=<host_pop>  user=<id>
// so that `secret-tool store --label=tovik application tovik server S user U`
// makes one for scripts and servers. The secret is the password's text
// (UTF-8), sent with PASS as stored.
//
// tovik adds kind=password to the entries it stores (one without a kind is a
// password too). An account signed in with OAuth2 keeps its refresh token
// beside the password, in an entry of kind=oauth2_refresh_token; the password
// functions never see or remove such an entry.
//
// Every call is bounded in time: a keyring that does not answer counts as
// unavailable. A locked keyring is reported, never unlocked here: unlocking
// asks the user through a prompt, which a mail check must not wait for.
// Safe to call from any thread; each call keeps its own D-Bus context.

#include <string>

enum class TKeyringStatus {
    Ok,           // found, stored or removed
    NotFound,     // no entry for this server and user
    Locked,       // the entry (or the collection to store into) is locked
    Unavailable,  // no session bus, no Secret Service, or an error from it
    TimedOut,     // no answer within the limit
};

struct TKeyringResult {
    TKeyringStatus status = TKeyringStatus::Unavailable;
    std::string secret;  // Lookup: the password
    std::string detail;  // English, for Unavailable: what the service said
};

inline constexpr int kKeyringLimitMs = 5000;

enum class TKeyringEntry { Password, OAuth2RefreshToken };

// server and user are Shift-JIS, as in tovik.ini.
TKeyringResult KeyringLookup(const std::string& server, const std::string& user, int limitMs = kKeyringLimitMs);
TKeyringResult KeyringStore(const std::string& server, const std::string& user, const std::string& password,
                            int limitMs = kKeyringLimitMs);
// NotFound when there was nothing to remove.
TKeyringResult KeyringClear(const std::string& server, const std::string& user, int limitMs = kKeyringLimitMs);

// The same for the account's entry of the given kind.
TKeyringResult KeyringLookup(TKeyringEntry entry, const std::string& server, const std::string& user,
                             int limitMs = kKeyringLimitMs);
TKeyringResult KeyringStore(TKeyringEntry entry, const std::string& server, const std::string& user,
                            const std::string& secret, int limitMs = kKeyringLimitMs);
TKeyringResult KeyringClear(TKeyringEntry entry, const std::string& server, const std::string& user,
                            int limitMs = kKeyringLimitMs);

// One English line for a result that is not Ok, e.g. "the keyring is locked".
std::string KeyringProblemText(const TKeyringResult& result);
