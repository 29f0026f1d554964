// tovik-cli new: the new-mail check of the window's tray, once, for scripts
// and other notifiers.

#include "accounts/mail_check.h"
#include "accounts/settings.h"
#include "cli/account_choice.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/pop3_session.h"
#include "cli/subject_text.h"
#include "cli/terminal_text.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<Thostrec> AccountsToCheck(const Thostdata& table, const CliOptions& options)
{
    if (options.account)
        return {ChooseAccount(table, options)};
    std::vector<Thostrec> accounts;
    for (int n = 1; n <= table.hostCount; ++n)
        accounts.push_back(table.hosts[static_cast<std::size_t>(n)]);
    return accounts;
}

// The list's Subject line without the blanks around it, for the indented
// listing.
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

int RunNew(const CliOptions& options)
{
    const std::vector<Thostrec> accounts = AccountsToCheck(LoadAccountTable(options), options);
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    const TSeenIdStore store(TSeenIdStore::DefaultDirectory());
    TMailCheckOptions checkOptions;
    checkOptions.peek = options.peek;
    checkOptions.timeoutMs = options.timeoutMs.value_or(kDefaultTimeoutMs);

    bool anyNew = false;
    // Of several failed accounts, the highest status: the one that most
    // needs the user (settings over a password over the network).
    int failedStatus = kExitOk;
    for (const Thostrec& account : accounts) {
        const std::string name = TerminalLine(account.hostName, encoding);
        if (account.popServer.empty()) {
            std::fflush(stdout);
            WriteLine(stderr, "tovik-cli: " + name + ": no server: host_pop is empty");
            failedStatus = std::max(failedStatus, kExitSettings);
            continue;
        }
        const TMailCheckResult result = CheckForNewMail(account, store, checkOptions);
        if (!result.ok) {
            std::fflush(stdout);
            WriteLine(stderr, "tovik-cli: " + name + ": " + TerminalLine(account.popServer, encoding) + ":" +
                                  std::to_string(account.port) + ": " + TerminalLine(result.error, encoding));
            failedStatus = std::max(failedStatus, ExitStatusFor(result.failure));
            continue;
        }
        WriteLine(stdout, name + "\t" + std::to_string(result.newCount) + "\t" + std::to_string(result.total));
        for (const TMailMessage& header : result.headers)
            WriteLine(stdout, "  " + Trimmed(SubjectLine(header, IniData->decode, encoding)));
        anyNew = anyNew || result.newCount > 0;
    }
    if (failedStatus != kExitOk)
        return failedStatus;
    // No new mail is no failure; --status tells it apart for scripts.
    return anyNew || !options.statusForNone ? kExitOk : kExitSomeFailed;
}
