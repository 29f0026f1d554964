#pragma once
// A fake POP3 server on 127.0.0.1 that answers whatever the client asks, in
// the order asked, from a mailbox of its own, with faults planted at chosen
// messages. Unlike ScriptedServer it follows a client that sends several
// commands ahead, so one fault plan plays the same against a client that
// pipelines and one that does not. It records when each command arrived and
// when each RETR response was sent in full, and the mailbox as QUIT leaves it.
//
// One connection, on a thread of its own. Messages are CR LF text; RETR
// byte-stuffs them. It also answers LIST n, TOP n 0 and NOOP.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct MailboxFaults {
    bool pipelining = false;  // CAPA lists PIPELINING (and CAPA is understood)
    int refuseRetr = 0;       // RETR of this message is answered "-ERR no such message"
    int refuseDele = 0;       // DELE of this message is answered "-ERR cannot delete"
    int hangUpAtRetr = 0;     // the RETR of this message is answered by closing
    int hangUpAtDele = 0;     // the DELE of this message is answered by closing
    bool refuseRset = false;  // RSET is answered "-ERR"
    // Replies out of step: this line (CR LF added) is sent in the same write
    // right behind the response to RETR extraAfterRetr, as if it answered
    // a command never sent; a reply sent ahead of its command is one too.
    int extraAfterRetr = 0;
    std::string extraLine{};
    int extraAfterDele = 0;  // extraLine follows the reply to DELE of this message too
    int silentRetr = 0;      // RETR of this message is never answered; the next command is
    // Sent just before QUIT's answer (CR LF added), as a late reply to an
    // earlier command: the client reads it as QUIT's.
    std::string beforeQuit{};
    int deleAnswer = 0;           // DELE of this message is answered ...
    std::string deleAnswerLine{};  // ... with this line (CR LF added)
    std::string statLine{};        // STAT's reply instead of the true one
    int cutRetr = 0;          // this message is sent up to cutAt bytes, then ...
    std::size_t cutAt = 0;
    bool silentAfterCut = false;  // ... silence until the client closes; else the connection closes
    // Split the response to RETR 1 in two with this pause between, so that a
    // test sees what the client sends while a response is still coming.
    std::chrono::milliseconds firstResponsePause{0};
    // How QUIT is answered: "+OK" and the deletions carried out; or, with
    // nothing deleted, "-ERR", silence until the client closes, or closing.
    enum class QuitAnswer { Ok, Refused, Silent, HangUp };
    QuitAnswer quitAnswer = QuitAnswer::Ok;
    // Runs on the server's thread as each command arrives, before its answer.
    std::function<void(const std::string& command)> onCommand{};
};

class MailboxServer {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        std::string line;  // the command without CR LF
        Clock::time_point at;
    };

    MailboxServer(std::vector<std::string> messages, MailboxFaults faults);
    ~MailboxServer();
    MailboxServer(const MailboxServer&) = delete;
    MailboxServer& operator=(const MailboxServer&) = delete;

    int Port() const;
    // Commands in the order they arrived.
    std::vector<Arrival> Arrivals() const;
    // When the response to RETR n had been handed to the socket in full
    // (Clock::time_point::max() when it never was).
    Clock::time_point RetrSent(int n) const;
    // The messages left: all of them unless QUIT came, else those not deleted.
    std::vector<std::string> Mailbox() const;
    // Waits until the connection has ended; false on time-out.
    bool WaitFinished(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    struct State;
    std::shared_ptr<State> state_;
};
