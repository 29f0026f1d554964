/*
 * Watches the accounts for new mail from the main thread, while a worker object on its own thread
 * does the checks. A round queues every account index and sends one of them to the worker through
 * checkRequested. Each checked answer comes back queued to OnChecked, which updates that account's
 * state and asks for the next, so at most one check is out at a time. ShowState turns the
 * per-account states into the tray tooltip, the badge and, without a tray, the window title. The
 * event filter turns a close of the window into a hide while the tray shows, and StopWorker must
 * run before the thread object goes away.
 */
#include "app/new_mail_watch.h"

#include "accounts/seen_ids.h"
#include "app/desktop_notifier.h"
#include "app/password_notice.h"
#include "app/halvorn_window.h"
#include "app/mail_check_worker.h"
#include "app/new_mail_icon.h"
#include "app/single_instance.h"
#include "app/subject_display.h"
#include "platform/guard.h"
#include "platform/qt/gui_text.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// At most this many Subjects follow the count line in a notification; the rest are left out.
constexpr int kSubjectsShown = 5;
// How long Qt's balloon stays, in milliseconds.
constexpr int kNotificationMs = 15000;
// Qt tells nothing when the tray host goes away (a panel restarted): it is
// asked now and then.
constexpr int kTrayPollMs = 3000;
// Read once, at static initialisation; ShowState puts it back whenever the count leaves the title.
const QString kWindowTitle = MainWindowCaption();

// Server replies and Subjects are someone else's text: tooltips and
// notification daemons may read markup, so its characters are shown as
// full-width look-alikes, and control characters as '?'.
QString Harmless(QString text)
{
    for (QChar& c : text) {
        if (c == u'<')
            c = u'＜';
        else if (c == u'>')
            c = u'＞';
        else if (c == u'&')
            c = u'＆';
        else if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    return text;
}

// Example: 3 gives 新着メール 3 通; used for the notification's first line, each tooltip line and the
// title.
QString NewMailText(int count)
{
    return u"新着メール %1 通"_s.arg(count);
}

}  // namespace

// The worker's seen-id store goes in stateDirectory, or in the store's default directory when that
// is empty.
TNewMailWatch::TNewMailWatch(THalvorn& window, const Thostdata& accounts, TNewMailWatchSettings settings)
    : window_(window),
      accounts_(accounts),
      settings_(std::move(settings)),
      worker_(std::make_unique<TMailCheckWorker>(settings_.stateDirectory.empty() ? TSeenIdStore::DefaultDirectory()
                                                                                  : settings_.stateDirectory)),
      timer_(new QTimer(this)),  // owned by this
      menuOwner_(std::make_unique<QMenu>()),
      tray_(new QSystemTrayIcon(NewMailIcon(0), this)),  // owned by this
      notifier_(new TDesktopNotifier(this))              // owned by this
{
    // The menu has no parent and menuOwner_ deletes it; menu_ is set here because it is declared
    // before its owner.
    menu_ = menuOwner_.get();
    menu_->setObjectName(u"newMailMenu"_s);
    QAction* checkNow = menu_->addAction(u"今すぐ確認"_s);
    QAction* show = menu_->addAction(u"表示"_s);
    QAction* mailbox = menu_->addAction(u"メールボックス"_s);
    menu_->addSeparator();
    QAction* quit = menu_->addAction(u"終了"_s);
    connect(checkNow, &QAction::triggered, this, [this] { RunGuarded([this] { CheckNow(); }); });
    connect(show, &QAction::triggered, this, [this] { RunGuarded([this] { ShowWindow(0); }); });
    connect(mailbox, &QAction::triggered, this, [this] { RunGuarded([this] { window_.OpenMailbox(); }); });
    connect(quit, &QAction::triggered, this, [this] { RunGuarded([this] { Quit(); }); });

    // Runs while states_ is still empty, so every account starts with a fresh state.
    NameAccounts();

    tray_->setContextMenu(menu_);
    // A single or double click shows the account of the last notification; a context click only
    // opens the menu.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            RunGuarded([this] { ShowWindow(lastNotified_); });
    });
    connect(tray_, &QSystemTrayIcon::messageClicked, this,
            [this] { RunGuarded([this] { ShowWindow(lastNotified_); }); });
    // A click on a desktop notification carries the key it was sent with: the account index, or 0.
    connect(notifier_, &TDesktopNotifier::activated, this,
            [this](int key) { RunGuarded([this, key] { ShowWindow(key); }); });
    // A service that refused the notification: Qt's balloon after all.
    connect(notifier_, &TDesktopNotifier::failed, this, [this](int, const QString& summary, const QString& body) {
        // failed brings the summary and body back, so the balloon says what the notification would
        // have said.
        RunGuarded([&] { ShowBalloon(summary, body); });
    });
    // trayAvailable_ starts false, so when no tray is there at start SetTrayAvailable returns at
    // once: the tray stays hidden and quitting on close keeps Qt's default.
    SetTrayAvailable(settings_.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable()));
    // Only the real system is polled; a test's fixed answer stays as given.
    if (!settings_.trayAvailable.has_value()) {
        auto* trayPoll = new QTimer(this);  // owned by this
        connect(trayPoll, &QTimer::timeout, this, [this] {
            RunGuarded([this] { SetTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable()); });
        });
        trayPoll->start(kTrayPollMs);
    }
    // Lets eventFilter see the window's Close events before the window does.
    window_.installEventFilter(this);

    // The worker is the context of the checkRequested connection, so the lambda runs on thread_ as
    // a queued call, and checked comes back queued to this object's thread.
    worker_->moveToThread(&thread_);
    TMailCheckWorker* worker = worker_.get();
    connect(this, &TNewMailWatch::checkRequested, worker,
            [worker](int accountIndex, const Thostrec& account) { worker->Check(accountIndex, account); });
    connect(worker, &TMailCheckWorker::checked, this, [this](int accountIndex, const TMailCheckResult& result) {
        RunGuarded([&] { OnChecked(accountIndex, result); });
    });
    thread_.setObjectName(u"new-mail check"_s);
    thread_.start();

    timer_->setInterval(static_cast<int>(settings_.interval.count()));
    connect(timer_, &QTimer::timeout, this, [this] { RunGuarded([this] { CheckNow(); }); });
    timer_->start();
    ShowState();
    // A zero-delay shot: the first round starts once the event loop runs, after the constructor
    // has returned and its caller could connect to the signals.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { CheckNow(); }); });
}

TNewMailWatch::~TNewMailWatch()
{
    // The thread must have finished before thread_ is destroyed; worker_, declared after it, is
    // destroyed first, with its thread already stopped.
    StopWorker();
    window_.removeEventFilter(this);
    // Puts back the quit-on-close rule that SetTrayAvailable may have turned off.
    QApplication::setQuitOnLastWindowClosed(true);
}

void TNewMailWatch::StopWorker()
{
    // Set first: OnChecked and CheckNow test it, so an answer still queued and a timer shot
    // already posted do nothing.
    quitting_ = true;
    timer_->stop();
    worker_->StopAll();
    thread_.quit();
    // Blocks until the thread's event loop has ended, so no slot of the worker runs after this.
    thread_.wait();
}

void TNewMailWatch::SetTrayAvailable(bool available)
{
    // Called on every poll; only a change acts.
    if (available == trayAvailable_)
        return;
    trayAvailable_ = available;
    tray_->setVisible(available);
    // With the icon, the window hides instead of closing; only "終了" ends
    // the program. Without it, closing the window ends it as always.
    QApplication::setQuitOnLastWindowClosed(!available);
    // A window hidden into the tray could not be reached once the tray is gone, so it is brought
    // back.
    if (!available && !window_.isVisible())
        BringForward(window_);
    // The title takes the count when the tray goes and gives it up when the tray comes.
    ShowState();
}

bool TNewMailWatch::TrayShown() const
{
    // A test that pretends to have a tray gets one, shown or not.
    return trayAvailable_ && (tray_->isVisible() || settings_.trayAvailable.has_value());
}

QIcon TNewMailWatch::TrayIcon() const
{
    return tray_->icon();
}

void TNewMailWatch::NameAccounts()
{
    // A new map rather than edits to states_, so accounts no longer in the table drop out; hosts
    // is indexed from 1 to hostCount.
    std::map<int, AccountState> states;
    for (int n = 1; n <= accounts_.hostCount; ++n) {
        const QString name = Harmless(FromSjis(accounts_.hosts[static_cast<std::size_t>(n)].hostName));
        // State follows the name, not the index: if A, B become B, C, the new 1 takes B's count
        // and error, and 2 starts empty. With two equal names, the one at the lower index is
        // found.
        const auto same = std::find_if(states_.begin(), states_.end(),
                                       [&name](const auto& entry) { return entry.second.name == name; });
        states[n] = same != states_.end() ? same->second : AccountState{};
        states[n].name = name;
    }
    states_ = std::move(states);
}

void TNewMailWatch::UseSettings(const Thostdata& accounts, std::chrono::milliseconds interval, TDecodeMode decode)
{
    accounts_ = accounts;
    settings_.interval = interval;
    settings_.decode = decode;
    NameAccounts();
    // The old round's remaining indices belong to the old table.
    queue_.clear();
    // If a check is out, its answer belongs to the old table: OnChecked drops it and starts the
    // round then, and the CheckNow below returns at once.
    answerOutdated_ = roundRunning_;
    // start restarts the countdown at the new interval.
    timer_->start(static_cast<int>(interval.count()));
    ShowState();
    CheckNow();
}

void TNewMailWatch::CheckNow()
{
    // A call while a round runs, from the timer, the menu or UseSettings, adds nothing, so no
    // account is queued twice.
    if (roundRunning_ || quitting_)
        return;
    // In ascending index order, the map's order.
    for (const auto& [index, state] : states_)
        queue_.push_back(index);
    roundRunning_ = true;
    CheckNext();
}

void TNewMailWatch::CheckNext()
{
    // Sends at most one account per call; the next is sent from OnChecked. When the queue runs out
    // without a send, the round is over.
    while (!queue_.empty()) {
        const int index = queue_.front();
        queue_.pop_front();
        const Thostrec& account = accounts_.hosts[static_cast<std::size_t>(index)];
        // The window's own session has this mailbox: the user is looking.
        if (window_.SessionAccount() == index - 1 || account.popServer.empty())
            continue;
        // The Thostrec is copied into the queued call, so the worker does not read accounts_.
        emit checkRequested(index, account);
        return;
    }
    roundRunning_ = false;
}

void TNewMailWatch::OnChecked(int accountIndex, const TMailCheckResult& result)
{
    // Neither case goes on with the queue: once stopping has begun, no further check is asked for.
    if (quitting_ || result.stopped)
        return;
    if (answerOutdated_) {
        // Asked of an account table that has been replaced: its index may
        // now be another account's. The new accounts' round starts now.
        answerOutdated_ = false;
        roundRunning_ = false;
        CheckNow();
        return;
    }
    AccountState& state = states_[accountIndex];
    if (result.ok) {
        state.error.clear();
        state.countOnly = result.countOnly;
        // pending grows across checks until ShowWindow clears it. A first check's count is added
        // too; only the notification and newMail wait for a later check.
        state.pending += result.newCount;
        if (!result.firstCheck && result.newCount > 0) {
            QStringList subjects;
            const TZtConv conv;
            for (const TMailMessage& header : result.headers)
                subjects.push_back(Harmless(SubjectOrPlaceholder(SubjectForList(header, settings_.decode, conv).trimmed())));
            Notify(accountIndex, state.name, result.newCount, subjects);
            emit newMail(accountIndex, state.name, subjects);
        }
        // A check that works again lets a later revocation be notified anew.
        state.revokedTold = false;
    } else if (result.signInRevoked) {
        // Checking again cannot help: the user must sign in again. Said in
        // a notification once, and in the tooltip as long as it holds.
        state.error.clear();
        if (!state.revokedTold) {
            state.revokedTold = true;
            ShowNotification(accountIndex, state.name, SignInRevokedText());
        }
    } else {
        // Retried at the next interval; never a dialog.
        state.error = Harmless(FromSjis(result.error));
    }
    // Every outcome updates the tooltip and badge before the next account is asked for.
    ShowState();
    emit accountChecked(accountIndex);
    CheckNext();
}

void TNewMailWatch::Notify(int accountIndex, const QString& name, int count, const QStringList& subjects)
{
    // A click on the tray icon or on Qt's balloon then opens this account.
    lastNotified_ = accountIndex;
    QStringList lines{NewMailText(count)};
    // Example: 7 new messages give the count line and the first 5 Subjects, 6 lines in all.
    lines += subjects.mid(0, kSubjectsShown);
    ShowNotification(accountIndex, name, lines.join(u'\n'));
}

void TNewMailWatch::ShowNotification(int key, const QString& summary, const QString& body)
{
    // Emitted before either way of showing, so listeners see it even where nothing can be shown.
    emit notificationShown(summary, body);
    // false means the notifier could not send at once; a refusal that comes later arrives as
    // failed and also ends in the balloon.
    if (!notifier_->Notify(key, summary, body))
        ShowBalloon(summary, body);
}

void TNewMailWatch::ShowBalloon(const QString& summary, const QString& body)
{
    // Without a shown tray the balloon has nowhere to go: the count then shows only in the title.
    if (TrayShown())
        tray_->showMessage(summary, body, ProgramIcon(), kNotificationMs);
}

void TNewMailWatch::ShowState()
{
    int total = 0;
    QStringList lines{u"tovik"_s};
    for (const auto& [index, state] : states_) {
        total += state.pending;
        QString line = state.name + u": "_s;
        // Revocation comes first; OnChecked clears error whenever it sets revokedTold.
        if (state.revokedTold)
            line += SignInRevokedText();
        else if (!state.error.isEmpty())
            line += u"確認できません: "_s + state.error + u"（次の確認で再試行）"_s;
        else
            line += NewMailText(state.pending) + (state.countOnly ? u"（UIDLなし: 件数で比較）"_s : QString());
        lines.push_back(line);
    }
    toolTip_ = lines.join(u'\n');
    tray_->setToolTip(toolTip_);
    // A total of 0 gives the plain icon, and more than 99 gives the 99+ badge.
    tray_->setIcon(NewMailIcon(total));
    if (TrayShown()) {
        window_.setWindowTitle(kWindowTitle);
        return;
    }
    // No tray: the title is the only place the news can go.
    window_.setWindowTitle(total > 0 ? kWindowTitle + u" - "_s + NewMailText(total) : kWindowTitle);
}

void TNewMailWatch::ShowWindow(int accountIndex)
{
    // Every account's count is cleared, not just the chosen one's, and the badge goes with them.
    for (auto& [index, state] : states_)
        state.pending = 0;  // the user has looked
    ShowState();
    // accountIndex is 1-based and SelectAccount 0-based; 0, as from the 表示 menu, leaves the
    // selection.
    if (accountIndex > 0)
        window_.SelectAccount(accountIndex - 1);
    BringForward(window_);
}

void TNewMailWatch::Quit()
{
    // Stops before closing: quitting_ and the removed filter both let the Close through instead of
    // hiding the window.
    StopWorker();
    window_.removeEventFilter(this);
    window_.close();
    QCoreApplication::quit();
}

bool TNewMailWatch::eventFilter(QObject* watched, QEvent* event)
{
    // Only a Close of the window itself, while not quitting and with the tray shown, is turned
    // into a hide.
    if (watched != &window_ || event->type() != QEvent::Close || quitting_ || !TrayShown())
        return QObject::eventFilter(watched, event);
    // A POP3 session holds the mailbox locked: end it, then only hide.
    RunGuarded([this] { window_.EndSession(); });
    window_.hide();
    // ignore keeps the window from closing, and returning true keeps the event from reaching it.
    event->ignore();
    // Said once per run, the first time the window hides.
    if (!toldHowToQuit_) {
        toldHowToQuit_ = true;
        ShowNotification(0, u"tovik"_s,
                         u"tovik は通知領域で新着メールの確認を続けます。"
                         u"終了するには、このアイコンのメニューから「終了」を選んでください。"_s);
    }
    return true;
}
