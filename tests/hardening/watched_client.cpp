/*
 * Records what a POP3 client sends and runs a whole session with it for tests. WatchedClient logs
 * each command before handing it to TPop3Client, and at each DELE looks up that message's saved
 * copy in the Maildir. RunSession wires the client's events into a SessionResult, then connects,
 * retrieves every message and disconnects, turning each exception into one DescribeFailure line so
 * a failed step does not stop the later ones. SetUpDeletingClient gives the fixed loopback login
 * these tests share.
 */
#include "watched_client.h"

#include "platform/exception.h"

#include <typeinfo>

void WatchedClient::Transaction(const std::string& Command, std::string& Reply)
{
    // Logged before the base call, so a command whose reply fails or times out is still listed.
    commands.push_back(Command);
    TPop3Client::Transaction(Command, Reply);
}

void WatchedClient::SendCommands(const std::vector<std::string>& Commands)
{
    for (const std::string& command : Commands) {
        commands.push_back(command);
        // Checked before the base class sends anything, so the copy recorded is what the Maildir
        // held as DELE left; "DELE 12" gives substr(5) "12", number 12, and without Original the
        // copy is "".
        if (command.starts_with("DELE ")) {
            const int number = std::stoi(command.substr(5));
            deles.push_back({number, Original ? FindSavedCopy(MailboxRoot(), Original(number)) : std::string()});
        }
    }
    TPop3Client::SendCommands(Commands);
}

namespace {

// Falls back to typeid's name, whose text is implementation-defined.
const char* ClassName(const std::exception& error)
{
    if (dynamic_cast<const EAbortError*>(&error))
        return "EAbortError";
    if (dynamic_cast<const ESockError*>(&error))
        return "ESockError";
    if (dynamic_cast<const EFileError*>(&error))
        return "EFileError";
    if (dynamic_cast<const EListError*>(&error))
        return "EListError";
    if (dynamic_cast<const Exception*>(&error))
        return "Exception";
    return typeid(error).name();
}

// Keeps each failure on one line: "a\r\nb" comes out with a literal backslash-r and backslash-n.
std::string Visible(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string DescribeFailure(const std::string& stage, const std::exception& error)
{
    return stage + ": " + ClassName(error) + ": " + Visible(error.what());
}

SessionResult RunSession(WatchedClient& client)
{
    SessionResult result;
    // Captured by the event handlers so retrieve events name the message being fetched; it is
    // still 0 while connecting.
    int current = 0;
    client.OnDisconnect = [&](TComponent*) { ++result.disconnects; };
    client.OnRetrieveStart = [&](TComponent*) { result.retrieveEvents.push_back("start " + std::to_string(current)); };
    client.OnRetrieveEnd = [&](TComponent*) { result.retrieveEvents.push_back("end " + std::to_string(current)); };

    try {
        client.Connect();
    } catch (const std::exception& e) {
        result.failures.push_back(DescribeFailure("connect", e));
        // A failed connect ends the session: nothing is retrieved and Disconnect is not called.
        return result;
    }
    const int count = client.MessageCount();
    for (current = 1; current <= count; ++current) {
        try {
            client.RetrieveMessage(current);
        } catch (const std::exception& e) {
            result.failures.push_back(DescribeFailure("retrieve " + std::to_string(current), e));
        }
    }
    try {
        // Tried even when retrieves failed, so the quit step is always reported.
        client.Disconnect();
    } catch (const std::exception& e) {
        result.failures.push_back(DescribeFailure("quit", e));
    }
    return result;
}

void SetUpDeletingClient(WatchedClient& client, int port, const std::string& dir, int timeOutMs,
                         const std::string& maildir)
{
    client.SetMailbox(maildir);
    client.Host = "127.0.0.1";
    client.Port = port;
    client.UserID = "joe";
    client.Password = "pw";
    client.DeleteOnRead = true;
    client.TimeOut = timeOutMs;
    client.SetAttachFilePath(dir);
}
