// The background new-mail check follows the settings as the window reads
// them again, without a restart: check_minutes above 0 makes it, a new value
// re-times it, 0 ends it, and accounts added or removed are what it checks
// from then on.

#include "gui_test_env.h"

#include "app/background_check.h"
#include "accounts/settings.h"
#include "app/new_mail_watch.h"

#include <QTest>

#include <chrono>
#include <fstream>

using namespace Qt::Literals::StringLiterals;

namespace {

class BackgroundCheckTest : public WindowTest {
protected:
    std::string IniPath() const { return dir.filePath(u"tovik.ini"_s).toStdString(); }

    static std::string IniWithCheck(int minutes, const std::vector<Account>& accounts)
    {
        std::string text = IniText(accounts);
        text.insert(text.find("\r\n") + 2, "check_minutes=" + std::to_string(minutes) + "\r\n");
        return text;
    }

    // The file as the account dialog would leave it, read again as after a save.
    void Save(int minutes, const std::vector<Account>& accounts)
    {
        std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << IniWithCheck(minutes, accounts);
        halvorn->ReloadAccounts();
    }

    TNewMailWatchSettings Base() const
    {
        TNewMailWatchSettings base;
        base.stateDirectory = dir.filePath(u"state"_s).toStdString();
        base.trayAvailable = false;
        return base;
    }
};

// An account with no server is never checked; one on a closed port fails at once.
const Account kIdle{"idle", ""};
const Account kRefused{"refused", "127.0.0.1", "joe", "secret", 1};

}  // namespace

TEST_F(BackgroundCheckTest, FollowsCheckMinutesAndTheAccountsWithoutARestart)
{
    Start(IniWithCheck(0, {kIdle}));
    TBackgroundCheck check(*halvorn, Base());
    check.Follow(*IniData, *HostData);
    EXPECT_EQ(check.Watch(), nullptr) << "check_minutes=0: no background check";

    Save(5, {kIdle});
    TNewMailWatch* const watch = check.Watch();
    ASSERT_NE(watch, nullptr) << "turned on in the dialog: it starts";
    EXPECT_EQ(watch->Interval(), std::chrono::minutes(5));

    std::vector<std::pair<int, std::string>> asked;
    QObject::connect(watch, &TNewMailWatch::checkRequested,
                     [&asked](int index, const Thostrec& account) { asked.emplace_back(index, account.hostName); });
    Save(7, {kIdle, kRefused});
    EXPECT_EQ(check.Watch(), watch) << "the same watch, re-timed";
    EXPECT_EQ(watch->Interval(), std::chrono::minutes(7));
    ASSERT_TRUE(WaitFor([&] { return !asked.empty(); })) << "the account added is checked at once";
    EXPECT_EQ(asked.front(), (std::pair<int, std::string>{2, "refused"}));
    ASSERT_TRUE(WaitFor([&] { return watch->ToolTip().contains(u"refused: 確認できません"_s); }))
        << watch->ToolTip().toStdString();

    // The account removed is no longer named or checked.
    asked.clear();
    Save(7, {kIdle});
    EXPECT_FALSE(watch->ToolTip().contains(u"refused"_s)) << watch->ToolTip().toStdString();
    watch->CheckNow();
    QTest::qWait(100);
    EXPECT_TRUE(asked.empty());

    Save(0, {kIdle});
    EXPECT_EQ(check.Watch(), nullptr) << "turned off: it stops";
    Save(1, {kIdle});
    ASSERT_NE(check.Watch(), nullptr);
    EXPECT_EQ(check.Watch()->Interval(), std::chrono::minutes(1));
    EXPECT_TRUE(boxes.Boxes().empty());
}
