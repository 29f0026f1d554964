// A first start as a newcomer meets it: no settings anywhere, the account
// dialog opened from the window's button, one account added and saved, then
// 接続 and 取得 against Dovecot. The window's delete box follows the saved
// account, so mail the user chose to keep stays on the server, and mail the
// user chose to delete goes.

#include "gui_test_env.h"

#include "app/account_dialog.h"
#include "platform/qt/panel.h"
#include "support/dovecot_mailbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace {

// One run of the first-start story. name becomes the test's suffix, tickDelete says whether the
// dialog's delete box is clicked, and messagesLeft is how many of the three seeded messages the
// server must still hold after fetching and disconnecting.
struct FirstRunCase {
    const char* name;
    bool tickDelete;  // the user ticks 受信したメールをサーバーから削除する
    std::size_t messagesLeft;
};

// googletest prints a parameter through a PrintTo overload found beside its type; only the name is
// printed, so failures read Keep or Delete rather than raw struct bytes.
void PrintTo(const FirstRunCase& c, std::ostream* out)
{
    *out << c.name;
}

// Looks among all descendants by object name and throws with that name when it is absent, so a
// renamed widget fails with a readable message instead of a null dereference.
template <typename W>
W& Child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QLatin1String(name));
    if (widget == nullptr)
        throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
}

class FirstRun : public WindowTest, public ::testing::WithParamInterface<FirstRunCase> {
protected:
    std::unique_ptr<ScopedEnv> home;
    std::unique_ptr<ScopedEnv> bus;

    // The base SetUp runs first because dir comes from it. HOME is then pointed into dir, so no
    // real settings are found and the new file lands under the test directory.
    void SetUp() override
    {
        WindowTest::SetUp();
        home = std::make_unique<ScopedEnv>("HOME", dir.filePath(u"home"_s).toStdString());
        // No keyring: the password goes into the file.
        bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovik-bus");
    }
    // Undoes SetUp in reverse: the window goes first while the variables still hold, then the bus
    // and HOME variables are restored.
    void TearDown() override
    {
        WindowTest::TearDown();
        bus.reset();
        home.reset();
    }

    // Fills the dialog that the button opened as a user would, and saves.
    void AddAccountInTheDialog(const std::string& user, bool tickDelete)
    {
        // Set only once the lambda has filled every field; if no account dialog was the active
        // modal widget, the lambda returns early and the assertion after Click fails.
        bool filled = false;
        // Queued with zero delay so it runs on a later turn of the event loop, after Click has
        // opened the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TAccountDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            // selectAll before typing makes keyClicks replace any preset text rather than add to
            // it.
            const auto type = [dialog](const char* field, const QString& text) {
                QLineEdit& edit = Child<QLineEdit>(*dialog, field);
                edit.selectAll();
                QTest::keyClicks(&edit, text);
            };
            // A new entry is created first; the fields typed next belong to it.
            MouseClick(Child<QPushButton>(*dialog, "addBtn"));
            type("nameEdt", u"dovecot"_s);
            type("serverEdt", u"127.0.0.1"_s);
            Child<QSpinBox>(*dialog, "portSpin").setValue(DovecotPort());
            type("userEdt", QString::fromStdString(user));
            type("passwdEdt", QString::fromLatin1(kDovecotPassword));
            // The default retrieve mode is left as is, which is why the saved file is later
            // expected to hold retrieve=new.
            EXPECT_EQ(Child<QComboBox>(*dialog, "retrieveCmb").currentText(), u"新着のみ"_s);
            auto& remove = Child<QCheckBox>(*dialog, "deleteChk");
            EXPECT_FALSE(remove.isChecked()) << "a new account keeps mail unless the user says otherwise";
            if (tickDelete)
                MouseClick(remove);
            filled = true;
            MouseClick(*Child<QDialogButtonBox>(*dialog, "buttons").button(QDialogButtonBox::Save));
        });
        Click("accountSetBtn");
        ASSERT_TRUE(filled);
    }
};

std::string FileText(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_P(FirstRun, DovecotDeletesOnlyWhatTheNewAccountSays)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::string user = NewMailbox({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n",
                                         "Subject: three\r\n\r\n3\r\n"});
    // No settings file at all; the one box seen is the notice that it is missing, and it stays in
    // the count checked after connecting.
    Start(std::nullopt);
    ASSERT_TRUE(halvorn->SettingsMissing());
    ASSERT_EQ(boxes.Boxes().size(), 1U) << "the missing settings file is said once";
    auto& deleteBox = Find<QCheckBox>("messageDelChkBx");
    EXPECT_FALSE(deleteBox.isEnabled()) << "no account: the box speaks for none";

    AddAccountInTheDialog(user, GetParam().tickDelete);
    ASSERT_EQ(Find<QComboBox>("hostCmbBx").count(), 1);
    const std::string saved = FileText(ConfigHome() + u"/tovik/tovik.ini"_s);
    EXPECT_NE(saved.find(GetParam().tickDelete ? "delete=yes" : "delete=no"), std::string::npos) << saved;
    EXPECT_NE(saved.find("retrieve=new"), std::string::npos) << saved;
    // The window shows what was saved, at once.
    EXPECT_TRUE(deleteBox.isEnabled());
    EXPECT_EQ(deleteBox.isChecked(), GetParam().tickDelete);
    if (!GetParam().tickDelete) {
        ASSERT_TRUE(halvorn->grab().save(ArtefactPath(u"halvorn-first-account-keeps.png"_s)));
    }

    Click("conctDisconctBtn");
    // Still one box means connecting added no error; back() prints the newest box if one did.
    ASSERT_EQ(boxes.Boxes().size(), 1U) << boxes.Boxes().back().text.toStdString();
    EXPECT_EQ(Caption("totalCntLbl"), u"総件数：3"_s);
    Click("mailGetBtn");
    EXPECT_EQ(Lines("messageGetMemo"), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    EXPECT_TRUE(Lines("Memo1").isEmpty()) << Lines("Memo1").join(u'\n').toStdString();
    Click("conctDisconctBtn");
    EXPECT_EQ(Panel().Caption(), u"切断"_s);

    // Keep leaves all 3 messages; Delete leaves 0.
    EXPECT_EQ(MailboxMessages(user).size(), GetParam().messagesLeft);
}

// The name generator turns each case's name into the test name, giving
// Dovecot/FirstRun.DovecotDeletesOnlyWhatTheNewAccountSays/Keep and /Delete.
INSTANTIATE_TEST_SUITE_P(Dovecot, FirstRun,
                         ::testing::Values(FirstRunCase{"Keep", false, 3}, FirstRunCase{"Delete", true, 0}),
                         [](const ::testing::TestParamInfo<FirstRunCase>& param) {
                             return std::string(param.param.name);
                         });
