// The windows as designed: control positions, captions that fit, and PNG
// renderings of both windows for a person to look at.

#include "gui_test_env.h"

#include "platform/qt/label.h"
#include "platform/qt/panel.h"
#include "support/scripted_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Placement {
    const char* name;
    QRect geometry;  // labels: left and top only, they size to their text
};

// Looks the control up by object name anywhere under the window. A TLabel is compared by position
// only, and any other widget by its whole geometry. An ASSERT here returns only from this helper,
// so a missing control is reported and the caller's loop still checks the remaining entries.
void ExpectPlaced(const QWidget& window, const Placement& p)
{
    SCOPED_TRACE(p.name);
    const auto* widget = window.findChild<const QWidget*>(QLatin1String(p.name));
    ASSERT_NE(widget, nullptr);
    if (qobject_cast<const TLabel*>(widget) != nullptr)
        EXPECT_EQ(widget->pos(), p.geometry.topLeft());
    else
        EXPECT_EQ(widget->geometry(), p.geometry);
}

// Every caption must fit the control it is on, in the font it is drawn in.
void ExpectCaptionsFit(const QWidget& window)
{
    // A label passes when its width is at least the pixel advance of its whole text, measured with
    // the label's own font rather than the application default.
    for (const auto* label : window.findChildren<const TLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
    }
    // QAbstractButton takes in push buttons, check boxes and tool buttons alike, so every kind of
    // button in the window is checked here.
    for (const auto* button : window.findChildren<const QAbstractButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The size hint includes the button's margins, so they are taken off before comparing with
        // the actual width. Vertically, only one line of text has to fit.
        EXPECT_LE(button->sizeHint().width() - 2 * 6, button->width());  // minus margins
        EXPECT_LE(QFontMetrics(button->font()).height(), button->height());
    }
}

// Adds nothing to WindowTest. The tests below use its Start and the windows it holds.
class LayoutTest : public WindowTest {};

}  // namespace

TEST_F(LayoutTest, MainWindowControlsSitWhereDesigned)
{
    // No button is clicked in this test, so the account only has to exist. Its port is never
    // dialled.
    Start({{"acct", "127.0.0.1", "joe", "secret", 110}});

    // The overall size is checked first. Every rectangle below is in this window's coordinates, so
    // a resized window would move them all.
    EXPECT_EQ(halvorn->size(), QSize(609, 446));
    // Entries are left, top, width and height. Labels carry 0 × 0 because ExpectPlaced compares
    // only their corner.
    const Placement placements[] = {
        {"Label1", {16, 16, 0, 0}},
        {"hostCmbBx", {64, 12, 105, 20}},
        {"hostInfBtn", {192, 8, 75, 25}},
        {"hostUpdBtn", {280, 8, 75, 25}},
        {"mailboxBtn", {384, 8, 97, 25}},
        {"settingsMenuBtn", {526, 8, 75, 25}},
        {"totalCntLbl", {24, 48, 0, 0}},
        {"messageGetCntLbl", {264, 48, 0, 0}},
        {"messageGetMemo", {16, 80, 585, 169}},
        {"messageGetErrCntLbl", {264, 264, 0, 0}},
        {"Memo1", {16, 296, 585, 73}},
        {"cnctStatusPanel", {16, 384, 97, 57}},
        {"conctDisconctBtn", {160, 384, 89, 25}},
        {"mailGetBtn", {264, 384, 89, 25}},
        {"messageDelChkBx", {160, 424, 145, 17}},
    };
    // Each entry is checked on its own, so one misplaced control does not hide the others.
    for (const Placement& p : placements)
        ExpectPlaced(*halvorn, p);
    ExpectCaptionsFit(*halvorn);
}

TEST_F(LayoutTest, HostInfoControlsSitWhereDesigned)
{
    // The host-information window is checked as it is laid out, without being opened.
    Start({{"acct", "127.0.0.1", "joe", "secret", 110}});

    const Placement placements[] = {
        {"Label4", {8, 15, 0, 0}},
        {"hostNameEdt", {88, 11, 121, 20}},
        {"Label1", {8, 47, 0, 0}},
        {"popServerEdt", {88, 43, 121, 20}},
        {"Label2", {8, 79, 0, 0}},
        {"userIdEdt", {88, 75, 121, 20}},
        {"Label3", {8, 111, 0, 0}},
        {"passwdEdt", {88, 107, 121, 20}},
        {"okBtn", {75, 144, 73, 25}},
    };
    for (const Placement& p : placements)
        ExpectPlaced(*hostInfo, p);
    ExpectCaptionsFit(*hostInfo);
}

TEST_F(LayoutTest, RendersBothWindowsForInspection)
{
    // S: lines are what the scripted server sends and C: lines what it expects from the client, in
    // this order. Message 1 is retrieved and deleted. Message 2's RETR is refused and followed by
    // a LIST. Message 3 carries an encoded Subject.
    ScriptedServer server({"S: +OK ready", "C: USER joe", "S: +OK", "C: PASS secret", "S: +OK",
                           "C: STAT", "S: +OK 3 999", "C: UIDL", "S: -ERR", "C: CAPA", "S: -ERR",
                           "C: RETR 1", "S: +OK", "S: Subject: Weekly report", "S:", "S: x", "S: .",
                           "C: DELE 1", "S: +OK",
                           "C: RETR 2", "S: -ERR no such message", "C: LIST 2", "S: +OK 2 120",
                           // After a refused RETR the deleting run keeps the rest.
                           "C: RETR 3", "S: +OK", "S: Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=",
                           "S:", "S: x", "S: ."});
    // The first account, with a Japanese name, points at the scripted server. The second exists
    // only to give the host combo box a second entry.
    Start({{"テスト口座", "127.0.0.1", "joe", "secret", server.Port()},
           {"second", "pop.example", "ann", "pw", 110}});
    // Grabbed before anything connects, so this picture shows the idle window.
    const QString idle = ArtefactPath(u"halvorn-start.png"_s);
    ASSERT_TRUE(halvorn->grab().save(idle));

    // Connects and then retrieves, which plays the whole script against the server.
    Click("conctDisconctBtn");
    Click("mailGetBtn");
    const QString afterRun = ArtefactPath(u"halvorn-after-run.png"_s);
    ASSERT_TRUE(halvorn->grab().save(afterRun));
    // The last memo line is the decoded form of message 3's encoded Subject.
    EXPECT_EQ(Lines("messageGetMemo"),
              (QStringList{u"Weekly report"_s, u"Weekly report"_s, u"日本語"_s}));

    Click("hostInfBtn");
    // The grab is taken only once the window is exposed, so it shows a drawn window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hostInfo.get()));
    const QString info = ArtefactPath(u"hostinfo.png"_s);
    ASSERT_TRUE(hostInfo->grab().save(info));
    const QString disabled = ArtefactPath(u"halvorn-while-hostinfo.png"_s);
    // Captures the main window while the host-information window is still open.
    ASSERT_TRUE(halvorn->grab().save(disabled));
    // OK closes the host-information window, so the test does not end with it open.
    MouseClick(*hostInfo->okBtn);
    // Prints the folder of the PNGs so the person running the tests can find them.
    std::printf("artefacts: %s\n", qUtf8Printable(QStringLiteral(TOVIK_ARTEFACT_DIR)));
}
