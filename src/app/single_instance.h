#pragma once
// One tovik per user: the first one listens on a local socket in the user's
// runtime directory ($XDG_RUNTIME_DIR, private to the user); a later start
// connects there, asks the running one to show its window, and ends.
//
// A local socket rather than a name on the session bus: it works where no
// bus runs as well (a bare X session, a terminal), and a process that died
// leaves only a file nobody answers on, which the next start replaces.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

class TSingleInstance final : public QObject {
    Q_OBJECT
    struct Key {
        explicit Key() = default;
    };

public:
    explicit TSingleInstance(Key /*only ClaimSession makes one*/) {}

    // What became of a start: this process listens (instance set), or
    // another tovik was there: exitStatus 0 when it took the request to show
    // its window, 1 when it did not answer.
    struct Claim {
        std::unique_ptr<TSingleInstance> instance;
        int exitStatus = 0;
    };

    // socketPath: empty for the user's default place. Without a runtime
    // directory this process runs without listening.
    static Claim ClaimSession(QString socketPath = {});
    static QString DefaultSocketPath();  // empty when there is no runtime directory

    QString SocketPath() const { return server_.fullServerName(); }

signals:
    // A later start asked for the window.
    void showRequested();

private:
    QLocalServer server_;

    void OnConnection();
};

// Shows a window, hidden or minimised, in front of the others.
void BringForward(QWidget& window);
