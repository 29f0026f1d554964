#include "cli/retrieval_run.h"

#include "cli/subject_text.h"
#include "cli/terminal_text.h"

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

TRetrievalRunResult RetrieveAll(TPop3Client& client, const TRetrievalMailbox& mailbox, TDecodeMode decode,
                                TextEncoding encoding, ProgressBar& progress, bool printIds)
{
    // Subject lines cross the progress line only when both share the terminal.
    const bool stdoutOnTerminal = ::isatty(STDOUT_FILENO) == 1;

    int current = 0;
    std::uint64_t bytes = 0;

    client.OnRetrieveEnd = [&](TComponent*) {
        const TMailMessage& message = client.MailMessage();
        std::string line = SubjectLine(message, decode, encoding);
        if (printIds)
            line.insert(0, (message.DeliveredId.empty() ? std::string("-") : message.DeliveredId) + "\t");
        if (stdoutOnTerminal)
            progress.Clear();
        WriteLine(stdout, line);
    };
    // Raised for every line of a part: only worth its call when there is a bar.
    if (progress.Enabled())
        client.OnPacketRecvd = [&](TComponent*) { progress.Update(current, bytes); };

    TRetrievalRunEvents events;
    events.OnMessageStart = [&](int number, int) {
        current = number;
        progress.Update(current, bytes);
    };
    events.OnRetrieved = [&](int) { bytes += MessageBytes(client.MailMessage()); };
    events.OnFailure = [&](const std::string& message, int) {
        progress.Clear();
        std::fflush(stdout);  // keep the order of the two streams on a terminal
        WriteLine(stderr, TerminalLine(message, encoding));
    };
    events.OnNotice = [&](const std::string& message) { events.OnFailure(message, 0); };

    progress.Start(client.MessageCount());
    const TRetrievalRunResult result = RunRetrieval(client, mailbox, events);
    progress.Clear();
    client.OnRetrieveEnd = nullptr;
    client.OnPacketRecvd = nullptr;
    return result;
}
