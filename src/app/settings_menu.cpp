/*
 * Builds the settings tool button and its menu, whose one checkable action turns starting at login
 * on and off. The check mark is never taken as the truth. It is read again from the autostart
 * entry when the menu is built, each time the menu is about to show, and after every attempt to
 * change it. That way an edit made elsewhere, or a change that failed, still shows as it really
 * is.
 */
#include "app/settings_menu.h"

#include "app/login_autostart.h"
#include "platform/exception.h"
#include "platform/qt/guarded_slot.h"
#include "platform/qt/message_boxes.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// The check mark shows the entry as it is on disk, whoever changed it last.
void ShowAutostartState(QAction& action)
{
    // The blocker keeps this update from emitting the action's signals, so showing the state never
    // counts as a request to change it.
    const QSignalBlocker quiet(&action);
    action.setChecked(AutostartEnabled(AutostartEntryPath()));
}

void SetAutostart(QAction& action, bool wanted)
{
    const std::string entry = AutostartEntryPath();
    try {
        if (wanted)
            EnableAutostart(entry, ProgramToStartAtLogin());
        else
            DisableAutostart(entry);
    } catch (const EFileError& e) {
        ShowWarning(u"ログイン時の起動を設定できませんでした。\n"_s + QString::fromStdString(e.Message()));
    }
    // Reading again after the attempt puts the mark back to the state on disk when the change
    // failed.
    ShowAutostartState(action);
}

}  // namespace

QToolButton* MakeSettingsMenu(QWidget& window)
{
    auto* button = new QToolButton(&window);  // owned by window
    button->setObjectName(u"settingsMenuBtn"_s);
    button->setText(u"設定"_s);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setGeometry(526, 8, 75, 25);

    auto* menu = new QMenu(button);  // owned by button
    menu->setObjectName(u"settingsMenu"_s);
    QAction* autostart = menu->addAction(u"ログイン時に起動"_s);
    autostart->setObjectName(u"loginStartAct"_s);
    autostart->setCheckable(true);
    autostart->setToolTip(u"ログインすると tovik を起動します (~/.config/autostart/tovik.desktop)"_s);
    ShowAutostartState(*autostart);
    QObject::connect(autostart, &QAction::triggered, autostart,
                     Guarded([autostart] { SetAutostart(*autostart, autostart->isChecked()); }));
    QObject::connect(menu, &QMenu::aboutToShow, autostart, Guarded([autostart] { ShowAutostartState(*autostart); }));
    button->setMenu(menu);
    return button;
}
