/*
 * Keeps one running copy per user by means of a local socket. ClaimSession makes simultaneous
 * starts take turns through a lock file beside the socket. It asks whoever listens there to show
 * its window, and only when nobody is there does it become the listener itself. OnConnection then
 * answers each later start and emits showRequested. The protocol is one line each way, "show\n"
 * and then "shown\n". The caller gets back either the listening instance or the exit status this
 * process should end with.
 */
#include "app/single_instance.h"

#include "platform/guard.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kShowRequest = "show\n";
const QByteArray kShowAnswer = "shown\n";
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;
constexpr int kLockMs = 5000;

enum class Answer { NobodyThere, Shown, Silent };

Answer AskToShow(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMs))
        return Answer::NobodyThere;
    socket.write(kShowRequest);
    QByteArray answer;
    // Reads until a newline arrives or 3 s pass with no data; a peer that connects but never
    // replies leaves a partial or empty answer, which counts as Silent.
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerMs))
        answer += socket.readAll();
    return answer == kShowAnswer ? Answer::Shown : Answer::Silent;
}

}  // namespace

QString TSingleInstance::DefaultSocketPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(u"tovik.socket"_s);
}

TSingleInstance::Claim TSingleInstance::ClaimSession(QString socketPath)
{
    if (socketPath.isEmpty())
        socketPath = DefaultSocketPath();
    // A relative name would land in the shared /tmp.
    if (socketPath.isEmpty())
        return {std::make_unique<TSingleInstance>(Key{}), 0};
    // Two starts at the same moment: the second waits until the first
    // listens. The lock file of a process that died is taken over.
    QLockFile lock(socketPath + u".lock"_s);
    // The result is not checked: after 5 s the start goes on without the lock. A lock that was
    // taken is held through the question and the listen below, and released when lock goes out of
    // scope.
    lock.tryLock(kLockMs);

    switch (AskToShow(socketPath)) {
    case Answer::Shown:
        return {nullptr, 0};
    case Answer::Silent:
        std::fprintf(stderr, "tovik: another tovik runs but does not answer\n");
        return {nullptr, 1};
    case Answer::NobodyThere:
        break;
    }
    auto instance = std::make_unique<TSingleInstance>(Key{});
    // Whatever is left there belongs to a tovik that crashed.
    QLocalServer::removeServer(socketPath);
    // UserAccessOption limits connections to the user's own account.
    instance->server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!instance->server_.listen(socketPath))
        std::fprintf(stderr, "tovik: %s: %s; a second start will not find this one\n", qUtf8Printable(socketPath),
                     qUtf8Printable(instance->server_.errorString()));
    connect(&instance->server_, &QLocalServer::newConnection, instance.get(),
            [self = instance.get()] { RunGuarded([self] { self->OnConnection(); }); });
    return {std::move(instance), 0};
}

void TSingleInstance::OnConnection()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            RunGuarded([&] {
                // Waits for either a whole line or as many bytes as the request, so a request
                // split across reads is not judged early.
                if (!socket->canReadLine() && socket->bytesAvailable() < kShowRequest.size())
                    return;
                // Anything but exactly the request line gets no answer; the connection is closed
                // either way, and its disconnected signal then frees the socket.
                if (socket->readLine(kShowRequest.size() + 1) == kShowRequest) {
                    socket->write(kShowAnswer);
                    emit showRequested();
                }
                socket->disconnectFromServer();
            });
        });
    }
}

void BringForward(QWidget& window)
{
    window.showNormal();
    window.raise();
    window.activateWindow();
}
