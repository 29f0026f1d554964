/*
 * Manages a login autostart desktop entry under the user's config directory. It reports whether
 * the entry is switched on and picks the program it should start. It escapes that program into the
 * Exec= line, then writes or removes the file. Every failure to write or remove throws EFileError,
 * naming the path and the reason.
 */
#include "app/login_autostart.h"

#include "accounts/settings_location.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

QString FromPath(const std::string& path)
{
    return QString::fromStdString(path);
}

[[noreturn]] void Fail(const std::string& path, const QString& reason)
{
    throw EFileError(path + ": " + reason.toStdString());
}

}  // namespace

std::string AutostartEntryPath()
{
    return UserConfigDirectory() + "autostart/tovik.desktop";
}

bool AutostartEnabled(const std::string& entryPath)
{
    QFile file(FromPath(entryPath));
    // A missing or unreadable entry counts as off.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Only an exact trimmed line switches the entry off; a file that lacks both lines, even an
        // empty one, counts as on.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::string ProgramToStartAtLogin()
{
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(u"tovik"_s);
    // The bare name is used only when the PATH lookup resolves to the very binary that is running,
    // after canonicalisation on both sides.
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == running)
        return "tovik";
    return running.toStdString();
}

std::string AutostartExec(const std::string& program)
{
    // Words of plain characters go as they are; anything else is quoted,
    // with the four characters that are special inside quotes escaped.
    bool plain = !program.empty();
    std::string quoted = "\"";
    for (const char c : program) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
        plain = plain && safe;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // For example /a$b is not plain, so it becomes "/a\$b" here and "/a\\$b" after the pass below.
    std::string exec = plain ? program : quoted;
    // Then the escapes of the file itself: a backslash is doubled, and a
    // percent sign would start a field code.
    std::string written;
    for (const char c : exec) {
        if (c == '\\' || c == '%')
            written += c;
        written += c;
    }
    return written;
}

void EnableAutostart(const std::string& entryPath, const std::string& program)
{
    const QFileInfo entry(FromPath(entryPath));
    // The directory is made first, since QSaveFile cannot create it.
    if (!QDir().mkpath(entry.absolutePath()))
        Fail(entryPath, u"cannot make the directory"_s);
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=tovik\n"
                             "Name[ja]=tovik メール受信\n"
                             "Comment=Check POP3 mailboxes, started at login\n"
                             "Comment[ja]=ログイン時に起動して POP3 メールを確認します\n"
                             "Exec=" + AutostartExec(program) + "\n"
                             "Icon=tovik\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any old entry whole.
    QSaveFile file(entry.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit())
        Fail(entryPath, file.errorString());
}

void DisableAutostart(const std::string& entryPath)
{
    QFile file(FromPath(entryPath));
    // A missing entry is already off and is not an error.
    if (file.exists() && !file.remove())
        Fail(entryPath, file.errorString());
}
