#include "app/settings_notices.h"

#include "accounts/attach_dir.h"
#include "pop3/pop3_client.h"

using namespace Qt::Literals::StringLiterals;

// Paths are file names, UTF-8 on this system (not Shift-JIS text).
QString MissingSettingsText(const std::string& besideProgram, const std::string& userConfig)
{
    return u"設定ファイル tovik.ini が見つかりません。\n"
           u"次のどちらかに作成してください。\n\n"_s +
           QString::fromStdString(besideProgram) + u"\n"_s + QString::fromStdString(userConfig);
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
