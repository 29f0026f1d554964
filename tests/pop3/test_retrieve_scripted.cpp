// RetrieveMessage against a scripted server: the replies and failures a real
// server can't be made to produce on demand.

#include "platform/exception.h"
#include "platform/poll_pump.h"
#include "pop3/pop3_client.h"
#include "pop3/pop3_reply.h"
#include "support/delivered_mail.h"
#include "support/scripted_server.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using Lines = std::vector<std::string>;

// The login every scripted session starts with; "S:" steps are lines the server sends and "C:"
// steps are lines it expects from the client. Connect runs through all of it, up to the STAT
// reply, before a test's own steps begin.
const Lines kLogin = {"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 2 300"};

// Appends a test's steps after the login, so a script only has to describe what follows STAT.
Lines Session(const Lines& steps)
{
    Lines all = kLogin;
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

// A logged-in client writing into a directory of its own, logging the
// retrieve events it raises.
struct Retriever {
    // Where the client writes attachments; tests check that its Names() stay empty to prove a step
    // wrote no file there.
    TempDir dir;
    TempDir mail;  // the mailbox, apart from the attachments
    PollPump pump;
    // The client is driven by this object's own pump, so it is declared after the pump.
    TPop3Client client{nullptr, &pump};
    // Holds "start" and "end" in the order the client raised them, so a test can check that each
    // retrieval is paired, even when it fails.
    Lines events;

    // Connect comes last, after every property is set, because the login uses the host, port, user
    // and password. The port comes from the server, so no fixed port is needed.
    explicit Retriever(const ScriptedServer& server)
    {
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.UserID = "joe";
        client.Password = "pw";
        client.SetAttachFilePath(dir.Path());
        client.SetMailbox(mail.Path());
        // Tests may replace these handlers; a replacement that should still be logged has to push
        // to events itself.
        client.OnRetrieveStart = [this](TComponent*) { events.push_back("start"); };
        client.OnRetrieveEnd = [this](TComponent*) { events.push_back("end"); };
        client.Connect();
    }

    // The message of the exception RetrieveMessage raised, or "" when none.
    std::string Retrieve(int number)
    {
        // Turns an exception into its text, so one EXPECT_EQ can cover both success ("") and the
        // exact failure message.
        try {
            client.RetrieveMessage(number);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    // A reference into the client; the next RetrieveMessage call changes what it shows.
    const TMailMessage& Message() const { return client.MailMessage(); }
};

// True when any line the server has received so far starts with the prefix. Tests call
// WaitFinished first, so the client's last lines are in the list.
bool Sent(const ScriptedServer& server, const std::string& prefix)
{
    const Lines received = server.Received();
    return std::any_of(received.begin(), received.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// One complete message: the header lines are kept verbatim, ending with the empty line that closes
// the header, and the chosen fields are taken from them.
TEST(Retrieve, ScansHeaderAndCapturesBody)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK 120 octets", "S: From: a@b.example", "S: Subject: Hello",
                                   "S: Message-ID: <1@b>", "S: Content-Type: text/plain", "S:", "S: line one",
                                   "S: ..abc", "S: .", "C: QUIT", "S: +OK"}));
    Retriever r(server);
    EXPECT_EQ(r.Retrieve(1), "");
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    EXPECT_EQ(r.Message().Header.Items(),
              (Lines{"From: a@b.example", "Subject: Hello", "Message-ID: <1@b>", "Content-Type: text/plain", ""}));
    // Subject keeps the space after the colon, while From, Message-ID and Content-Type come
    // without it.
    EXPECT_EQ(r.Message().Subject, " Hello");
    EXPECT_EQ(r.Message().From, "a@b.example");
    EXPECT_EQ(r.Message().MessageId, "<1@b>");
    EXPECT_EQ(r.Message().ContentType, "text/plain");
    // The lines as the sender wrote them: the server's byte-stuffing undone.
    EXPECT_EQ(r.Message().RawLines.Items(), (Lines{"line one", ".abc"}));
    EXPECT_EQ(r.Message().Body.Items(), (Lines{"line one", ".abc"}));
    EXPECT_FALSE(r.client.Busy());
    // DeleteOnRead is not set here, so the message must stay on the server.
    EXPECT_FALSE(Sent(server, "DELE"));
    // Disconnect sends the scripted QUIT; WaitFinished makes sure the server has run the whole
    // script before its mismatches are read.
    r.client.Disconnect();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST(Retrieve, EmptyBodyGivesNoLines)
{
    // A bare "+OK" with no octet count is accepted. The empty line ends the header, and the
    // terminator follows at once, so there are no body lines.
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: ."}));
    Retriever r(server);
    EXPECT_EQ(r.Retrieve(1), "");
    EXPECT_TRUE(r.Message().RawLines.Empty());
    EXPECT_TRUE(r.Message().Body.Empty());
}

// Without an empty line, Header holds only the line itself, with no trailing "".
TEST(Retrieve, MessageEndingBeforeAnyEmptyLineHasNoBody)
{
    // The scan must stop at the terminating line: the next message follows.
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: no body", "S: .", "C: RETR 2", "S: +OK",
                                   "S: Subject: two", "S:", "S: text", "S: ."}));
    Retriever r(server);
    EXPECT_EQ(r.Retrieve(1), "");
    EXPECT_EQ(r.Message().Subject, " no body");
    EXPECT_EQ(r.Message().Header.Items(), (Lines{"Subject: no body"}));
    EXPECT_TRUE(r.Message().RawLines.Empty());
    // Reading RETR 2 correctly on the same connection shows that the first scan did not consume
    // lines past its terminator.
    EXPECT_EQ(r.Retrieve(2), "");
    EXPECT_EQ(r.Message().Subject, " two");
    EXPECT_EQ(r.Message().Body.Items(), (Lines{"text"}));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A "-ERR" answer to RETR still raises both events and leaves the earlier message in place.
TEST(Retrieve, RefusedRetrCarriesTheReplyAndKeepsThePreviousMessage)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: first", "S:", "S: body", "S: .", "C: RETR 2",
                                   "S: -ERR no such message"}));
    Retriever r(server);
    ASSERT_EQ(r.Retrieve(1), "");
    std::string subjectAtEnd;
    // Set after the first retrieval, so that it records what the message holds at the end of the
    // failed one.
    r.client.OnRetrieveEnd = [&](TComponent*) { subjectAtEnd = r.Message().Subject; };
    // The exception text is the server's reply line, line end included.
    EXPECT_EQ(r.Retrieve(2), "-ERR no such message\r\n");
    EXPECT_EQ(subjectAtEnd, " first");
    EXPECT_EQ(r.Message().Body.Items(), (Lines{"body"}));
    EXPECT_FALSE(r.client.Busy());
}

struct DeleCase {
    const char* label;
    // Holds backslash escapes as text, not control characters, while the expected error holds a
    // real CR LF.
    const char* reply;  // the DELE reply, as an "S<" step
    const char* error;  // "" when the retrieval succeeds
};

// Lets gtest print a failing case by its label instead of its bytes.
void PrintTo(const DeleCase& c, std::ostream* os) { *os << c.label; }

class DeleReplies : public ::testing::TestWithParam<DeleCase> {};

// Only +OK marks a message deleted; a line that is neither reply ends the
// session out of step.
TEST_P(DeleReplies, AcceptOnlyOk)
{
    // The script ends with the DELE reply, so each case tests only how that reply is judged.
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: body", "S: .", "C: DELE 1",
                                   std::string("S< ") + GetParam().reply}));
    Retriever r(server);
    r.client.DeleteOnRead = true;
    // Case is ignored in "+ok", and "-err" fails just as "-ERR" does; a reply that is neither
    // fails with the out-of-step text.
    EXPECT_EQ(r.Retrieve(1), GetParam().error);
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    // The message is in the mailbox whatever the DELE reply is, because it is saved before DELE is
    // sent.
    EXPECT_EQ(DeliveredMessages(r.mail.Path()), (Lines{"Subject: x\n\nbody\n"}));
    EXPECT_FALSE(r.Message().DeliveredId.empty());
}

// The lambda turns each label into the test name.
INSTANTIATE_TEST_SUITE_P(Cases, DeleReplies,
                         ::testing::Values(DeleCase{"err_with_text", "-ERR x\\r\\n", "-ERR x\r\n"},
                                           DeleCase{"ok", "+OK\\r\\n", ""},
                                           DeleCase{"ok_small_letters", "+ok\\r\\n", ""},
                                           DeleCase{"err_small_letters", "-err x\\r\\n", "-err x\r\n"},
                                           DeleCase{"err_alone", "-ERR\\r\\n", "-ERR\r\n"},
                                           DeleCase{"neither", "done\\r\\n", kOutOfStepText}),
                         [](const auto& row) { return std::string(row.param.label); });

// The saved copy must hold the lines as the sender wrote them: "..abc" becomes ".abc" and ".x"
// becomes "x".
TEST(Retrieve, SavesTheMessageBeforeDele)
{
    ScriptedServer server(Session({"C: RETR 2", "S: +OK", "S: Subject: keep", "S:", "S: ..abc", "S: .x", "S: end",
                                   "S: .", "C: DELE 2", "S: +OK"}));
    Retriever r(server);
    r.client.DeleteOnRead = true;
    EXPECT_EQ(r.Retrieve(2), "");
    // Stuffing undone in the delivery, as the sender wrote it.
    EXPECT_EQ(ReadFileBytes(r.mail.Path() + "new/" + r.Message().DeliveredId), "Subject: keep\n\n.abc\nx\nend\n");
    EXPECT_EQ(DeliveredMessages(r.mail.Path()).size(), 1U);
    EXPECT_TRUE(r.dir.Names().empty()) << "no copy among the attachments";
}

// When saving fails, DELE is never sent, but the session stays usable, and Disconnect still sends
// the scripted QUIT.
TEST(Retrieve, NoDeleWhenTheCopyCannotBeSaved)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: body", "S: .", "C: QUIT", "S: +OK"}));
    Retriever r(server);
    r.client.DeleteOnRead = true;
    // tmp/ is no folder: nothing can be written into the mailbox, not even by root.
    std::filesystem::remove(r.mail.Path() + "tmp");
    WriteFileBytes(r.mail.Path() + "tmp", "in the way");
    const std::string error = r.Retrieve(1);
    // The error names the message number and says that it was kept on the server.
    EXPECT_TRUE(error.starts_with("Cannot save a copy of message 1, so it was not deleted: ")) << error;
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    r.client.Disconnect();
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_FALSE(Sent(server, "DELE"));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// The server closes the connection without a terminator. The retrieval fails, both events are
// still raised, the client is no longer busy, no file is written and no DELE is sent.
TEST(Retrieve, ConnectionClosedInsideTheBodyFails)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: part of", "S: the body", "CLOSE"}));
    Retriever r(server);
    r.client.DeleteOnRead = true;
    EXPECT_EQ(r.Retrieve(1), "Connection closed during retrieval");
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    EXPECT_FALSE(r.client.Busy());
    EXPECT_TRUE(r.dir.Names().empty());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_FALSE(Sent(server, "DELE"));
}

// The fields read before the close remain: Subject is already set from the partial header.
TEST(Retrieve, ConnectionClosedInsideTheHeaderFails)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "CLOSE"}));
    Retriever r(server);
    r.client.DeleteOnRead = true;
    EXPECT_EQ(r.Retrieve(1), "Connection closed during retrieval");
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    EXPECT_EQ(r.Message().Subject, " x");
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_FALSE(Sent(server, "DELE"));
}

// WAIT 100 gives the client time to take "some" before the reset. Depending on timing, the failure
// shows up either as the socket error or as an orderly close.
TEST(Retrieve, ResetInsideTheBodyFailsWithTheSocketError)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: some", "WAIT 100", "RESET"}));
    Retriever r(server);
    r.client.DeleteOnRead = true;
    // Handlers are tried in order, so the ESockError handler gets the first chance at the
    // exception.
    try {
        r.client.RetrieveMessage(1);
        FAIL() << "no error";
    } catch (const ESockError& e) {
        EXPECT_NE(e.Message().find("Connection reset by peer"), std::string::npos) << e.Message();
    } catch (const Exception& e) {
        // The reset may come after the data was taken for an orderly end.
        EXPECT_EQ(e.Message(), "Connection closed during retrieval");
    }
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    EXPECT_FALSE(r.client.Busy());
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_FALSE(Sent(server, "DELE"));
}

// A RetrieveMessage call made while a retrieval is running returns without doing anything. nested
// reaches 3: one call from the start handler and two from the packet handler.
TEST(Retrieve, NestedCallFromStartOrPacketHandlerDoesNothing)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Subject: x", "S:", "S: a", "S: b", "S: .", "C: QUIT", "S: +OK"}));
    Retriever r(server);
    r.client.Parse = true;  // a 7bit single part goes through the part copy, line by line
    int nested = 0;
    r.client.OnRetrieveStart = [&](TComponent*) {
        r.events.push_back("start");
        r.client.RetrieveMessage(2);
        ++nested;
    };
    r.client.OnPacketRecvd = [&](TComponent*) {
        r.client.RetrieveMessage(2);
        ++nested;
    };
    EXPECT_EQ(r.Retrieve(1), "");
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
    EXPECT_EQ(r.Message().Body.Items(), (Lines{"a", "b"}));
    // BytesRecvd equals the number of packet-handler calls counted above.
    EXPECT_EQ(r.client.BytesRecvd, 2);
    EXPECT_TRUE(r.dir.Names().empty()) << "a 7bit part writes no file";
    r.client.Disconnect();
    ASSERT_TRUE(server.WaitFinished());
    // No RETR 2 appears, so the nested calls sent nothing.
    EXPECT_EQ(server.Received(), (Lines{"USER joe", "PASS pw", "STAT", "RETR 1", "QUIT"}));
}

// A client that never connected throws before it raises any event.
TEST(Retrieve, NotConnectedRaisesWithoutEvents)
{
    PollPump pump;
    TPop3Client client(nullptr, &pump);
    int events = 0;
    client.OnRetrieveStart = [&](TComponent*) { ++events; };
    client.OnRetrieveEnd = [&](TComponent*) { ++events; };
    try {
        client.RetrieveMessage(1);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Not Connected");
    }
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(client.Busy());
}

// With Parse on, the base64 part is decoded into a file named by its filename parameter, and Body
// is then read back from that file, split at its CR LF ends.
TEST(Retrieve, ParsedBase64BodyIsLoadedFromItsFile)
{
    // "line 1\r\nline 2\r\n" in base64.
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Content-Transfer-Encoding: base64",
                                   "S: Content-Disposition: inline; filename=\"t.txt\"", "S:", "S: bGluZSAxDQpsaW5lIDIN",
                                   "S: Cg==", "S: ."}));
    Retriever r(server);
    r.client.Parse = true;
    EXPECT_EQ(r.Retrieve(1), "");
    EXPECT_EQ(r.Message().Attachments.Items(), (Lines{"t.txt"}));
    EXPECT_EQ(r.Message().Body.Items(), (Lines{"line 1", "line 2"}));
    EXPECT_EQ(ReadFileBytes(r.dir.Path() + "t.txt"), "line 1\r\nline 2\r\n");
}

// A base64 part with no lines fails, but the events are still paired.
TEST(Retrieve, ParsedBase64EmptyBodyFailsWithTheIndexError)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Content-Transfer-Encoding: base64", "S:", "S: ."}));
    Retriever r(server);
    r.client.Parse = true;
    EXPECT_EQ(r.Retrieve(1), "List index out of bounds (0)");
    EXPECT_EQ(r.events, (Lines{"start", "end"}));
}

// A multipart message is split even with Parse off. The preamble is dropped, the text part becomes
// the body, the attachment is written to a.txt, and a note line naming the file is added to Body.
TEST(Retrieve, MultipartIsSplitEvenWithoutParse)
{
    ScriptedServer server(Session({"C: RETR 1", "S: +OK", "S: Content-Type: multipart/mixed; boundary=\"sep42\"", "S:",
                                   "S: preamble", "S: --sep42", "S:", "S: text", "S: --sep42",
                                   "S: Content-Disposition: attachment; filename=\"a.txt\"", "S:", "S: attached",
                                   "S: --sep42--", "S: ."}));
    Retriever r(server);
    EXPECT_EQ(r.Retrieve(1), "");
    EXPECT_EQ(r.Message().Body.Items(), (Lines{"text", "\r\nFile \"a.txt\" extracted"}));
    EXPECT_EQ(ReadFileBytes(r.dir.Path() + "a.txt"), "attached\r\n");
    EXPECT_EQ(r.client.BytesRecvd, 2);
}

}  // namespace
