// The subject list shows Subjects as mail is sent today: as Unicode, so that
// emoji and half-width kana appear as themselves; decode=jis shows them as
// tovik always did. Renders the window for a person to look at.

#include "gui_test_env.h"

#include "support/dovecot_mailbox.h"


using namespace Qt::Literals::StringLiterals;

namespace {

const std::vector<std::string> kMessages = {
    "From: a@example.com\r\nSubject: =?UTF-8?B?8J+OiSDjgYrnpZ3jgYTjga7kvJo=?=\r\n\r\nemoji\r\n",
    "From: b@example.com\r\nSubject: =?ISO-2022-JP?B?GyhJNkA2RRsoQiA=?=\r\n =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\r\nkana\r\n",
    "From: c@example.com\r\nSubject: =?utf-8?q?Caf=C3=A9_=E2=9C=88=EF=B8=8F?=\r\n\r\nLatin\r\n",
};

// A settings file for the mailbox, with "decode" in [SetInfo] unless empty.
std::string Settings(const std::string& user, const std::string& decode)
{
    std::string text = IniText({{"dovecot", "127.0.0.1", user, kDovecotPassword, DovecotPort()}});
    if (!decode.empty())
        text.insert(text.find("\r\n") + 2, "decode=" + decode + "\r\n");
    return text;
}

class SubjectListDovecot : public WindowTest {
protected:
    QStringList FetchAll(const std::string& decode, const std::vector<std::string>& messages = kMessages)
    {
        Start(Settings(NewMailbox(messages), decode));
        Click("conctDisconctBtn");
        Click("mailGetBtn");
        return Lines("messageGetMemo");
    }
};

}  // namespace

TEST_F(SubjectListDovecot, TodaysSubjectsAppearAsThemselves)
{
    TOVIK_REQUIRE_DOVECOT();
    const QStringList shown = FetchAll("");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(shown, (QStringList{u"🎉 お祝いの会"_s, u"ｶﾀｶﾅ テスト"_s, u"Café ✈️"_s}));
    EXPECT_EQ(Caption("messageGetCntLbl"), u"現取得数：3"_s);
    ASSERT_TRUE(halvorn->grab().save(ArtefactPath(u"halvorn-todays-subjects.png"_s)));
}

TEST_F(SubjectListDovecot, DecodeJisListsThemAsBefore)
{
    TOVIK_REQUIRE_DOVECOT();
    const QStringList shown = FetchAll("jis");
    // Only ISO-2022-JP words of the first line, and ESC ( I is not one of the
    // escapes the old display knows.
    EXPECT_EQ(shown, (QStringList{u" =?UTF-8?B?8J+OiSDjgYrnpZ3jgYTjga7kvJo="_s, u" \u001B(I6@6E "_s,
                                  u" =?utf-8?q?Caf=C3=A9_=E2=9C=88=EF=B8=8F"_s}));
}

// A right-to-left override stays inside its Subject (isolated, closed), the
// raw ISO-2022-JP of an old mailer is read, and of two Subjects the first
// is shown.
TEST_F(SubjectListDovecot, EdgeSubjectsReadAsTheirSendersMeant)
{
    TOVIK_REQUIRE_DOVECOT();
    const std::vector<std::string> messages = {
        // 請求書<RLO>fdp.exe
        "From: a@example.com\r\nSubject: =?UTF-8?B?6KuL5rGC5pu44oCuZmRwLmV4ZQ==?=\r\n\r\nrlo\r\n",
        "From: b@example.com\r\nSubject: after the override\r\n\r\nnext\r\n",
        "From: c@example.com\r\nSubject: \x1B$B@8$N>pJs\x1B(B JIS\r\n\r\nraw\r\n",
        "From: d@example.com\r\nSubject: first\r\nSubject: second\r\n\r\ntwo\r\n",
    };
    const QStringList shown = FetchAll("", messages);
    EXPECT_EQ(shown, (QStringList{u"\u2068請求書\u202Efdp.exe\u202C\u2069"_s, u"after the override"_s,
                                  u"生の情報 JIS"_s, u"first"_s}));
    ASSERT_TRUE(halvorn->grab().save(ArtefactPath(u"halvorn-edge-subjects.png"_s)));
}
