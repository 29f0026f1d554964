// Socket waits inside the Qt event loop: the application's timers keep
// running, and a handler that runs during a wait can end it.

#include "platform/exception.h"
#include "platform/qt/qt_wait_pump.h"
#include "platform/socket_base.h"
#include "support/deaf_listener.h"
#include "support/scripted_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

struct QtClient {
    QtWaitPump pump;
    TSocketBase socket{nullptr, &pump};
    int disconnects = 0;

    explicit QtClient(int port)
    {
        socket.Host = "127.0.0.1";
        socket.Port = port;
        socket.OnDisconnect = [this](TComponent*) { ++disconnects; };
    }
    std::string Line()
    {
        std::string line;
        socket.ReadLn(line);
        return line;
    }
};

std::string AbortMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ESockError& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

}  // namespace

TEST(QtWaitPump, TimersKeepRunningWhileAReadWaits)
{
    ScriptedServer server({"WAIT 300", "S: +OK late"});
    QtClient client(server.Port());
    client.socket.Connect();
    int ticks = 0;
    QTimer blink;
    QObject::connect(&blink, &QTimer::timeout, [&] { ++ticks; });
    blink.start(20);
    EXPECT_EQ(client.Line(), "+OK late\r\n");
    EXPECT_GE(ticks, 5);
}

TEST(QtWaitPump, AbortFromAHandlerEndsTheWaitAtOnce)
{
    ScriptedServer server({"SILENT"});
    QtClient client(server.Port());
    client.socket.Connect();
    QTimer::singleShot(100, [&] { client.socket.Abort(); });
    EXPECT_EQ(AbortMessage([&] { client.Line(); }), "Socket readln aborted");
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(QtWaitPump, DisconnectUnderARunningReadMakesTheReadFail)
{
    ScriptedServer server({"SILENT"});
    QtClient client(server.Port());
    client.socket.Connect();
    QTimer::singleShot(50, [&] { client.socket.Disconnect(); });
    EXPECT_EQ(AbortMessage([&] { client.Line(); }), "10038:Socket operation on non-socket");
}

TEST(QtWaitPump, TimeOutEndsTheWait)
{
    ScriptedServer server({"SILENT"});
    QtClient client(server.Port());
    client.socket.TimeOut = 200;
    client.socket.Connect();
    EXPECT_EQ(AbortMessage([&] { client.Line(); }), "Socket readln aborted: no reply within 200 ms");
    EXPECT_EQ(client.disconnects, 1);
}

TEST(QtWaitPump, HangUpWhileIdleIsNoticedByTheEventLoop)
{
    ScriptedServer server({"WAIT 50", "CLOSE"});
    QtClient client(server.Port());
    client.socket.Connect();
    QElapsedTimer clock;
    clock.start();
    while (client.socket.Connected() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

TEST(QtWaitPump, LongTransfersLetTheEventLoopBreathe)
{
    // 40 MB of lines arrive faster than they are read: the reads rarely wait,
    // yet a zero-interval timer must keep getting turns. The reader takes a
    // moment now and then, so that the transfer outlasts the pump's breath
    // interval however fast the machine reads.
    std::string block;
    for (int i = 0; i < 1000; ++i)
        block += std::string(78, 'a' + i % 26) + "\r\n";
    std::vector<std::string> steps;
    for (int i = 0; i < 500; ++i)
        steps.push_back(ScriptedServer::Raw(block));
    steps.push_back("CLOSE");
    ScriptedServer server(steps);
    QtClient client(server.Port());
    client.socket.Connect();
    int turns = 0;
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [&] { ++turns; });
    idle.start(0);
    std::size_t lines = 0;
    while (!client.Line().empty()) {
        if (++lines % 1000 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(lines, 500u * 1000u);
    EXPECT_GE(turns, 1);
}

TEST(QtWaitPump, AbortFromAHandlerCancelsATlsHandshake)
{
    ScriptedServer server({"SILENT"});
    QtClient client(server.Port());
    client.socket.UseTls = true;
    // The fifth turn of a blinking timer presses Abort: counting turns rather
    // than time keeps a slow set-up of the TLS session from mattering.
    int ticks = 0;
    QTimer blink;
    QObject::connect(&blink, &QTimer::timeout, [&] {
        if (++ticks == 5)
            client.socket.Abort();
    });
    blink.start(10);
    EXPECT_EQ(AbortMessage([&] { client.socket.Connect(); }), "Connection Canceled");
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(ticks, 5);  // the window kept its events during the handshake
}

TEST(QtWaitPump, BlockedWriteKeepsTheEventsGoingAndAbortEndsIt)
{
    DeafListener server;  // never reads: the write fills the buffers and waits
    QtClient client(server.Port());
    client.socket.TimeOut = 20000;  // a write that ran no events would end here
    client.socket.Connect();
    const std::string data(32U << 20U, 'x');
    // The fifth turn of a blinking timer presses Abort: the timer can only
    // get its turns while the write waits inside the event loop.
    int ticks = 0;
    QTimer blink;
    QObject::connect(&blink, &QTimer::timeout, [&] {
        if (++ticks == 5)
            client.socket.Abort();
    });
    blink.start(10);
    EXPECT_EQ(AbortMessage([&] { client.socket.Writeln(data); }), "Socket send aborted");
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(client.socket.Connected());
    EXPECT_EQ(client.disconnects, 1);
}

// Once the application is asked to quit, every nested loop ends at once: a
// wait must give up instead of starting its loop again and again.
TEST(QtWaitPump, WaitEndsWhenTheApplicationQuits)
{
    struct Case {
        const char* name;
        bool quitBeforeTheWait;
    };
    for (const Case c : {Case{"quit during the wait", false}, Case{"wait after the quit", true}}) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({"SILENT"});
        QtClient client(server.Port());
        client.socket.Connect();
        std::string message = "(no wait ran)";
        // A handler of the main loop waits for the server, as a click does.
        QTimer::singleShot(0, [&] {
            if (c.quitBeforeTheWait)
                QCoreApplication::quit();
            else
                QTimer::singleShot(50, [] { QCoreApplication::quit(); });
            message = AbortMessage([&] { client.Line(); });
        });
        QCoreApplication::exec();
        EXPECT_EQ(message, "Socket readln aborted");
        EXPECT_FALSE(client.socket.Connected());  // given up without a goodbye
        EXPECT_EQ(client.disconnects, 1);
    }
}

// A handler that runs during a wait deletes the socket: the wait must leave
// without touching it (the address sanitizer watches this).
TEST(QtWaitPump, SocketDeletedByAHandlerDuringAWaitLeavesQuietly)
{
    struct Case {
        const char* name;
        std::function<int()> serverPort;
        std::function<void(TSocketBase&)> wait;
    };
    ScriptedServer silent({"SILENT"});
    DeafListener deaf;
    const Case cases[] = {
        {"read", [&] { return silent.Port(); }, [](TSocketBase& s) { std::string line; s.ReadLn(line); }},
        {"blocked write", [&] { return deaf.Port(); }, [](TSocketBase& s) { s.Writeln(std::string(32U << 20U, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtWaitPump pump;
        auto socket = std::make_unique<TSocketBase>(nullptr, &pump);
        socket->Host = "127.0.0.1";
        socket->Port = c.serverPort();
        socket->Connect();
        bool eventAfterDelete = false;
        socket->OnDisconnect = [&](TComponent*) { eventAfterDelete = true; };
        QTimer::singleShot(100, [&] { socket.reset(); });
        bool left = false;
        try {
            c.wait(*socket);
        } catch (const EDeletedDuringWait&) {
            left = true;
        }
        EXPECT_TRUE(left);
        EXPECT_FALSE(socket);
        EXPECT_FALSE(eventAfterDelete);  // no events while being destroyed
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
