// The socket base against a scripted server, on the poll() pump.

#include "platform/exception.h"
#include "platform/poll_pump.h"
#include "platform/socket_base.h"
#include "support/deaf_listener.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on loopback that nobody listens on.
int ClosedPort()
{
    // Binding to port 0 lets the system pick a free loopback port. Closing the socket without
    // listen leaves that port with no listener, so a connect to it is refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A socket on its own pump, with its events counted.
struct Client {
    // The pump is declared before the socket, so it is built before and destroyed after the socket
    // that is given its address.
    PollPump pump;
    TSocketBase socket{nullptr, &pump};
    int disconnects = 0;
    int connectionFailures = 0;

    explicit Client(int port)
    {
        socket.Host = "127.0.0.1";
        socket.Port = port;
        // The handlers count their events, so the tests can check that each fires exactly once.
        socket.OnDisconnect = [this](TComponent*) { ++disconnects; };
        socket.OnConnectionFailed = [this](TComponent*) { ++connectionFailures; };
    }
    std::string Line()
    {
        std::string line;
        socket.ReadLn(line);
        return line;
    }
};

// Runs f and returns the Message of an E it throws, or "(nothing raised)". Exceptions of other
// types pass through.
template <typename E, typename F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

}  // namespace

TEST(SocketBase, ReadsLinesWithTheirLineEndsAndKeepsTheRest)
{
    // "S<" sends text with no line end, and "S:" sends a line ending in \r\n. "three" arrives in
    // two sends 50 ms apart, so ReadLn must keep "thr" and join it to the next data. "C: HELLO"
    // expects the client's line, and "S: +OK hi" answers it.
    ScriptedServer server({"S< one\\r\\ntwo\\r\\nthr", "WAIT 50", "S< ee\\r\\n", "C: HELLO", "S: +OK hi"});
    Client client(server.Port());
    client.socket.Connect();
    EXPECT_TRUE(client.socket.Connected());
    EXPECT_EQ(client.Line(), "one\r\n");
    EXPECT_EQ(client.Line(), "two\r\n");
    EXPECT_EQ(client.Line(), "three\r\n");
    std::string reply;
    // Transaction writes the command and reads one reply line, line end included, into reply.
    client.socket.Transaction("HELLO", reply);
    EXPECT_EQ(reply, "+OK hi\r\n");
    client.socket.Disconnect();
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
    // The server has run its whole script, and every line the client sent matched what the script
    // expected.
    ASSERT_TRUE(server.WaitFinished());
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(SocketBase, ServerHangingUpGivesTheRestThenEmptyLinesAndOneDisconnect)
{
    // After the server closes, the buffered line comes out first, then the unterminated "partial"
    // as it is. Every later read gives empty text, and OnDisconnect fires only once.
    ScriptedServer server({"S: last", "S< partial", "CLOSE"});
    Client client(server.Port());
    client.socket.Connect();
    EXPECT_EQ(client.Line(), "last\r\n");
    EXPECT_EQ(client.Line(), "partial");
    EXPECT_EQ(client.Line(), "");
    EXPECT_EQ(client.Line(), "");
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(SocketBase, ResetIsReportedWithItsWindowsSocketsNumber)
{
    // A reset after a partial line raises ESockError with 10054 instead of handing back the half
    // line, and the connection is closed.
    ScriptedServer server({"S< half a line", "WAIT 100", "RESET"});
    Client client(server.Port());
    client.socket.Connect();
    EXPECT_EQ(MessageOf<ESockError>([&] { client.Line(); }), "10054:Connection reset by peer");
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(SocketBase, ConnectFailures)
{
    {
        // A refused connect raises "Connection Failed" and fires OnConnectionFailed once.
        Client client(ClosedPort());
        EXPECT_EQ(MessageOf<ESockError>([&] { client.socket.Connect(); }), "Connection Failed");
        EXPECT_EQ(client.connectionFailures, 1);
        EXPECT_FALSE(client.socket.Connected());
    }
    {
        // An empty host with no OnInvalidHost handler raises "Null Remote Address".
        Client client(110);
        client.socket.Host = "";
        EXPECT_EQ(MessageOf<ESockError>([&] { client.socket.Connect(); }), "Null Remote Address");
    }
    {
        // SILENT keeps the connection open. A second Connect throws but leaves the first
        // connection up.
        ScriptedServer server({"SILENT"});
        Client client(server.Port());
        client.socket.Connect();
        EXPECT_EQ(MessageOf<ESockError>([&] { client.socket.Connect(); }), "Already connected");
        EXPECT_TRUE(client.socket.Connected());
    }
}

TEST(SocketBase, InvalidHostHandlerIsAskedOnceAndMayRepair)
{
    ScriptedServer server({"S: +OK"});
    Client client(server.Port());
    client.socket.Host = "";
    int asked = 0;
    // The handler puts in a host and sets handled, so Connect goes on with the repaired host and
    // reads the greeting.
    client.socket.OnInvalidHost = [&](bool& handled) {
        ++asked;
        client.socket.Host = "127.0.0.1";
        handled = true;
    };
    client.socket.Connect();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(client.Line(), "+OK\r\n");

    Client stubborn(110);
    stubborn.socket.Host = "";
    int refusals = 0;
    // A handler that leaves handled false does not save the connect: Connect throws, and the
    // handler is asked only once.
    stubborn.socket.OnInvalidHost = [&](bool&) { ++refusals; };
    EXPECT_EQ(MessageOf<ESockError>([&] { stubborn.socket.Connect(); }), "Null Remote Address");
    EXPECT_EQ(refusals, 1);
}

TEST(SocketBase, HostNamesAreLookedUp)
{
    ScriptedServer server({"S: +OK named"});
    Client client(server.Port());
    client.socket.Host = "localhost";
    int resolved = 0;
    // "localhost" is looked up, and OnHostResolved fires once before the line is read.
    client.socket.OnHostResolved = [&](TComponent*) { ++resolved; };
    client.socket.Connect();
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(client.Line(), "+OK named\r\n");
}

TEST(SocketBase, ReadTimeOutAbortsClosesAndRaisesDisconnect)
{
    ScriptedServer server({"SILENT"});
    Client client(server.Port());
    // TimeOut is in milliseconds, as the messages below show.
    client.socket.TimeOut = 300;
    client.socket.Connect();
    const auto start = std::chrono::steady_clock::now();
    // The text of old, and what it means after it.
    EXPECT_EQ(MessageOf<ETimeOutError>([&] { client.Line(); }), "Socket readln aborted: no reply within 300 ms");
    // The check allows 250 ms, a little under the 300 ms limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // After the time-out the connection is closed and OnDisconnect fires once, as after a hang-up.
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(SocketBase, BlockedWriteEndsWithTheTimeOutLikeARead)
{
    // A server that stops reading: the write waits until the limit, then the
    // connection is closed as after a read's time-out.
    DeafListener server;
    Client client(server.Port());
    client.socket.TimeOut = 300;
    client.socket.Connect();
    // 32 MiB sent to a listener that never reads fills the socket buffers, so the write blocks
    // until the 300 ms limit.
    EXPECT_EQ(MessageOf<ETimeOutError>([&] { client.socket.Writeln(std::string(32U << 20U, 'x')); }),
              "Socket send aborted: the server took no data within 300 ms");
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(SocketBase, TimeOutCountsFromTheStartOfTheWaitNotFromTheLastByte)
{
    // One byte every 100 ms never completes a line within 400 ms.
    ScriptedServer server({"DRIP 100 abcdefghijklmnopqrstuvwxyz"});
    Client client(server.Port());
    // Twenty-six bytes at 100 ms each take about 2.6 s. If each byte restarted the limit, this
    // read would never end.
    client.socket.TimeOut = 400;
    client.socket.Connect();
    EXPECT_EQ(MessageOf<EAbortError>([&] { client.Line(); }), "Socket readln aborted: no reply within 400 ms");
}

TEST(SocketBase, PendingCancelEndsTheNextReadOrWriteOnceAndConnectClearsIt)
{
    ScriptedServer server({"S: +OK", "SILENT"});
    Client client(server.Port());
    client.socket.Connect();
    // A pending Cancel aborts the next Writeln with "Socket send aborted". The line read after it
    // shows the connection still works.
    client.socket.Cancel();
    EXPECT_EQ(MessageOf<EAbortError>([&] { client.socket.Writeln("NOOP"); }), "Socket send aborted");
    EXPECT_EQ(client.Line(), "+OK\r\n");  // the request was used up
    client.socket.Cancel();
    // A second Cancel aborts the next read. After either abort the connection stays up, unlike
    // after a time-out.
    EXPECT_EQ(MessageOf<EAbortError>([&] { client.Line(); }), "Socket readln aborted");
    EXPECT_TRUE(client.socket.Connected());

    // A Cancel left pending across Disconnect is cleared by Connect, so the first read on the new
    // connection gets its line.
    client.socket.Cancel();
    client.socket.Disconnect();
    ScriptedServer second({"S: +OK again"});
    client.socket.Port = second.Port();
    client.socket.Connect();
    EXPECT_EQ(client.Line(), "+OK again\r\n");
}

TEST(SocketBase, OverlongLineIsAClearErrorNotUnboundedMemory)
{
    // 8 MiB with no line end raises ESockError with "Line too long" and closes the connection.
    ScriptedServer server({ScriptedServer::Raw(std::string(8 * 1024 * 1024, 'x'))});
    Client client(server.Port());
    client.socket.Connect();
    const std::string message = MessageOf<ESockError>([&] { client.Line(); });
    EXPECT_NE(message.find("Line too long"), std::string::npos) << message;
    EXPECT_FALSE(client.socket.Connected());
}

TEST(SocketBase, LineOfExactlyTheLimitIsAccepted)
{
    // kMaxLine includes the line end: kMaxLine - 2 bytes plus \r\n come to exactly kMaxLine and
    // are returned whole.
    const std::string line = std::string(TSocketBase::kMaxLine - 2, 'y') + "\r\n";
    ScriptedServer server({ScriptedServer::Raw(line)});
    Client client(server.Port());
    client.socket.Connect();
    EXPECT_EQ(client.Line(), line);
}

TEST(SocketBase, HangUpWhileIdleIsNoticedWithoutAnyCall)
{
    ScriptedServer server({"WAIT 50", "CLOSE"});
    Client client(server.Port());
    client.socket.Connect();
    // Only the pump's idle turns run here, at most 50 of 100 ms each, so the close must be noticed
    // without a read.
    for (int i = 0; i < 50 && client.socket.Connected(); ++i)
        client.pump.ProcessIdle(100);
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(SocketBase, HangUpWithUnreadDataKeepsTheConnectionUntilItIsRead)
{
    ScriptedServer server({"S: unread", "CLOSE"});
    Client client(server.Port());
    client.socket.Connect();
    // Ten idle turns with a line still unread leave the connection up. After the line is read, the
    // next read gives empty text and closes it.
    for (int i = 0; i < 10; ++i)
        client.pump.ProcessIdle(50);
    EXPECT_TRUE(client.socket.Connected());
    EXPECT_EQ(client.Line(), "unread\r\n");
    EXPECT_EQ(client.Line(), "");
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

// The hang-up is seen while the last line still waits to be read: once it
// is read, the next idle turn closes the connection without another call.
TEST(SocketBase, HangUpSeenBeforeTheLastLineIsReadClosesOnceItIsRead)
{
    ScriptedServer server({"S: last", "CLOSE"});
    Client client(server.Port());
    client.socket.Connect();
    for (int i = 0; i < 10; ++i)
        client.pump.ProcessIdle(50);
    ASSERT_TRUE(client.socket.Connected());
    EXPECT_EQ(client.Line(), "last\r\n");
    // No read is called in this loop: once the last line has been taken, an idle turn alone closes
    // the connection.
    for (int i = 0; i < 10 && client.socket.Connected(); ++i)
        client.pump.ProcessIdle(50);
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(SocketBase, CheckConnectionAsksTheRepairHandlerOnce)
{
    PollPump pump;
    TSocketBase socket(nullptr, &pump);
    // Without a connection or an OnConnectionRequired handler, CheckConnection raises "Not
    // Connected".
    EXPECT_EQ(MessageOf<Exception>([&] { socket.CheckConnection(); }), "Not Connected");
    int asked = 0;
    socket.OnConnectionRequired = [&](bool& handled) {
        ++asked;
        handled = true;  // claims to have helped, but did not connect
    };
    // The handler claims success, but there is still no connection, so the check throws again. The
    // handler is asked once, not again in a loop.
    EXPECT_EQ(MessageOf<Exception>([&] { socket.CheckConnection(); }), "Not Connected");
    EXPECT_EQ(asked, 1);
}

TEST(SocketBase, StatusReportsFollowTheReportLevel)
{
    ScriptedServer server({"C: CMD", "S: +OK reply"});
    Client client(server.Port());
    std::vector<std::string> seen;
    // The handler throws every time, yet Connect and Transaction still complete, so an exception
    // from OnStatus does not reach the caller.
    client.socket.OnStatus = [&](TComponent*, const std::string& status) {
        seen.push_back(status);
        throw std::runtime_error("a broken status handler must not matter");
    };
    // At ReportLevel 1 the handler sees only the server's reply line: neither the connect nor the
    // sent command is reported. Status() holds that same reply.
    client.socket.ReportLevel = 1;
    client.socket.Connect();
    std::string reply;
    client.socket.Transaction("CMD", reply);
    EXPECT_EQ(seen, std::vector<std::string>{"+OK reply\r\n"});
    EXPECT_EQ(client.socket.Status(), "+OK reply\r\n");
}
