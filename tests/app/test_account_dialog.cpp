// アカウント設定, offscreen: accounts added, tested against the private Dovecot
// (and servers that refuse or never answer), saved, and the file read back:
// every line the dialog did not edit is still there, byte for byte.

#include "gui_test_env.h"

#include "accounts/keyring.h"
#include "accounts/settings_editor.h"
#include "app/account_dialog.h"
#include "platform/qt/gui_text.h"
#include "support/deaf_listener.h"
#include "support/dovecot_mailbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Qt::Literals::StringLiterals;

namespace {

std::string ReadBytes(const QString& path)
{
    // The file is read in binary mode, so CR LF pairs and Shift-JIS bytes compare exactly. A
    // missing file gives an empty string.
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits on LF only, so CR LF lines keep their trailing '\r'. That is why entries in
    // the edited sets look like "count=1\r".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every line of before is in after, in the same order, unchanged.
::testing::AssertionResult KeptInOrder(const std::string& before, const std::string& after,
                                       const std::set<std::string>& edited = {})
{
    // This is a subsequence check. at only moves forward, so each kept line of before must appear
    // after the match of the previous one, and extra lines in after are allowed. Repeated lines,
    // such as blank ones, each need their own later match.
    const std::vector<std::string> old = LinesOf(before);
    const std::vector<std::string> now = LinesOf(after);
    std::size_t at = 0;
    for (const std::string& line : old) {
        if (edited.contains(line))
            continue;
        while (at < now.size() && now[at] != line)
            ++at;
        if (at == now.size())
            return ::testing::AssertionFailure() << "line lost or changed: " << line;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// A file with what a user may have written by hand around the accounts.
const std::string kHandWritten =
    "; tovik settings, edited by hand\r\n"
    "[SetInfo]\r\n"
    "count=1\r\n"
    "host1=home\r\n"
    "max_message_mb=64   ; keep big mail on the server\r\n"
    "\r\n"
    "[home]\r\n"
    "host_pop=192.0.2.10\r\n"
    "id=taro\r\n"
    "passwd=\"quoted secret\"\r\n"
    "x-note=kept as it is\r\n"
    "\r\n"
    "[unrelated]\r\n"
    "anything=goes\r\n";

// Runs the account dialog over the main window that WindowTest starts. The dialog is opened only
// by Open, after Start.
class AccountDialogTest : public WindowTest {
protected:
    // No keyring unless the test runs inside with_keyring.sh.
    std::unique_ptr<ScopedEnv> bus;
    std::unique_ptr<TAccountDialog> dialog;

    void SetUp() override
    {
        WindowTest::SetUp();
        // Outside the keyring wrapper, the session bus address names a socket that does not exist,
        // so the tests run without reaching any keyring.
        if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
            bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovik-bus");
    }
    void TearDown() override
    {
        // The dialog was given the main window as its Qt parent. It must be deleted before
        // WindowTest::TearDown deletes the main window, or the main window would delete it as a
        // child first.
        dialog.reset();
        WindowTest::TearDown();
        bus.reset();
    }

    void Open()
    {
        // The dialog edits the path the main window reports for editing, not necessarily the file
        // it loaded. On a first start that is the user configuration path.
        dialog = std::make_unique<TAccountDialog>(halvorn->SettingsPathToEdit(), halvorn.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    template <typename W>
    W& In(const char* name) const
    {
        W* widget = dialog->findChild<W*>(QLatin1String(name));
        if (widget == nullptr)
            throw std::runtime_error(std::string("no widget ") + name);
        return *widget;
    }
    void Type(const char* field, const QString& text)
    {
        auto& edit = In<QLineEdit>(field);
        edit.selectAll();
        // selectAll followed by Delete clears the field. Only ASCII text has equal Latin-1 and
        // UTF-8 forms and is typed key by key. Text such as 会社 is set directly, with textEdited
        // emitted by hand.
        if (text.isEmpty()) {
            QTest::keyClick(&edit, Qt::Key_Delete);
        } else if (text.toLatin1() == text.toUtf8()) {
            QTest::keyClicks(&edit, text);
        } else {
            // Typed through an input method: the same signal as typing.
            edit.setText(text);
            emit edit.textEdited(text);
        }
    }
    void Press(const char* button) { MouseClick(In<QPushButton>(button)); }
    void AddAccount(const QString& name, const std::string& user, int port, const QString& password)
    {
        Press("addBtn");
        Type("nameEdt", name);
        Type("serverEdt", u"127.0.0.1"_s);
        In<QSpinBox>("portSpin").setValue(port);
        Type("userEdt", QString::fromStdString(user));
        Type("passwdEdt", password);
    }
    QString TestResult(int timeoutMs = 15000)
    {
        dialog->SetTestTimeout(timeoutMs);
        Press("testBtn");
        auto& label = In<QLabel>("testResultLbl");
        // The Test button becoming enabled again marks the end of the connection test. The label
        // is read only after that.
        EXPECT_TRUE(WaitFor([&] { return In<QPushButton>("testBtn").isEnabled(); }, std::chrono::seconds(30)));
        return label.text();
    }
    void SaveAndClose()
    {
        MouseClick(*In<QDialogButtonBox>("buttons").button(QDialogButtonBox::Save));
        // After saving, the main window rereads the settings so that its account list can be
        // checked against the saved file.
        halvorn->ReloadAccounts();
    }
    QString IniPath() const { return dir.filePath(u"tovik.ini"_s); }
    void Render(const QString& file) const
    {
        QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
        dialog->grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(file));
    }
};

TEST_F(AccountDialogTest, DovecotAddTestSaveAndTheRestOfTheFileStays)
{
    TOVIK_REQUIRE_DOVECOT();
    // The mailbox gets two messages, which is why the test must report 2 and the main window must
    // later show a total of 2.
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n", "Subject: b\r\n\r\n2\r\n"});
    Start(kHandWritten);
    Open();
    ASSERT_EQ(In<QListWidget>("accountList").count(), 1);
    EXPECT_EQ(In<QLineEdit>("serverEdt").text(), u"192.0.2.10"_s);
    // The original default for a file without the key: ticked.
    EXPECT_TRUE(In<QCheckBox>("deleteChk").isChecked());

    AddAccount(u"会社"_s, user, DovecotPort(), u"pass"_s);
    // Accounts made here keep mail on the server.
    EXPECT_FALSE(In<QCheckBox>("deleteChk").isChecked());
    EXPECT_EQ(TestResult(), u"接続できました。メッセージは 2 通です。"_s);
    Render(u"account-dialog.png"_s);
    SaveAndClose();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();

    const std::string saved = ReadBytes(IniPath());
    // Only the account count line may change. Every other hand-written line, including the
    // comment, the quoted password and the unrelated section, must survive in order.
    EXPECT_TRUE(KeptInOrder(kHandWritten, saved, {"count=1\r"}));
    const TSettingsEditor file = TSettingsEditor::Load(IniPath().toStdString());
    // Section names are stored in Shift-JIS, so the new account's section is looked up by its
    // Shift-JIS bytes.
    const std::string company = ToSjis(u"会社"_s);
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> values = {
        {{"SetInfo", "count"}, "2"},        {{"SetInfo", "host1"}, "home"},
        {{"SetInfo", "host2"}, company},    {{company, "host_pop"}, "127.0.0.1"},
        {{company, "id"}, user},            {{company, "port"}, std::to_string(DovecotPort())},
        {{company, "delete"}, "no"},        {{company, "passwd"}, "pass"},
    };
    for (const auto& [where, value] : values)
        EXPECT_EQ(file.Value(where.first, where.second), value) << where.first << " " << where.second;
    EXPECT_EQ(file.Value(company, "ssl"), std::nullopt);
    // The account the user did not touch gains only its delete key.
    EXPECT_NE(saved.find("x-note=kept as it is\r\ndelete=yes\r\n"), std::string::npos) << saved;
    // Saving must not widen the file's permissions: group and others still cannot read it.
    EXPECT_EQ(QFile(IniPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // The window lists the new account and logs in with it.
    ASSERT_EQ(Find<QComboBox>("hostCmbBx").count(), 2);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").itemText(1), u"会社"_s);
    // The new account is picked from the list with the mouse, then the connect button logs in with
    // it.
    ChooseAccount(1);
    Click("conctDisconctBtn");
    ASSERT_TRUE(WaitFor([&] { return Caption("totalCntLbl") == u"総件数：2"_s; }));
}

TEST_F(AccountDialogTest, DovecotTheTestSaysWhatWentWrongInPlainWords)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    const DeafListener deaf;
    Start(std::nullopt);
    Open();
    struct Case {
        const char* what;
        int port;
        QString password;
        int security;  // index of the encryption box
        QString start;
        int timeoutMs = 500;
    };
    // Each case runs against the same added account, changing only encryption, port and password.
    // The 500 ms default keeps the no-answer case short, while the wrong-password case needs the
    // long wait noted below.
    const std::vector<Case> cases = {
        {"wrong password", DovecotPort(), u"wrong"_s, 0, u"ログインできません。ユーザーIDまたはパスワードが違います。"_s,
         // Dovecot answers a wrong password only after its failure delay.
         10000},
        {"refused", 1, u"pass"_s, 0, u"サーバーに接続できません。"_s},
        {"no answer", deaf.Port(), u"pass"_s, 0, u"サーバーが時間内に応答しませんでした。"_s},
        // The private CA is not the system's: the certificate is refused.
        {"certificate", DovecotPop3sPort(), u"pass"_s, 1, u"サーバーの証明書を確認できません。"_s},
    };
    AddAccount(u"box"_s, user, DovecotPort(), u"pass"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        In<QComboBox>("securityCmb").setCurrentIndex(c.security);
        In<QSpinBox>("portSpin").setValue(c.port);
        Type("passwdEdt", c.password);
        const QString result = TestResult(c.timeoutMs);
        EXPECT_TRUE(result.startsWith(c.start)) << result.toStdString();
    }
    // Nothing is written by testing.
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_FALSE(QFile::exists(halvorn->SettingsPathToEdit().c_str()));
}

// With no settings file at all, the editable path is tovik/tovik.ini under the test's
// XDG_CONFIG_HOME, and saving creates it there.
TEST_F(AccountDialogTest, AFirstStartSavesIntoTheUsersConfigurationDirectory)
{
    Start(std::nullopt);
    EXPECT_TRUE(halvorn->SettingsMissing());
    const QString userIni = ConfigHome() + u"/tovik/tovik.ini"_s;
    EXPECT_EQ(QString::fromStdString(halvorn->SettingsPathToEdit()), userIni);
    Open();
    EXPECT_EQ(In<QListWidget>("accountList").count(), 0);
    EXPECT_FALSE(In<QPushButton>("testBtn").isEnabled());
    // No keyring here: the note says where the password goes.
    EXPECT_FALSE(In<QCheckBox>("keyringChk").isChecked());
    EXPECT_TRUE(In<QLabel>("passwordNoteLbl").text().contains(u"平文"_s));
    AddAccount(u"mail"_s, "taro", 995, u"pw"_s);
    In<QComboBox>("securityCmb").setCurrentIndex(1);
    In<QSpinBox>("checkMinutesSpin").setValue(5);
    Render(u"account-dialog-first.png"_s);
    SaveAndClose();

    // A newly created file uses LF line ends. It also gets delete=no and retrieve=new, which the
    // test never set.
    EXPECT_EQ(ReadBytes(userIni), "[SetInfo]\ncount=1\nhost1=mail\ncheck_minutes=5\n\n[mail]\nhost_pop=127.0.0.1\n"
                                  "id=taro\nssl=pop3s\ndelete=no\nretrieve=new\npasswd=pw\n");
    EXPECT_EQ(QFile(userIni).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 1);
    EXPECT_FALSE(halvorn->SettingsMissing());
}

TEST_F(AccountDialogTest, OrderAndRemovalRewriteTheListAndDropTheSection)
{
    // Account one carries a comment line and account three an extra key, so the test can check
    // what survives a reorder and a removal.
    Start({{"one", "s1", "u1", "p1", 110, "; about one\r\n"},
           {"two", "s2", "u2", "p2", 110},
           {"three", "s3", "u3", "p3", 110, "x=3\r\n"}});
    const std::string before = ReadBytes(IniPath());
    Open();
    In<QListWidget>("accountList").setCurrentRow(2);
    // Moving row 2 up gives one, three, two. Removing row 0 below then gives three, two, and
    // selection lands on three.
    Press("upBtn");  // one, three, two
    In<QListWidget>("accountList").setCurrentRow(0);
    Press("removeBtn");  // three, two
    ASSERT_EQ(In<QListWidget>("accountList").count(), 2);
    EXPECT_EQ(In<QLineEdit>("nameEdt").text(), u"three"_s);
    SaveAndClose();

    const std::string saved = ReadBytes(IniPath());
    const TSettingsEditor file = TSettingsEditor::Load(IniPath().toStdString());
    EXPECT_EQ(file.Value("SetInfo", "count"), "2");
    EXPECT_EQ(file.Value("SetInfo", "host1"), "three");
    EXPECT_EQ(file.Value("SetInfo", "host2"), "two");
    // Every line of the removed section and the renumbered host lines may go. The blank "\r" is
    // listed because the removed section's blank line disappears too.
    EXPECT_TRUE(KeptInOrder(before, saved, {"count=3\r", "host1=one\r", "host2=two\r", "host3=three\r", "[one]\r",
                                            "host_pop=s1\r", "id=u1\r", "passwd=p1\r", "port=110\r",
                                            "; about one\r", "\r"}));
    EXPECT_EQ(saved.find("[one]"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("host3="), std::string::npos) << saved;
    // Account three's extra line survives the reorder.
    EXPECT_NE(saved.find("x=3\r\n"), std::string::npos);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").itemText(0), u"three"_s);
}

TEST_F(AccountDialogTest, MailboxFolderAndRetrieveChoiceAreSavedPerAccount)
{
    // [SetInfo] says retrieve=new: "two" has no key of its own and inherits it.
    Start({{"one", "s1", "u1", "p1", 110, "maildir=~/Mail/one\r\nretrieve=all\r\n"}, {"two", "s2", "u2", "p2", 110}});
    {
        TSettingsEditor file = TSettingsEditor::Load(IniPath().toStdString());
        file.SetValue("SetInfo", "retrieve", "new");
        file.Save(IniPath().toStdString());
    }
    Open();
    EXPECT_EQ(In<QLineEdit>("maildirEdt").text(), u"~/Mail/one"_s);
    EXPECT_EQ(In<QComboBox>("retrieveCmb").currentText(), u"すべて"_s);
    In<QListWidget>("accountList").setCurrentRow(1);
    EXPECT_TRUE(In<QLineEdit>("maildirEdt").text().isEmpty());
    EXPECT_EQ(In<QComboBox>("retrieveCmb").currentText(), u"新着のみ"_s);
    Render(u"account_dialog_mailbox.png"_s);

    Type("maildirEdt", u"/srv/mail/二"_s);
    In<QListWidget>("accountList").setCurrentRow(0);
    // Clearing the field removes the maildir key altogether, so the file's default place is used.
    Type("maildirEdt", QString());  // back to the default place
    // Index 1 is the new-only choice, as the saved value checked below shows.
    In<QComboBox>("retrieveCmb").setCurrentIndex(1);
    SaveAndClose();

    const TSettingsEditor file = TSettingsEditor::Load(IniPath().toStdString());
    EXPECT_EQ(file.Value("one", "maildir"), std::nullopt);
    EXPECT_EQ(file.Value("one", "retrieve"), "new");  // it was there: kept, now saying new
    EXPECT_EQ(file.Value("two", "maildir"), ToSjis(u"/srv/mail/二"_s));
    // The retrieve combo was never changed for account two, so it still inherits from [SetInfo]
    // and gains no key.
    EXPECT_EQ(file.Value("two", "retrieve"), std::nullopt);
    EXPECT_EQ(file.Value("SetInfo", "retrieve"), "new");
}

TEST_F(AccountDialogTest, IncompleteAccountsAreNotSaved)
{
    Start(std::nullopt);
    Open();
    struct Case {
        QString name, server, user;
        QString warning;
    };
    const std::vector<Case> cases = {
        {u"a"_s, QString(), u"u"_s, u"アカウント「a」の POP サーバーを入力してください。"_s},
        {u"a"_s, u"s"_s, QString(), u"アカウント「a」のユーザー ID を入力してください。"_s},
        {u"[a]"_s, u"s"_s, u"u"_s, u"アカウント名「[a]」は使えません（空、前後の空白、[ ] = ; は使えません）。"_s},
    };
    // Add is pressed once. Each case retypes the fields of that same entry and tries to save.
    Press("addBtn");
    for (const Case& c : cases) {
        Type("nameEdt", c.name);
        Type("serverEdt", c.server);
        Type("userEdt", c.user);
        const std::size_t seen = boxes.Boxes().size();
        MouseClick(*In<QDialogButtonBox>("buttons").button(QDialogButtonBox::Save));
        // Each failed save shows exactly one warning box and leaves the dialog open.
        ASSERT_EQ(boxes.Boxes().size(), seen + 1);
        EXPECT_EQ(boxes.Boxes().back().text, c.warning);
        EXPECT_TRUE(dialog->isVisible());
    }
    // No settings file is written by any of the rejected saves.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(halvorn->SettingsPathToEdit())));
}

TEST_F(AccountDialogTest, TheSignInMethodIsSavedAndAValueNotUnderstoodIsLeftAlone)
{
    Start("[SetInfo]\r\ncount=2\r\nhost1=old\r\nhost2=odd\r\n[old]\r\nhost_pop=s1\r\nid=u1\r\npasswd=p1\r\n"
          "[odd]\r\nhost_pop=s2\r\nid=u2\r\nauth=kerberos\r\noauth2_token_command=get-token odd\r\n");
    Open();
    auto& auth = In<QComboBox>("authCmb");
    // A file without the key signs in as it always did.
    EXPECT_EQ(auth.currentText(), u"USER/PASS（従来の方式）"_s);
    auth.setCurrentIndex(auth.findText(u"SCRAM-SHA-256"_s));
    EXPECT_TRUE(In<QLineEdit>("passwdEdt").isEnabled());

    In<QListWidget>("accountList").setCurrentRow(1);
    // A value the combo does not list is shown as no selection. It is left in the file as it was,
    // as checked below.
    EXPECT_EQ(auth.currentIndex(), -1);  // kerberos: not one of ours, shown as nothing
    Render(u"account-dialog-auth.png"_s);
    In<QListWidget>("accountList").setCurrentRow(0);
    EXPECT_EQ(auth.currentText(), u"SCRAM-SHA-256"_s);
    // An access token takes the password's place.
    auth.setCurrentIndex(auth.findText(u"OAuth2（OAUTHBEARER または XOAUTH2）"_s));
    EXPECT_FALSE(In<QLineEdit>("passwdEdt").isEnabled());
    auth.setCurrentIndex(auth.findText(u"自動（サーバーが対応する最も安全な方式）"_s));
    EXPECT_TRUE(In<QLineEdit>("passwdEdt").isEnabled());
    SaveAndClose();

    const TSettingsEditor file = TSettingsEditor::Load(IniPath().toStdString());
    EXPECT_EQ(file.Value("old", "auth"), "auto");
    EXPECT_EQ(file.Value("odd", "auth"), "kerberos");
    EXPECT_EQ(file.Value("odd", "oauth2_token_command"), "get-token odd");
}

TEST_F(AccountDialogTest, DovecotTheTestSignsInAsChosenAndNamesWhatTheServerOffers)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    Start("[SetInfo]\r\ncount=1\r\nhost1=box\r\n[box]\r\nhost_pop=127.0.0.1\r\nid=" + user + "\r\nport=" +
          std::to_string(DovecotPort()) + "\r\noauth2_token_command=printf tok\r\n");
    Open();
    Type("passwdEdt", u"pass"_s);
    auto& auth = In<QComboBox>("authCmb");
    auth.setCurrentIndex(auth.findText(u"SCRAM-SHA-256"_s));
    EXPECT_EQ(TestResult(), u"接続できました。メッセージは 1 通です。"_s);
    auth.setCurrentIndex(auth.findText(u"OAuth2: XOAUTH2"_s));
    const QString result = TestResult();
    // The result names the method that was refused and then lists what the server offers.
    EXPECT_TRUE(result.startsWith(u"サーバーは XOAUTH2 に対応していません（対応している方式: "_s)) << result.toStdString();
    EXPECT_TRUE(result.contains(u"SCRAM-SHA-256"_s)) << result.toStdString();
    Render(u"account-dialog-not-offered.png"_s);
}

TEST_F(AccountDialogTest, KeyringThePasswordGoesThereAndTheFileHoldsNone)
{
    if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
        GTEST_SKIP() << "runs inside tests/support/with_keyring.sh";
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: a\r\n\r\n1\r\n"});
    Start(std::nullopt);
    Open();
    EXPECT_TRUE(In<QCheckBox>("keyringChk").isChecked());
    EXPECT_TRUE(In<QLabel>("passwordNoteLbl").text().isEmpty());
    AddAccount(u"box"_s, user, DovecotPort(), u"pass"_s);
    SaveAndClose();

    const std::string saved = ReadBytes(QString::fromStdString(halvorn->SettingsPathToEdit()));
    EXPECT_EQ(saved.find("passwd"), std::string::npos) << saved;
    // The password goes to the keyring under the server and user, and the file holds no passwd
    // key.
    EXPECT_EQ(KeyringLookup("127.0.0.1", user).secret, "pass");
    // The window logs in with the keyring's password.
    Click("conctDisconctBtn");
    ASSERT_TRUE(WaitFor([&] { return Caption("totalCntLbl") == u"総件数：1"_s; }));
    // The keyring entry is removed so that it does not remain in the keyring after the test.
    KeyringClear("127.0.0.1", user);
}

}  // namespace

namespace {

TEST_F(AccountDialogTest, TheButtonOpensTheDialogAndCancelChangesNothing)
{
    Start({{"one", "s1", "u1", "p1", 110}});
    const std::string before = ReadBytes(IniPath());
    QString title;
    QString file;
    // The timer is queued before the click. The click opens the dialog modally, the dialog's event
    // loop runs the timer, and the timer records the dialog and rejects it. The checks after Click
    // rely on the dialog being closed by then.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<TAccountDialog*>(QApplication::activeModalWidget());
        if (shown == nullptr)
            return;
        title = shown->windowTitle();
        file = QString::fromStdString(shown->SettingsPath());
        shown->reject();
    });
    Click("accountSetBtn");
    EXPECT_EQ(title, u"アカウント設定"_s);
    // The file in use lies beside the program here: it is the one edited.
    EXPECT_EQ(file, IniPath());
    // After Cancel the file is byte for byte what it was before.
    EXPECT_EQ(ReadBytes(IniPath()), before);
    EXPECT_EQ(Find<QComboBox>("hostCmbBx").count(), 1);
}

}  // namespace
