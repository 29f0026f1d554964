// One tovik per user: a second start asks the first to show its window and
// ends at once; a socket left by a tovik that crashed does not stop the next
// start; a first one that does not answer is reported, not waited for.

#include "gui_test_env.h"

#include "app/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kQuickly = std::chrono::seconds(10);  // generous: the machine may be busy

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;  // 0700, as a runtime directory must be
    QTemporaryDir home;
    std::unique_ptr<ScopedEnv> runtimeDir;

    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid() && home.isValid());
        runtimeDir = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.path().toStdString());
        // The started programs find a settings file and keep their state here.
        QDir(home.path()).mkpath(u"config/tovik"_s);
        QFile ini(home.filePath(u"config/tovik/tovik.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray::fromStdString(IniText({{"box"}})));
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QString SocketPath() const { return runtime.filePath(u"tovik.socket"_s); }

    // A tovik as the user starts it, on the offscreen platform.
    std::unique_ptr<QProcess> StartTovik() const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TOVIK_PROGRAM), {});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    static bool Ended(QProcess& process)
    {
        return WaitFor([&] { return process.state() == QProcess::NotRunning; }, kQuickly);
    }

    static void Stop(QProcess& process)
    {
        process.kill();
        process.waitForFinished(5000);
    }

    // Waits until a tovik answers on the socket.
    bool Listening() const
    {
        return WaitFor([&] { return QFile::exists(SocketPath()); }, kQuickly);
    }
};

}  // namespace

TEST_F(SingleInstanceTest, ASecondStartShowsTheFirstOnesWindowAndEnds)
{
    TSingleInstance::Claim first = TSingleInstance::ClaimSession();
    ASSERT_NE(first.instance, nullptr);
    EXPECT_EQ(first.instance->SocketPath(), SocketPath());
    // The first one's window, hidden in the tray.
    QWidget window;
    QObject::connect(first.instance.get(), &TSingleInstance::showRequested, &window,
                     [&window] { BringForward(window); });
    QSignalSpy requested(first.instance.get(), &TSingleInstance::showRequested);

    const auto second = StartTovik();
    ASSERT_TRUE(Ended(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(window.isVisible());

    // The socket is the user's alone.
    EXPECT_EQ(QFile::permissions(SocketPath()) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                                  QFile::WriteOther),
              QFile::Permissions{});
}

TEST_F(SingleInstanceTest, TwoProgramsTheSecondEndsTheFirstRuns)
{
    const auto first = StartTovik();
    ASSERT_TRUE(Listening());
    const auto second = StartTovik();
    ASSERT_TRUE(Ended(*second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    Stop(*first);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashIsTakenOver)
{
    const auto crashed = StartTovik();
    ASSERT_TRUE(Listening());
    ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
    crashed->waitForFinished(5000);
    ASSERT_TRUE(QFile::exists(SocketPath()));  // nobody answers there now

    const auto next = StartTovik();
    EXPECT_FALSE(next->waitForFinished(1500)) << "the next start gave up: " << next->exitCode();
    const auto third = StartTovik();
    ASSERT_TRUE(Ended(*third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
    Stop(*next);
}

TEST_F(SingleInstanceTest, AFirstOneThatDoesNotAnswerIsReportedNotWaitedFor)
{
    // Accepts the connection, says nothing.
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(SocketPath()));
    QElapsedTimer clock;
    clock.start();
    const TSingleInstance::Claim claim = TSingleInstance::ClaimSession();
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(claim.instance, nullptr);
    EXPECT_EQ(claim.exitStatus, 1);
}
