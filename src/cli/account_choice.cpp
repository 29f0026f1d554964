/*
 * Serves the command-line program: finds the settings file, loads its account table, and picks one
 * account by number or by name. LoadAccountTable must run first, because it points the settings
 * reader's global tables at storage it owns. AttachDirectoryOf reads IniData, and ChooseAccount
 * works on the table that LoadAccountTable returns. Each settings problem becomes a CliError with
 * the settings exit status.
 */
#include "cli/account_choice.h"

#include "accounts/attach_dir.h"
#include "accounts/settings.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "platform/exception.h"
#include "platform/sjis.h"

#include <charconv>
#include <optional>

namespace {

std::string Plural(int n, const char* word)
{
    // Plural(1, "account") gives "1 account", and Plural(0, "account") gives "0 accounts".
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The account number --account gives, or nothing when it is a name.
std::optional<int> AccountNumber(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A sign, a trailing non-digit or a number too big for int makes the text a name: "2" is
    // account 2, while "2a", "-1", "+2" and "99999999999" are looked up as names.
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

const char* ProblemText(TSettingsTextProblem problem)
{
    switch (problem) {
    case TSettingsTextProblem::Undecodable:
        return "bytes that are no text in the file's encoding";
    case TSettingsTextProblem::Utf8InShiftJis:
        return "UTF-8 text in a file read as Shift-JIS; save the whole file as UTF-8";
    case TSettingsTextProblem::NotInShiftJis:
        return "characters that Shift-JIS cannot hold became '?'";
    }
    return "";
}

}  // namespace

TSettingsFile SettingsFile(const CliOptions& options)
{
    // A path given on the command line wins over the search; its Named origin changes the error
    // text below.
    if (options.iniPath)
        return {*options.iniPath, TSettingsOrigin::Named, true};
    return FindSettingsFile();
}

const Thostdata& LoadAccountTable(const CliOptions& options)
{
    // The tables live until the process ends, as the settings reader expects.
    static Thostdata hostData;
    // Static, so the tables outlive this call; a second call loads into the same objects again.
    static Tinidata iniData;
    HostData = &hostData;
    IniData = &iniData;

    const TSettingsFile file = SettingsFile(options);
    const std::string& path = file.path;
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    try {
        // Both possible places are named only when the file was searched for, not when a path was
        // given.
        if (!LoadSettings(path)) {
            if (file.origin == TSettingsOrigin::Named)
                throw CliError("no settings file at " + path, kExitSettings);
            throw CliError("no settings file at " + ProgramDirectory() + "tovik.ini or " + path, kExitSettings);
        }
        // It may hold passwords: say so, and go on.
        if (ReadableByOthers(path))
            WriteLine(stderr, "tovik-cli: warning: " + path +
                                  " can be read by other users and may hold passwords; chmod 600 " + path);
        // Each line that did not read as written is reported, and the program still goes on.
        for (const TSettingsTextWarning& warning : IniData->textWarnings)
            WriteLine(stderr, "tovik-cli: warning: " + path + " line " + std::to_string(warning.line) + ": " +
                                  ProblemText(warning.problem));
    } catch (const EConvertError& e) {
        // The message is converted to the terminal's encoding and prefixed with the path.
        throw CliError(path + ": " + TerminalLine(e.Message(), encoding), kExitSettings);
    } catch (const EFileError& e) {
        throw CliError(e.Message(), kExitSettings);
    }
    return hostData;
}

std::string AttachDirectoryOf(const CliOptions& options)
{
    if (options.dir)
        return *options.dir;
    // Without a loaded table there is no folder from the settings, and the result is empty.
    return IniData != nullptr ? AttachDirectory(IniData->attachDir, SettingsFile(options).origin) : std::string();
}

Thostrec ChooseAccount(const Thostdata& table, const CliOptions& options)
{
    // Without --account, the first account is used.
    const std::string wanted = options.account.value_or("1");
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    // The table is indexed from 1, so the valid numbers run from 1 to hostCount, as --account
    // counts them.
    const int count = table.hostCount;

    int chosen = 0;
    if (const auto number = AccountNumber(wanted)) {
        if (*number < 1 || *number > count)
            throw CliError("no account " + wanted + " (" + Plural(count, "account") + ")", kExitSettings);
        chosen = *number;
    } else {
        // Names in the file are Shift-JIS; the command line is UTF-8 as a rule.
        const std::string asSjis = Utf8ToSjis(wanted);
        // When names repeat, the account with the lowest number wins, because the loop stops at
        // the first match.
        for (int n = 1; n <= count && chosen == 0; ++n) {
            const std::string& name = table.hosts[static_cast<std::size_t>(n)].hostName;
            if (name == wanted || name == asSjis)
                chosen = n;
        }
        if (chosen == 0)
            throw CliError("no account named '" + TerminalLine(wanted, TextEncoding::Sjis) + "' (" +
                           Plural(count, "account") + ")",
                           kExitSettings);
    }

    // A copy, so the --port override below leaves the table unchanged.
    Thostrec account = table.hosts[static_cast<std::size_t>(chosen)];
    if (account.popServer.empty())
        throw CliError("account " + std::to_string(chosen) + " (" + TerminalLine(account.hostName, encoding) +
                       ") has no server: host_pop is empty",
                       kExitSettings);
    if (options.port)
        account.port = *options.port;
    return account;
}
