// tovik-cli: the accounts of tovik.ini, checked and fetched from a terminal.

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/terminal_text.h"
#include "platform/memory_reuse.h"
#include "tovik_version.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Help and version win over the command, so "fetch --help" prints fetch's help without running
// anything. Command::None leaves the switch and ends as a usage error.
int Dispatch(const CliOptions& options)
{
    if (options.help) {
        std::fputs(HelpText(options.command).c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("tovik-cli %s\n", kTovikVersion);
        return kExitOk;
    }
    switch (options.command) {
    case Command::Accounts:
        return RunAccounts(options);
    case Command::Check:
        return RunCheck(options);
    case Command::Fetch:
        return RunFetch(options);
    case Command::DecodeHeader:
        return RunDecodeHeader(options);
    case Command::New:
        return RunNew(options);
    case Command::Password:
        return RunPassword(options);
    case Command::List:
        return RunList(options);
    case Command::Show:
        return RunShow(options);
    case Command::Auth:
        return RunAuth(options);
    case Command::None:
        break;
    }
    throw UsageError("no command given");
}

void Complain(const std::string& message)
{
    // Flushing stdout first keeps already printed results ahead of the error when both streams
    // share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "tovik-cli: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    ReuseFreedMemory();
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = kExitLocal;
    try {
        status = Dispatch(ParseArguments(args));
    } catch (const UsageError& e) {
        Complain(e.what());
        std::fputs("Try 'tovik-cli --help'.\n", stderr);
        return kExitUsage;
    } catch (const CliError& e) {
        Complain(e.what());
        return e.Status();
    } catch (const std::exception& e) {
        // Anything else that ends a command (a directory that cannot be
        // made, ...): say it, never dump core over it.
        Complain(TerminalLine(e.what(), TextEncoding::Utf8));
        return kExitLocal;
    }
    // Buffered output can fail only at this flush (for example, a closed pipe), so a command that
    // returned success still ends with kExitLocal then.
    if (std::fflush(stdout) != 0) {
        Complain("cannot write standard output");
        return kExitLocal;
    }
    return status;
}
