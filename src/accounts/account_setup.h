#pragma once
// The accounts and [SetInfo] options as the account dialog edits them, read
// from and written back into tovik.ini through TSettingsEditor. Only the keys
// shown here are touched; every other line of the file stays as it was.

#include "accounts/host_data.h"
#include "accounts/settings_editor.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr int kMaxAccounts = 5;

// One account; text is Shift-JIS, as in the file.
struct TAccountSetup {
    std::string originalName;  // the section it was read from; empty: new
    std::string name;
    std::string server;
    std::string user;
    int port = 110;
    TAccountSecurity security = TAccountSecurity::None;
    bool verify = true;
    std::string caFile;
    bool deleteAfter = false;  // "delete"; an account the dialog makes keeps mail
    std::string maildir;       // "maildir": the mailbox folder; empty for the default place
    bool retrieveNew = false;  // "retrieve": new (only mail not delivered before) or all; [SetInfo]'s when missing
    bool passwordInFile = false;    // the section has a passwd key
    std::string passwordCommand;    // shown, never written
    // "auth"; nothing when the file holds a value not understood, which is
    // then left as it is.
    std::optional<TAuthMethod> auth = TAuthMethod::User;
    std::string oauth2TokenCommand;  // shown, never written
    // The oauth2_* keys; oauth2_cafile is kept as it is, never written.
    TOAuth2Settings oauth2;
    // A password typed in the dialog: written to passwd unless it went to
    // the keyring (then passwd is removed).
    bool passwordChanged = false;
    std::string password;
    bool passwordInKeyring = false;
};

struct TAccountSetupFile {
    std::vector<TAccountSetup> accounts;
    std::string attachDir;
    int checkMinutes = 0;
    TDecodeMode decode = TDecodeMode::All;
};

// The standard port of a kind of connection: 995 for POP3S, else 110.
int StandardPort(TAccountSecurity security);

TAccountSetupFile ReadAccountSetup(const TSettingsEditor& file);

// Writes setup into file: [SetInfo] count and host1..host5, each account's
// section, the options; sections of accounts that are gone are removed.
void WriteAccountSetup(TSettingsEditor& file, const TAccountSetupFile& setup);
