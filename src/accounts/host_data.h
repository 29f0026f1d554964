#pragma once
// The account table and the account-name list, filled once from tovik.ini.

#include "accounts/oauth2_settings.h"
#include "accounts/settings_text.h"
#include "pop3/auth_method.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// How an account's connection is protected ("ssl" key).
enum class TAccountSecurity { None, Pop3s, StartTls, Unknown };

struct Thostrec {
    std::string hostName;
    std::string popServer;
    std::string userId;
    std::string password;
    // False when the section has no passwd key: the password then comes from
    // passwordCommand or the keyring (see account_password.h).
    bool passwordInFile = true;
    std::string passwordCommand;                            // "password_command"
    // "auth": how to sign in; User when the key is missing, nothing for a
    // value not understood (authText says what was written).
    std::optional<TAuthMethod> auth = TAuthMethod::User;
    std::string authText;
    std::string oauth2TokenCommand;                         // "oauth2_token_command"
    // Our extensions, optional keys of the account's section:
    int port = 110;                                         // "port"; 995 for pop3s
    TAccountSecurity security = TAccountSecurity::None;     // "ssl": none, pop3s, starttls
    std::string securityText;                               // "ssl" as written, for messages
    bool verify = true;                                     // "verify": no turns certificate checks off
    std::string caFile;                                     // "cafile": trust only these certificates
    std::optional<bool> deleteOnRead;                       // "delete": yes or no; nothing when missing or unclear
    std::string maildir;                                    // "maildir": the mailbox folder as written; "" for the default
    TOAuth2Settings oauth2;                                 // the oauth2_* keys (oauth2_settings.h)
    std::optional<bool> retrieveNew;                        // "retrieve": new or all; nothing: [SetInfo]'s
};

// Records are indexed 1 to 5; index 0 is an always-empty spare, so that the
// record "before the first" exists and reads empty.
class Thostdata {
public:
    int hostCount = 0;
    std::array<Thostrec, 6> hosts{};
};

// How Subjects are decoded for display ("decode" key).
enum class TDecodeMode {
    All,  // RFC 2047 words of any charset, folded lines, raw 8-bit text
    Jis,  // ISO-2022-JP B words of the first line only, as tovik always did
};

// What [SetInfo] says: the account names, and our optional extensions.
class Tinidata {
public:
    int hostCount = 0;
    std::array<std::string, 6> hostNames{};

    // Read even when count loads no account; missing or unusable values give
    // the defaults.
    TDecodeMode decode = TDecodeMode::All;  // "decode": all or jis
    int maxMessageMb = 256;                 // "max_message_mb": a larger message is not stored
    std::string attachDir;                  // "attach_dir": as written, empty when missing
    int checkMinutes = 0;                   // "check_minutes": 0 = no background check, 1 to 1440
    bool retrieveNew = false;               // "retrieve": new (only mail not delivered before) or all

    // How the file was read, and the lines that did not come out as written.
    TSettingsEncoding encoding = TSettingsEncoding::Utf8;
    std::vector<TSettingsTextWarning> textWarnings;
};
