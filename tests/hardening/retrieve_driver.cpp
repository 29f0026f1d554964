// A minimal retrieval run for the tests that kill or starve a real process:
// logs in, retrieves (and so deletes) every message, delivering each into
// the mailbox MAILDIR, says goodbye, and prints one line per step as soon as
// the step is over. With "new", the shared retrieval run of the window and
// tovik-cli fetches only what was not delivered before (LIMIT is then -1).
//
//   retrieve_driver PORT USER PASSWORD DIR MAILDIR [TIMEOUT_MS [LIMIT [new]]]
//
// Output: "connected N" (" pipelined" added when the server pipelines), then
// "n ok" or "n failed: text" per message (with "new", "skipped S" before
// QUIT), then "quit ok" or "quit failed: text". Exit status 0 when everything
// succeeded, 1 when a step failed, 2 when the arguments are wrong or the
// login failed.

#include "accounts/retrieval_run.h"
#include "platform/exception.h"
#include "pop3/pop3_client.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Keeps every failure on one output line.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Messages 1 to LIMIT (all when -1) in turn, by the client's own loop.
void RetrieveEach(TPop3Client& client, int limit, bool& allOk)
{
    const int count = limit >= 0 && limit < client.MessageCount() ? limit : client.MessageCount();
    client.PlanRetrieval(1, count);
    std::cout << "connected " << client.MessageCount() << (client.Pipelining() ? " pipelined" : "") << std::endl;
    for (int n = 1; n <= count; ++n) {
        try {
            client.RetrieveMessage(n);
            std::cout << n << " ok" << std::endl;
        } catch (const Exception& e) {
            allOk = false;
            std::cout << n << " failed: " << OneLine(e.Message()) << std::endl;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || argc > 9) {
        std::cerr << "usage: retrieve_driver PORT USER PASSWORD DIR MAILDIR [TIMEOUT_MS [LIMIT [new]]]\n";
        return 2;
    }
    TPop3Client client;
    client.Host = "127.0.0.1";
    client.Port = std::atoi(argv[1]);
    client.UserID = argv[2];
    client.Password = argv[3];
    client.SetAttachFilePath(argv[4]);
    const std::string maildir = argv[5];
    client.DeleteOnRead = true;
    client.TimeOut = argc > 6 ? std::atoi(argv[6]) : 10000;
    const int limit = argc > 7 ? std::atoi(argv[7]) : -1;
    const bool onlyNew = argc > 8 && std::string(argv[8]) == "new";

    if (!onlyNew) {
        try {
            client.SetMailbox(maildir);
        } catch (const Exception& e) {
            std::cout << "mailbox failed: " << OneLine(e.Message()) << std::endl;
            return 2;
        }
    }
    try {
        client.Connect();
    } catch (const Exception& e) {
        std::cout << "connect failed: " << OneLine(e.Message()) << std::endl;
        return 2;
    }
    bool allOk = true;
    TRetrievalRunResult result;
    if (onlyNew) {
        int current = 0;
        TRetrievalRunEvents events;
        events.OnMessageStart = [&](int number, int) { current = number; };
        events.OnRetrieved = [](int number) { std::cout << number << " ok" << std::endl; };
        events.OnFailure = [&](const std::string& text, int) {
            allOk = false;
            std::cout << current << " failed: " << OneLine(text) << std::endl;
        };
        std::cout << "connected " << client.MessageCount() << std::endl;
        result = RunRetrieval(client, {maildir, true}, events);
        std::cout << "skipped " << result.skipped << std::endl;
    } else {
        RetrieveEach(client, limit, allOk);
    }
    try {
        client.Disconnect();
        ForgetDeleted(result, client.CommittedDeletions());
        std::cout << "quit ok" << std::endl;
    } catch (const Exception& e) {
        allOk = false;
        std::cout << "quit failed: " << OneLine(e.Message()) << std::endl;
    }
    return allOk ? 0 : 1;
}
