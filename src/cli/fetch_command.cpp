// tovik-cli fetch: log in, the retrieval run, a summary, log out.

#include "accounts/attach_dir.h"
#include "accounts/mailbox_lock.h"
#include "accounts/settings.h"
#include "cli/account_choice.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/pop3_session.h"
#include "cli/retrieval_run.h"
#include "cli/terminal_text.h"
#include "platform/wait_pump.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

void CheckDirectory(const std::string& dir)
{
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
        throw CliError("no directory " + dir, kExitUsage);
}

// Held from before the login to after QUIT, so that no other run retrieves
// or deletes in this mailbox meanwhile.
std::optional<TMailboxLock> LockForRun(const std::string& root, TextEncoding encoding)
{
    if (root.empty())
        return std::nullopt;  // nothing is delivered, so nothing deleted
    try {
        return LockMailbox(root, "tovik-cli", DefaultWaitPump());
    } catch (const Exception& e) {
        throw CliError(TerminalLine(e.Message(), encoding), kExitLocal);
    }
}

}  // namespace

int RunFetch(const CliOptions& options)
{
    const Thostrec account = ChooseAccount(LoadAccountTable(options), options);
    const TextEncoding encoding = options.encoding.value_or(TextEncoding::Utf8);
    // --dir must exist; the settings' own directory is made when missing.
    const std::string dir = AttachDirectoryOf(options);
    if (options.dir)
        CheckDirectory(dir);
    else if (!dir.empty())
        MakeAttachDirectory(dir);

    TRetrievalMailbox mailbox = AccountMailbox(account, *IniData, SettingsFile(options));
    mailbox.onlyNew = options.onlyNew.value_or(mailbox.onlyNew);
    // From before the password is asked for to after QUIT.
    const std::optional<TMailboxLock> lock = LockForRun(mailbox.root, encoding);

    TPop3Client client;
    ConfigureClient(client, account, options);
    // A flag wins over the account's "delete" key; with neither, mail stays.
    client.DeleteOnRead = options.deleteOnRead.value_or(account.deleteOnRead.value_or(false));
    client.Parse = options.parse;
    client.MaxMessageMb = IniData->maxMessageMb;
    if (!dir.empty())
        client.SetAttachFilePath(dir);

    LogIn(client, encoding);
    ProgressBar progress = TerminalProgressBar();
    const TRetrievalRunResult result = RetrieveAll(client, mailbox, IniData->decode, encoding, progress, options.printIds);
    std::fflush(stdout);
    const std::string skipped =
        result.skipped > 0 ? std::to_string(result.skipped) + " skipped as already retrieved, " : std::string();
    WriteLine(stderr, std::to_string(result.Retrieved()) + " retrieved, " + skipped + std::to_string(result.failed) +
                          " failed of " + std::to_string(result.total));
    // Deletions take effect only with QUIT, so a failed QUIT is an error.
    LogOut(client, encoding);
    ForgetDeleted(result, client.CommittedDeletions());
    if (result.localFailure)
        throw CliError("a file could not be written here: the run stopped and nothing was deleted on the server",
                       kExitLocal);
    return result.failed > 0 ? kExitSomeFailed : kExitOk;
}
