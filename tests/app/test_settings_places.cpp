// The main window's settings file and attachment directory: the user's own
// tovik.ini when none lies beside the program, one warning when others can
// read it, and the directory that the files of a retrieval go to.

#include "gui_test_env.h"

#include "platform/sjis.h"
#include "support/scripted_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Splices the extra key lines in right after the first CRLF, so they follow the first line of the
// IniText output.
std::string WithSetInfoKeys(std::string ini, const std::string& keys)
{
    ini.insert(ini.find("\r\n") + 2, keys);
    return ini;
}

class PlacesTest : public WindowTest {
protected:
    // home is declared before homeEnv, so it is initialized first and can be passed in. HOME then
    // points inside the fixture directory, so ~ and the Downloads default both resolve there.
    const QString home = dir.filePath(u"home"_s);
    ScopedEnv homeEnv{"HOME", home.toStdString()};

    QString UserIni() const { return ConfigHome() + u"/tovik/tovik.ini"_s; }

    // The default permissions are owner read and write only, which keeps the others-can-read
    // warning out of every test except the one that adds those bits.
    void WriteUserIni(const std::string& text, QFileDevice::Permissions perms = QFileDevice::ReadOwner |
                                                                                QFileDevice::WriteOwner) const
    {
        // An ASSERT inside this helper returns only from the helper; the calling test keeps
        // running.
        ASSERT_TRUE(QDir().mkpath(ConfigHome() + u"/tovik"_s));
        QFile file(UserIni());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.setPermissions(perms);
    }

    // An empty string means the window has no attachment directory, which is what the portable and
    // failure cases expect.
    QString AttachPath() const { return QString::fromStdString(halvorn->Pop3Client1.AttachFilePath()); }

    // Saves each box as it is shown, for a person to look at.
    void RenderBoxesTo(const QString& name)
    {
        // Every box is saved under the same name, so only the last one shown is kept.
        boxes.SetProbe([name](const SeenBox&) {
            if (QWidget* box = QApplication::activeModalWidget()) {
                QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
                box->grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(name));
            }
        });
    }
};

}  // namespace

TEST_F(PlacesTest, UsersOwnSettingsAreReadWhenNoneLiesBesideTheProgram)
{
    WriteUserIni(IniText({{"自宅"}, {"work"}}));
    // With no settings text, the window has to find its accounts in the user's own ini.
    Start(std::nullopt);

    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
    const auto& combo = Find<QComboBox>("hostCmbBx");
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), u"自宅"_s);
    // Settings of an installed program: files go to a folder of ours in Downloads, made at start.
    EXPECT_EQ(AttachPath(), home + u"/Downloads/tovik/"_s);
    EXPECT_TRUE(QFileInfo(home + u"/Downloads/tovik"_s).isDir());
}

TEST_F(PlacesTest, AttachDirOfTheSettingsIsMadeAndUsedElseAPortableInstallKeepsTheCurrentDirectory)
{
    // attach_dir is converted to Shift-JIS, so the window must decode it and expand ~ to HOME
    // before it makes the directory.
    Start(WithSetInfoKeys(IniText({{"a"}}), Utf8ToSjis("attach_dir=~/メール/添付\r\n")));  // Shift-JIS in the file
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(AttachPath(), home + u"/メール/添付/"_s);
    EXPECT_TRUE(QFileInfo(home + u"/メール/添付"_s).isDir());

    halvorn.reset();
    hostInfo.reset();
    // Settings beside the program with no attach_dir count as portable: the path stays empty and
    // no Downloads folder is made.
    Start(IniText({{"a"}}));
    EXPECT_EQ(AttachPath(), u""_s);
    EXPECT_FALSE(QFileInfo::exists(home + u"/Downloads"_s));
}

TEST_F(PlacesTest, SettingsOthersCanReadGiveOneWarningAndStillLoad)
{
    // Adds the group-read and other-read bits that trigger the warning.
    WriteUserIni(IniText({{"a"}}), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther);
    RenderBoxesTo(u"settings-readable.png"_s);
    Start(std::nullopt);

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const SeenBox& box = boxes.Boxes().front();
    EXPECT_EQ(box.title, u"警告"_s);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, u"設定ファイルは他のユーザーからも読めます。\n%1\n\n"
                        u"パスワードを守るには、自分だけが読めるようにします:\nchmod 600 %1"_s.arg(UserIni()));
    // The accounts still load after the warning.
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 1);
}

TEST_F(PlacesTest, AttachmentDirectoryThatCannotBeMadeIsReportedAndTheAccountsStay)
{
    // A plain file sits where the parent of the attachment directory should be, so ~/blocker/in
    // cannot be created.
    QFile blocker(home + u"/blocker"_s);
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Start(WithSetInfoKeys(IniText({{"a"}, {"b"}}), "attach_dir=~/blocker/in\r\n"));

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Boxes().front().text.startsWith(u"cannot create the attachment directory "_s + home +
                                                      u"/blocker/in"_s))
        << boxes.Boxes().front().text.toStdString();
    // The error leaves both accounts loaded, and the attachment path stays empty.
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 2);
    EXPECT_EQ(AttachPath(), u""_s);
}

TEST_F(PlacesTest, RetrievalWritesItsFilesIntoTheAttachmentDirectory)
{
    // One multipart message with a base64 text part named report.txt; the DELE follows because the
    // box starts checked.
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "S: +OK", "C: STAT",
                           "S: +OK 1 400", "C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR", "C: RETR 1", "S: +OK", "S: Subject: files",
                           "S: Content-Type: multipart/mixed; boundary=\"sep42\"", "S:", "S: --sep42",
                           "S: Content-Type: text/plain", "S:", "S: see the report", "S: --sep42",
                           "S: Content-Type: text/plain; name=\"report.txt\"",
                           "S: Content-Transfer-Encoding: base64", "S:", "S: aGVsbG8gd29ybGQK", "S: --sep42--",
                           "S: .", "C: DELE 1", "S: +OK"});
    // The account comes from the user's ini, so attachments go to Downloads/tovik under HOME.
    WriteUserIni(IniText({{"box", "127.0.0.1", "joe", "secret", server.Port()}}));
    Start(std::nullopt);
    ASSERT_TRUE(Find<QCheckBox>("messageDelChkBx").isChecked());

    Click("conctDisconctBtn");
    Click("mailGetBtn");

    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();
    EXPECT_TRUE(server.Mismatches().empty());
    const QDir files(home + u"/Downloads/tovik"_s);
    QFile report(files.filePath(u"report.txt"_s));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The file must hold the decoded bytes of the base64 part.
    EXPECT_EQ(report.readAll(), "hello world\n");
    // The message itself is delivered into the account's mailbox, not among
    // the attachments; nothing lands in the current directory.
    EXPECT_TRUE(files.entryList({u"Message*"_s}, QDir::Files).isEmpty());
    EXPECT_EQ(QDir(DataHome() + u"/tovik/mail/box/new"_s).entryList(QDir::Files).size(), 1);
    // The fixture directory itself must hold no files afterwards.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}

TEST_F(PlacesTest, NoSettingsFileAnywhereIsSaidOnceNamingBothPlaces)
{
    RenderBoxesTo(u"settings-missing.png"_s);
    Start(std::nullopt);

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The box text ends with both paths searched, the one beside the program first, separated by a
    // single newline.
    EXPECT_TRUE(boxes.Boxes().front().text.endsWith(dir.filePath(u"tovik.ini"_s) + u"\n"_s + UserIni()));
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 0);
    // home is never created, so without settings no Downloads attachment folder is made.
    EXPECT_FALSE(QFileInfo::exists(home));  // no attachment directory for no settings
}
