/*
 * Maps the account sections and [SetInfo] of the settings file to TAccountSetup records and back.
 * ReadAccountSetup follows count and the host keys to each account's section and reads it with
 * ReadAccount. WriteAccountSetup carries keys over for renamed accounts, drops sections of
 * accounts not kept, rewrites the host list and each section, then the shared settings. Writing
 * leaves out a key whose value equals its default, unless the key is already there.
 */
#include "accounts/account_setup.h"

#include <charconv>
#include <utility>
#include <vector>
#include <set>

namespace {

const std::string kSetInfo = "SetInfo";

// ASCII only; other bytes pass unchanged, so values compare without regard to letter case.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The whole text must be a decimal int: "12" gives 12, while "12a", " 12", an empty value or a
// number beyond int gives nullopt.
std::optional<int> Number(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// Only pop3s and starttls, in any case, are recognized. An absent, empty or other value reads as
// None, so this never yields Unknown.
TAccountSecurity Security(const std::optional<std::string>& text)
{
    const std::string value = Lower(text.value_or(""));
    if (value == "pop3s")
        return TAccountSecurity::Pop3s;
    if (value == "starttls")
        return TAccountSecurity::StartTls;
    return TAccountSecurity::None;
}

// Both None and Unknown are written as none.
const char* SecurityText(TAccountSecurity security)
{
    switch (security) {
    case TAccountSecurity::Pop3s:
        return "pop3s";
    case TAccountSecurity::StartTls:
        return "starttls";
    case TAccountSecurity::None:
    case TAccountSecurity::Unknown:
        break;
    }
    return "none";
}

// An absent or empty value is not a no, so callers treat a missing key as yes.
bool IsNo(const std::optional<std::string>& text)
{
    const std::string value = Lower(text.value_or(""));
    return value == "no" || value == "false" || value == "off" || value == "0";
}

// retrieve=new in [SetInfo]: the default of accounts without the key.
bool RetrieveNewByDefault(const TSettingsEditor& file)
{
    return Lower(file.Value(kSetInfo, "retrieve").value_or("")) == "new";
}

// The oauth2_* keys the dialog edits as text, and where each lives.
std::vector<std::pair<const char*, std::string*>> OAuth2TextKeys(TOAuth2Settings& settings)
{
    // These are pointers into settings and are good only while that object lives. WriteOAuth2
    // takes its settings by value, so the pointers go into its own copy.
    return {{"oauth2_client_id", &settings.clientId},
            {"oauth2_client_secret", &settings.clientSecret},
            {"oauth2_auth_url", &settings.authUrl},
            {"oauth2_token_url", &settings.tokenUrl},
            {"oauth2_scope", &settings.scope}};
}

void SetOrRemove(TSettingsEditor& file, const std::string& section, const char* key, const std::string& value)
{
    if (value.empty())
        file.RemoveKey(section, key);
    else
        file.SetValue(section, key, value);
}

// A key with nothing to say is left out; a provider not understood stays as
// it was written.
void WriteOAuth2(TSettingsEditor& file, const std::string& section, TOAuth2Settings settings)
{
    // An empty provider text removes the key.
    SetOrRemove(file, section, "oauth2_provider",
                settings.provider == TOAuth2Provider::Unknown ? settings.providerText
                                                              : OAuth2ProviderName(settings.provider));
    for (const auto& [key, value] : OAuth2TextKeys(settings))
        SetOrRemove(file, section, key, *value);
}

TAccountSetup ReadAccount(const TSettingsEditor& file, const std::string& name)
{
    TAccountSetup account;
    account.originalName = name;
    account.name = name;
    account.server = file.Value(name, "host_pop").value_or("");
    account.user = file.Value(name, "id").value_or("");
    account.security = Security(file.Value(name, "ssl"));
    const std::optional<int> port = Number(file.Value(name, "port"));
    // A missing, non-numeric or out-of-range port becomes the standard port for the security:
    // ssl=pop3s with no port gives 995.
    account.port = port && *port >= 1 && *port <= 65535 ? *port : StandardPort(account.security);
    account.verify = !IsNo(file.Value(name, "verify"));
    account.caFile = file.Value(name, "cafile").value_or("");
    // Without the key the box starts ticked, as it always did.
    const std::optional<std::string> remove = file.Value(name, "delete");
    account.deleteAfter = !remove || !IsNo(remove);
    account.maildir = file.Value(name, "maildir").value_or("");
    const std::optional<std::string> retrieve = file.Value(name, "retrieve");
    // The account's own retrieve key wins; without it the [SetInfo] default decides. Only "new"
    // means new, so any other word reads as all.
    account.retrieveNew = retrieve ? Lower(*retrieve) == "new" : RetrieveNewByDefault(file);
    // True even for a passwd= with nothing after it, in keeping with the order in
    // account_password.h.
    account.passwordInFile = file.Value(name, "passwd").has_value();
    account.passwordCommand = file.Value(name, "password_command").value_or("");
    account.auth = ParseAuthMethod(file.Value(name, "auth").value_or(""));
    account.oauth2TokenCommand = file.Value(name, "oauth2_token_command").value_or("");
    account.oauth2.providerText = file.Value(name, "oauth2_provider").value_or("");
    account.oauth2.provider = ParseOAuth2Provider(account.oauth2.providerText);
    for (const auto& [key, field] : OAuth2TextKeys(account.oauth2))
        *field = file.Value(name, key).value_or("");
    account.oauth2.caFile = file.Value(name, "oauth2_cafile").value_or("");
    return account;
}

// Sets the key, or removes it when the value says nothing the default does
// not and the key was not there before.
void SetOrLeaveOut(TSettingsEditor& file, const std::string& section, const std::string& key,
                   const std::string& value, bool isDefault)
{
    // Example: ssl none with no ssl key leaves the file alone; an ssl=none already in the file is
    // rewritten as none.
    if (isDefault && !file.Value(section, key))
        return;
    file.SetValue(section, key, value);
}

void WriteAccount(TSettingsEditor& file, const TAccountSetup& account)
{
    const std::string& s = account.name;
    file.SetValue(s, "host_pop", account.server);
    file.SetValue(s, "id", account.user);
    SetOrLeaveOut(file, s, "ssl", SecurityText(account.security), account.security == TAccountSecurity::None);
    SetOrLeaveOut(file, s, "port", std::to_string(account.port), account.port == StandardPort(account.security));
    SetOrLeaveOut(file, s, "verify", account.verify ? "yes" : "no", account.verify);
    if (account.caFile.empty())
        file.RemoveKey(s, "cafile");
    else
        file.SetValue(s, "cafile", account.caFile);
    // Always written, whether yes or no.
    file.SetValue(s, "delete", account.deleteAfter ? "yes" : "no");
    SetOrRemove(file, s, "maildir", account.maildir);
    // The default is compared with [SetInfo]'s retrieve as it stands in the file at this point.
    SetOrLeaveOut(file, s, "retrieve", account.retrieveNew ? "new" : "all",
                  account.retrieveNew == RetrieveNewByDefault(file));
    // An auth that was not understood leaves the key as it is in the file.
    if (account.auth)
        SetOrLeaveOut(file, s, "auth", AuthMethodKeyword(*account.auth), *account.auth == TAuthMethod::User);
    WriteOAuth2(file, s, account.oauth2);
    // An unchanged password leaves passwd as it was. A password kept in the keyring removes
    // passwd, so AccountPassword moves on to the later sources.
    if (account.passwordChanged) {
        if (account.passwordInKeyring)
            file.RemoveKey(s, "passwd");
        else
            file.SetValue(s, "passwd", account.password);
    }
}

}  // namespace

int StandardPort(TAccountSecurity security)
{
    return security == TAccountSecurity::Pop3s ? 995 : 110;
}

TAccountSetupFile ReadAccountSetup(const TSettingsEditor& file)
{
    TAccountSetupFile setup;
    // A count outside 1 to kMaxAccounts reads as no accounts; a missing host key reads a section
    // with an empty name.
    const std::optional<int> count = Number(file.Value(kSetInfo, "count"));
    if (count && *count >= 1 && *count <= kMaxAccounts)
        for (int n = 1; n <= *count; ++n)
            setup.accounts.push_back(ReadAccount(file, file.Value(kSetInfo, "host" + std::to_string(n)).value_or("")));
    setup.attachDir = file.Value(kSetInfo, "attach_dir").value_or("");
    const std::optional<int> minutes = Number(file.Value(kSetInfo, "check_minutes"));
    // Example: 3000 becomes 1440, while 0, a negative number or no key gives 0.
    setup.checkMinutes = minutes && *minutes >= 1 ? std::min(*minutes, 1440) : 0;
    // Only jis, in any case, picks Jis; everything else is All.
    setup.decode = Lower(file.Value(kSetInfo, "decode").value_or("")) == "jis" ? TDecodeMode::Jis : TDecodeMode::All;
    return setup;
}

void WriteAccountSetup(TSettingsEditor& file, const TAccountSetupFile& setup)
{
    // Sections of accounts that are gone, or renamed; a renamed account takes
    // its password keys along.
    std::set<std::string> kept;
    // Only accounts that were read from the file and not renamed are marked to keep their
    // sections.
    for (const TAccountSetup& account : setup.accounts)
        if (!account.originalName.empty() && account.originalName == account.name)
            kept.insert(account.name);
    for (const TAccountSetup& account : setup.accounts) {
        if (account.originalName.empty() || account.originalName == account.name)
            continue;
        // Copied before the old sections are removed below; a key the new section already has is
        // not overwritten.
        for (const char* key : {"passwd", "password_command", "oauth2_token_command", "oauth2_cafile"})
            if (const auto value = file.Value(account.originalName, key); value && !file.Value(account.name, key))
                file.SetValue(account.name, key, *value);
    }
    // Reads the list still in the file, before it is rewritten, to find the sections to drop.
    const TAccountSetupFile before = ReadAccountSetup(file);
    for (const TAccountSetup& old : before.accounts)
        if (!old.name.empty() && !kept.contains(old.name))
            file.RemoveSection(old.name);

    // Accounts beyond kMaxAccounts are not written.
    const int count = static_cast<int>(std::min<std::size_t>(setup.accounts.size(), kMaxAccounts));
    file.SetValue(kSetInfo, "count", std::to_string(count));
    // Host keys past count, up to kMaxAccounts, are removed, so a shorter list leaves no stale
    // names.
    for (int n = 1; n <= kMaxAccounts; ++n) {
        const std::string key = "host" + std::to_string(n);
        if (n <= count)
            file.SetValue(kSetInfo, key, setup.accounts[static_cast<std::size_t>(n - 1)].name);
        else
            file.RemoveKey(kSetInfo, key);
    }
    // Written after the list, and before check_minutes and decode.
    for (int n = 0; n < count; ++n)
        WriteAccount(file, setup.accounts[static_cast<std::size_t>(n)]);

    if (setup.attachDir.empty())
        file.RemoveKey(kSetInfo, "attach_dir");
    else
        file.SetValue(kSetInfo, "attach_dir", setup.attachDir);
    // check_minutes 0 is left out unless the key is already there.
    SetOrLeaveOut(file, kSetInfo, "check_minutes", std::to_string(setup.checkMinutes), setup.checkMinutes == 0);
    SetOrLeaveOut(file, kSetInfo, "decode", setup.decode == TDecodeMode::Jis ? "jis" : "all",
                  setup.decode == TDecodeMode::All);
}
