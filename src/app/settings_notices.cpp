#include "app/settings_notices.h"

#include "accounts/attach_dir.h"
#include "pop3/pop3_client.h"

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool MayKeepSettingsBeside(const std::string& besideProgram)
{
    const std::string dir = besideProgram.substr(0, besideProgram.rfind('/') + 1);
    for (const char* system : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/"})
        if (dir.starts_with(system))
            return false;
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

void UseAttachDirectory(TPop3Client& client, const std::string& dir)
{
    if (dir.empty())
        return;
    MakeAttachDirectory(dir);
    client.SetAttachFilePath(dir);
}
