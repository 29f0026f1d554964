// OAuth2 in the windows, against the OAuth2-only Dovecot and a real keyring
// (keyring_app_oauth2: with_keyring.sh): サインイン in the account dialog with
// a browser of the tests, after which the main window logs in again and
// again without anything typed, through an expired token and a token the
// server refused; a background check whose sign-in was revoked says so once.

#include "gui_test_env.h"

#include "accounts/keyring.h"
#include "accounts/oauth2_access_token.h"
#include "accounts/oauth2_sign_in.h"
#include "accounts/settings.h"
#include "app/account_dialog.h"
#include "app/new_mail_watch.h"
#include "support/dovecot_mailbox.h"
#include "support/oauth2_provider.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// The desktop browser: follows the sign-in URL on a thread of its own, as a
// browser runs apart from the program that opened it.
class TTestBrowser : public QObject {
    Q_OBJECT
public:
    ~TTestBrowser() override
    {
        for (std::thread& visit : visits)
            visit.join();
    }
    std::vector<std::thread> visits;
public slots:
    void ignore(const QUrl&) {}
    void open(const QUrl& url)
    {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        visits.emplace_back([address] { FollowInBrowser(address); });
    }
};

class OAuth2ProviderWindowTest : public WindowTest {
protected:
    std::string user;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (std::getenv("TOVIK_TEST_KEYRING") == nullptr)
            GTEST_SKIP() << "runs inside tests/support/with_keyring.sh";
        TOVIK_REQUIRE_DOVECOT();
        if (OAuth2ServerUrl().empty())
            GTEST_SKIP() << "the Dovecot of this run is not the OAuth2 one";
        ForgetAccessTokens();
        user = NewMailbox({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n"});
    }
    void TearDown() override
    {
        if (!user.empty())
            KeyringClear(TKeyringEntry::OAuth2RefreshToken, "127.0.0.1", user);
        WindowTest::TearDown();
    }
    std::string Ini(const std::string& setInfo = {}) const
    {
        return "[SetInfo]\r\ncount=1\r\nhost1=box\r\n" + setInfo + "\r\n[box]\r\n" + OAuth2AccountKeys(user);
    }
    // Connects, waits for the count, disconnects.
    void ConnectAndCount(const QString& expected)
    {
        Click("conctDisconctBtn");
        ASSERT_TRUE(WaitFor([&] { return Caption("totalCntLbl") == expected; }, std::chrono::seconds(20)))
            << Caption("totalCntLbl").toStdString() << " / "
            << (boxes.Boxes().empty() ? std::string() : boxes.Boxes().back().text.toStdString());
        Click("conctDisconctBtn");
    }
};

TEST_F(OAuth2ProviderWindowTest, SignInFromTheDialogThenTheWindowLogsInWithoutTyping)
{
    Start(Ini());
    TTestBrowser browser;
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
    const std::unique_ptr<TTestBrowser, void (*)(TTestBrowser*)> unset(
        &browser, [](TTestBrowser*) { QDesktopServices::unsetUrlHandler(u"https"_s); });
    {
        TAccountDialog dialog(halvorn->SettingsPathToEdit(), halvorn.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* box = dialog.findChild<QWidget*>(u"oauth2Box"_s);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());  // auth=oauth2
        EXPECT_EQ(dialog.findChild<QComboBox*>(u"providerCmb"_s)->currentText(), u"その他"_s);
        EXPECT_FALSE(dialog.findChild<QLineEdit*>(u"passwdEdt"_s)->isEnabled());
        auto* signIn = dialog.findChild<QPushButton*>(u"signInBtn"_s);
        auto* result = dialog.findChild<QLabel*>(u"signInResultLbl"_s);
        MouseClick(*signIn);
        ASSERT_TRUE(WaitFor([&] { return result->text() == u"サインインしました。"_s; }, std::chrono::seconds(30)))
            << result->text().toStdString();
        dialog.grab().save(ArtefactPath(u"account-dialog-oauth2.png"_s));
        dialog.reject();
    }
    EXPECT_EQ(OAuth2Requests("exchange user=" + user), 1);

    // The token of the sign-in, from memory.
    ConnectAndCount(u"総件数：2"_s);
    EXPECT_EQ(OAuth2Requests("refresh user=" + user), 0);

    // The server no longer takes it: AUTH fails once, a fresh token is asked
    // for and the login goes on, unseen by the user.
    ExpireAccessTokens(user);
    ConnectAndCount(u"総件数：2"_s);
    EXPECT_EQ(OAuth2Requests("refresh user=" + user), 1);

    // Short-lived tokens: one that expired meanwhile is refreshed before AUTH.
    SetAccessTokenLifetime(user, 2);
    ExpireAccessTokens(user);
    ConnectAndCount(u"総件数：2"_s);
    EXPECT_EQ(OAuth2Requests("refresh user=" + user), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ConnectAndCount(u"総件数：2"_s);
    EXPECT_EQ(OAuth2Requests("refresh user=" + user), 3);
    EXPECT_EQ(OAuth2Requests("exchange user=" + user), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(OAuth2ProviderWindowTest, ConnectingBeforeTheSignInSaysHowToSignIn)
{
    Start(Ini());
    Click("conctDisconctBtn");
    ASSERT_TRUE(WaitFor([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes().back().text,
              u"OAuth2 でサインインしていません。アカウント設定の「サインイン」でサインインしてください。"_s);
    EXPECT_EQ(OAuth2Requests("introspect user=" + user), 0);  // nothing went to the server
}

TEST_F(OAuth2ProviderWindowTest, ClosingTheDialogDuringASignInEndsTheSignInFirst)
{
    Start(Ini());
    TTestBrowser browser;  // never follows: no handler is set for it
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "ignore");
    const std::unique_ptr<TTestBrowser, void (*)(TTestBrowser*)> unset(
        &browser, [](TTestBrowser*) { QDesktopServices::unsetUrlHandler(u"https"_s); });
    TAccountDialog dialog(halvorn->SettingsPathToEdit(), halvorn.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* signIn = dialog.findChild<QPushButton*>(u"signInBtn"_s);
    auto* result = dialog.findChild<QLabel*>(u"signInResultLbl"_s);
    bool closedDuring = true;
    QTimer::singleShot(300, &dialog, [&] {
        EXPECT_EQ(signIn->text(), u"中止"_s);
        dialog.reject();  // ends the sign-in, keeps the dialog
        closedDuring = !dialog.isVisible();
    });
    MouseClick(*signIn);
    ASSERT_TRUE(WaitFor([&] { return signIn->text() == u"サインイン"_s; }, std::chrono::seconds(10)));
    EXPECT_FALSE(closedDuring);
    EXPECT_TRUE(result->text().startsWith(u"ブラウザーから応答がないまま"_s)) << result->text().toStdString();
    EXPECT_EQ(KeyringLookup(TKeyringEntry::OAuth2RefreshToken, "127.0.0.1", user).status, TKeyringStatus::NotFound);
}

TEST_F(OAuth2ProviderWindowTest, ARevokedSignInIsToldOnceInANotificationAndStaysInTheTooltip)
{
    Start(Ini("check_minutes=1\r\n"));
    // Signed in as tovik-cli auth would.
    TSignInHooks hooks;
    std::thread visit;
    hooks.openBrowser = [&](const std::string& url) {
        visit = std::thread([url] { FollowInBrowser(url); });
        return true;
    };
    hooks.timeoutMs = 30000;
    const Thostrec& account = HostData->hosts[1];
    SignIn(account, hooks);
    visit.join();
    ForgetAccessTokens();
    RevokeRefreshTokens(user);

    QTemporaryDir state;
    TNewMailWatch watch(*halvorn, *HostData,
                        TNewMailWatchSettings{std::chrono::milliseconds(300), state.path().toStdString(), false});
    QSignalSpy checked(&watch, &TNewMailWatch::accountChecked);
    QSignalSpy shown(&watch, &TNewMailWatch::notificationShown);
    ASSERT_TRUE(WaitFor([&] { return checked.count() >= 3; }, std::chrono::seconds(20)));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.front().at(0).toString(), u"box"_s);
    EXPECT_TRUE(shown.front().at(1).toString().contains(u"サインインが取り消された"_s));
    EXPECT_TRUE(watch.ToolTip().contains(u"box: OAuth2 のサインインが取り消されたか期限切れです"_s))
        << watch.ToolTip().toStdString();
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace

#include "test_oauth2_window.moc"
