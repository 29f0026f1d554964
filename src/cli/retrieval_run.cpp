#include "cli/retrieval_run.h"

#include "cli/subject_text.h"
#include "cli/terminal_text.h"
#include "platform/exception.h"
#include "pop3/not_retrieved.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// The message as the server sent it, near enough for the progress line.
std::uint64_t MessageBytes(const TMailMessage& message)
{
    std::uint64_t bytes = 0;
    for (const std::string& line : message.Header)
        bytes += line.size() + 2;
    bytes += message.RawLines.TextBytes() + 2 * static_cast<std::uint64_t>(message.RawLines.Count());
    return bytes;
}

}  // namespace

RunResult RetrieveAll(TPop3Client& client, TDecodeMode decode, TextEncoding encoding, ProgressBar& progress)
{
    // Subject lines cross the progress line only when both share the terminal.
    const bool stdoutOnTerminal = ::isatty(STDOUT_FILENO) == 1;

    RunResult result;
    result.total = client.MessageCount();  // taken once, whatever happens later
    int current = 0;
    std::uint64_t bytes = 0;

    client.OnRetrieveEnd = [&](TComponent*) {
        const std::string subject = SubjectLine(client.MailMessage(), decode, encoding);
        if (stdoutOnTerminal)
            progress.Clear();
        WriteLine(stdout, subject);
    };
    // Raised for every line of a part: only worth its call when there is a bar.
    if (progress.Enabled())
        client.OnPacketRecvd = [&](TComponent*) { progress.Update(current, bytes); };

    const auto reportFailure = [&](const std::string& message) {
        progress.Clear();
        std::fflush(stdout);  // keep the order of the two streams on a terminal
        WriteLine(stderr, TerminalLine(message, encoding));
    };

    client.PlanRetrieval(1, result.total);
    progress.Start(result.total);
    // 64 bits: the count is the server's word and may be the largest int.
    for (std::int64_t n = 1; n <= result.total; ++n) {
        current = static_cast<int>(n);
        progress.Update(current, bytes);
        if (n > client.ListingEnd()) {
            // The server's list ends here: the rest of its count was never there.
            const std::int64_t left = result.total - n + 1;
            result.failed += static_cast<int>(left);
            reportFailure(NotListedText(left));
            break;
        }
        if (!client.Connected()) {
            // Lost (hang-up, time-out): the rest would all fail alike.
            const std::int64_t left = result.total - n + 1;
            result.failed += static_cast<int>(left);
            reportFailure(NotRetrievedText(left));
            break;
        }
        try {
            client.RetrieveMessage(current);
            bytes += MessageBytes(client.MailMessage());
        } catch (const Exception& e) {
            ++result.failed;
            reportFailure(e.Message());
        }
    }
    progress.Clear();
    client.OnRetrieveEnd = nullptr;
    client.OnPacketRecvd = nullptr;
    return result;
}
