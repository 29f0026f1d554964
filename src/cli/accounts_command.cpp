// tovik-cli accounts: the account table, without passwords.

#include "cli/account_choice.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"

#include <filesystem>
#include <system_error>

namespace {

// Which file was read and where fetch would put files, on standard error:
// standard output keeps one line per account for scripts.
void WritePlaces(const CliOptions& options)
{
    WriteLine(stderr, "settings file: " + SettingsFile(options).path);
    std::string dir = AttachDirectoryOf(options);
    if (dir.empty()) {
        std::error_code error;
        dir = std::filesystem::current_path(error).string() + " (the current directory)";
    }
    WriteLine(stderr, "attachment directory: " + dir);
}

}  // namespace

int RunAccounts(const CliOptions& options)
{
    const Thostdata& table = LoadAccountTable(options);
    WritePlaces(options);
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    for (int n = 1; n <= table.hostCount; ++n) {
        const Thostrec& host = table.hosts[static_cast<std::size_t>(n)];
        WriteLine(stdout, std::to_string(n) + "\t" + TerminalLine(host.hostName, encoding) + "\t" +
                              TerminalLine(host.popServer, encoding) + "\t" + TerminalLine(host.userId, encoding));
    }
    return kExitOk;
}
