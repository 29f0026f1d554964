/*
 * Composes the Japanese texts the main window shows about its settings file, and points the POP3
 * client at the folder for attachments. Each text function only builds a string from the paths and
 * warnings it is given; none of them reads the file. MissingSettingsText asks
 * MayKeepSettingsBeside whether the folder beside the program may be offered as a place for the
 * file. That folder is offered only when it is outside the listed system prefixes and this process
 * may write to it.
 */
#include "app/settings_notices.h"

#include "accounts/attach_dir.h"
#include "accounts/settings_text.h"
#include "pop3/pop3_client.h"

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool MayKeepSettingsBeside(const std::string& besideProgram)
{
    // The folder part keeps its trailing slash, so "/usr/bin/prog" gives "/usr/bin/". For a bare
    // "prog", rfind gives npos, npos + 1 wraps to 0, and dir is empty.
    const std::string dir = besideProgram.substr(0, besideProgram.rfind('/') + 1);
    for (const char* system : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/"})
        if (dir.starts_with(system))
            return false;
    // An empty folder part means the current directory, and that is what gets tested for write
    // access.
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

}  // namespace

// Paths are file names, UTF-8 on this system (not Shift-JIS text).
QString MissingSettingsText(const std::string& besideProgram, const std::string& userConfig)
{
    if (!MayKeepSettingsBeside(besideProgram))
        return u"設定ファイル tovik.ini が見つかりません。\n"
               u"次の場所に作成してください。\n\n"_s +
               QString::fromStdString(userConfig);
    return u"設定ファイル tovik.ini が見つかりません。\n"
           u"次のどちらかに作成してください。\n\n"_s +
           QString::fromStdString(besideProgram) + u"\n"_s + QString::fromStdString(userConfig);
}

QString NoAccountText(const std::string& settingsPath)
{
    return u"アカウントが設定されていません。\n"
           u"設定ファイルにアカウントを追加してから接続してください。\n\n"_s +
           QString::fromStdString(settingsPath);
}

QString ReadableSettingsText(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    return u"設定ファイルは他のユーザーからも読めます。\n%1\n\n"
           u"パスワードを守るには、自分だけが読めるようにします:\nchmod 600 %1"_s.arg(file);
}

namespace {

// Beyond this many lines the list only says how many more there are.
constexpr std::size_t kListedLines = 10;

QString ProblemText(TSettingsTextProblem problem)
{
    switch (problem) {
    case TSettingsTextProblem::Undecodable:
        return u"文字として読めないバイトがあります"_s;
    case TSettingsTextProblem::Utf8InShiftJis:
        return u"UTF-8 で書かれた行が Shift-JIS のファイルに混ざっています"_s;
    case TSettingsTextProblem::NotInShiftJis:
        return u"Shift-JIS にない文字を「?」にしました"_s;
    }
    // Reached only for a value outside the enumerators, which then gets an empty reason.
    return {};
}

}  // namespace

QString SettingsTextWarningText(const std::string& path, const std::vector<TSettingsTextWarning>& warnings)
{
    QString text = u"設定ファイルの次の行は書かれたとおりに読めませんでした。\n%1\n\n"_s.arg(QString::fromStdString(path));
    // With 13 warnings, the first 10 are listed and the line after the loop counts the other 3.
    for (std::size_t i = 0; i < warnings.size() && i < kListedLines; ++i)
        text += u"%1 行目: %2\n"_s.arg(warnings[i].line).arg(ProblemText(warnings[i].problem));
    if (warnings.size() > kListedLines)
        text += u"ほか %1 行\n"_s.arg(warnings.size() - kListedLines);
    return text + u"\nファイル全体を UTF-8 (または全体を Shift-JIS) で保存し直してください。"_s;
}

QString UnsavedDeleteChoiceText(const std::string& reason)
{
    return u"「既読メッセージを削除」の設定を設定ファイルに保存できませんでした。\n%1"_s.arg(QString::fromStdString(reason));
}

void UseAttachDirectory(TPop3Client& client, const std::string& dir)
{
    if (dir.empty())
        return;
    // The folder is made before the client is given it, so when making it throws EFileError, the
    // client keeps its old path.
    MakeAttachDirectory(dir);
    client.SetAttachFilePath(dir);
}
