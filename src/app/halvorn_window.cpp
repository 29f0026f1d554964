#include "app/halvorn_window.h"

#include "accounts/account_connection.h"
#include "app/account_dialog.h"
#include "app/connect_problem.h"
#include "app/delivered_rows.h"
#include "app/mailbox_notices.h"
#include "app/mailbox_window.h"
#include "app/reader_window.h"
#include "accounts/mailbox_place.h"
#include "app/host_info_window.h"
#include "app/password_notice.h"
#include "accounts/attach_dir.h"
#include "accounts/retrieval_run.h"
#include "app/subject_display.h"
#include "accounts/settings.h"
#include "accounts/settings_editor.h"
#include "accounts/settings_location.h"
#include "app/settings_menu.h"
#include "app/settings_notices.h"
#include "platform/exception.h"
#include "platform/qt/colors.h"
#include "platform/qt/fonts.h"
#include "platform/qt/gui_text.h"
#include "platform/qt/guarded_slot.h"
#include "platform/qt/label.h"
#include "platform/qt/memo.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/panel.h"
#include "platform/wait_pump.h"
#include "pop3/pop3_reply.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTimer>

#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

THalvorn* Halvorn = nullptr;
int CurrentHost = 0;

namespace {

const QString kTotalCaption = u"総件数："_s;
const QString kProgressCaption = u"現取得数："_s;
const QString kErrorCaption = u"取得Err数："_s;
// The server said more after its reply to QUIT: its replies were out of
// step. A short line for the error list, the whole story for the box.
const QString kDeletionUncertainLine = u"QUIT のあとにも応答あり：削除されたかどうかは不明です"_s;
const QString kDeletionUncertainBox =
    u"QUIT への応答のあとにもサーバーから応答が届きました。応答がコマンドとずれていたため、"
    u"削除するはずのメールが本当に削除されたかどうかはわかりません。\n"
    u"サーバーに残っているメールを確認してください。"_s;

// The account table and the name list live until the process ends; each
// creation of the main window starts them afresh.
std::unique_ptr<Thostdata> ownedHostData;
std::unique_ptr<Tinidata> ownedIniData;

template <typename Widget>
Widget* Make(QWidget* parent, const char* name)
{
    auto* widget = new Widget(parent);  // owned by parent
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QTimer* MakeTimer(QObject* parent, const char* name)
{
    auto* timer = new QTimer(parent);  // owned by parent
    timer->setObjectName(QLatin1String(name));
    return timer;
}

void SetUpMemo(QPlainTextEdit& memo)
{
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Whether a run deletes what it retrieved: the account's "delete" key;
// without one the box is ticked, as tovik always had it. The box shows it
// and each connect and run uses it, so the two cannot differ.
bool DeletesOnRead(const Thostrec& Host)
{
    return Host.deleteOnRead.value_or(true);
}

// The longest the goodbye at closing may keep the program alive.
constexpr int kGoodbyeLimitMs = 5000;

// Sets a member for the life of a scope and puts the old value back after
// it, unless a handler that ran meanwhile deleted the member's owner.
template <typename T>
class ScopedValue {
public:
    ScopedValue(QObject& owner, T& target, T value) : owner_(&owner), target_(target), saved_(target)
    {
        target_ = value;
    }
    ~ScopedValue()
    {
        if (owner_)
            target_ = saved_;
    }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    QPointer<QObject> owner_;
    T& target_;
    T saved_;
};

}  // namespace

THalvorn::THalvorn(std::optional<std::string> iniPath)
    : Label1(Make<TLabel>(this, "Label1")),
      messageGetMemo(Make<QPlainTextEdit>(this, "messageGetMemo")),
      conctDisconctBtn(Make<QPushButton>(this, "conctDisconctBtn")),
      mailGetBtn(Make<QPushButton>(this, "mailGetBtn")),
      messageDelChkBx(Make<QCheckBox>(this, "messageDelChkBx")),
      totalCntLbl(Make<TLabel>(this, "totalCntLbl")),
      messageGetCntLbl(Make<TLabel>(this, "messageGetCntLbl")),
      cnctStatusPanel(Make<TPanel>(this, "cnctStatusPanel")),
      hostCmbBx(Make<QComboBox>(this, "hostCmbBx")),
      hostInfBtn(Make<QPushButton>(this, "hostInfBtn")),
      hostUpdBtn(Make<QPushButton>(this, "hostUpdBtn")),
      messageGetErrCntLbl(Make<TLabel>(this, "messageGetErrCntLbl")),
      Memo1(Make<QPlainTextEdit>(this, "Memo1")),
      Timer1(MakeTimer(this, "Timer1")),
      accountSetBtn(Make<QPushButton>(this, "accountSetBtn")),
      mailboxBtn(Make<QPushButton>(this, "mailboxBtn")),
      iniPath_(std::move(iniPath))
{
    Halvorn = this;
    setObjectName(u"Halvorn"_s);
    PlaceControls();
    MakeSettingsMenu(*this);
    ConnectHandlers();
    RunGuarded([this] { FormCreate(this); });
}

THalvorn::~THalvorn()
{
    if (Halvorn == this)
        Halvorn = nullptr;
}

QString MainWindowCaption()
{
    return u"tovik"_s;
}

void THalvorn::PlaceControls()
{
    setWindowTitle(MainWindowCaption());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    move(189, 167);
    resize(609, 446);
    setFont(ProportionalGothicFont(12));
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, ToQColor(clBtnFace));
    setPalette(face);

    const QFont counterFont = GothicFont(24);

    Label1->SetCaption(u"ホスト名"_s);
    Label1->Place({16, 16, 42, 12});

    hostCmbBx->setEditable(true);
    hostCmbBx->setInsertPolicy(QComboBox::NoInsert);
    hostCmbBx->setGeometry(64, 12, 105, 20);

    hostInfBtn->setText(u"ホスト情報"_s);
    hostInfBtn->setGeometry(192, 8, 75, 25);

    hostUpdBtn->setText(u"ホスト更新"_s);
    hostUpdBtn->setGeometry(280, 8, 75, 25);
    hostUpdBtn->setVisible(false);

    accountSetBtn->setText(u"アカウント設定"_s);
    accountSetBtn->setGeometry(280, 8, 97, 25);

    mailboxBtn->setText(u"メールボックス"_s);
    mailboxBtn->setGeometry(384, 8, 97, 25);

    for (TLabel* counter : {totalCntLbl, messageGetCntLbl, messageGetErrCntLbl})
        counter->setFont(counterFont);
    totalCntLbl->SetCaption(kTotalCaption);
    totalCntLbl->Place({24, 48, 96, 24});
    messageGetCntLbl->SetCaption(kProgressCaption);
    messageGetCntLbl->Place({264, 48, 120, 24});

    SetUpMemo(*messageGetMemo);
    messageGetMemo->setGeometry(16, 80, 585, 169);

    messageGetErrCntLbl->SetCaption(kErrorCaption);
    messageGetErrCntLbl->Place({264, 264, 132, 24});

    SetUpMemo(*Memo1);
    Memo1->setGeometry(16, 296, 585, 73);

    cnctStatusPanel->SetColor(clGray);
    cnctStatusPanel->setGeometry(16, 384, 97, 57);

    conctDisconctBtn->setText(u"接続／切断"_s);
    conctDisconctBtn->setGeometry(160, 384, 89, 25);

    mailGetBtn->setText(u"取得"_s);
    mailGetBtn->setGeometry(264, 384, 89, 25);

    messageDelChkBx->setText(u"既読メッセージを削除"_s);
    messageDelChkBx->setChecked(true);
    messageDelChkBx->setGeometry(160, 424, 145, 17);

    QWidget::setTabOrder(messageGetMemo, conctDisconctBtn);
    QWidget::setTabOrder(conctDisconctBtn, mailGetBtn);
    QWidget::setTabOrder(mailGetBtn, messageDelChkBx);
    QWidget::setTabOrder(messageDelChkBx, hostCmbBx);
    QWidget::setTabOrder(hostCmbBx, hostInfBtn);
    QWidget::setTabOrder(hostInfBtn, hostUpdBtn);
    QWidget::setTabOrder(hostUpdBtn, accountSetBtn);
    QWidget::setTabOrder(accountSetBtn, mailboxBtn);
    QWidget::setTabOrder(mailboxBtn, Memo1);

    Timer1->setInterval(500);

    Pop3Client1.Port = 110;
    Pop3Client1.ReportLevel = 0;
    Pop3Client1.Parse = false;
    Pop3Client1.DeleteOnRead = false;
    ZtConv1.SetJisByteCodeType(btAscii);
    ZtConv1.SetJisKanaConvType(ktZenWithDaku);
}

void THalvorn::ConnectHandlers()
{
    connect(conctDisconctBtn, &QPushButton::clicked, this,
            Guarded([this] { conctDisconctBtnClick(conctDisconctBtn); }));
    connect(mailGetBtn, &QPushButton::clicked, this,
            Guarded([this] { mailGetBtnClick(mailGetBtn); }));
    connect(hostInfBtn, &QPushButton::clicked, this,
            Guarded([this] { hostInfBtnClick(hostInfBtn); }));
    connect(hostUpdBtn, &QPushButton::clicked, this,
            Guarded([this] { hostUpdBtnClick(hostUpdBtn); }));
    // Only the user's own changes count: a pick from the list, or typing.
    connect(hostCmbBx, &QComboBox::activated, this, Guarded([this] {
                hostTyped_ = false;
                hostCmbBxChange(hostCmbBx);
            }));
    connect(hostCmbBx->lineEdit(), &QLineEdit::textEdited, this, Guarded([this] {
                hostTyped_ = true;
                hostCmbBxChange(hostCmbBx);
            }));
    // clicked, not toggled: the box set for a newly chosen account is no
    // choice of the user's.
    connect(messageDelChkBx, &QCheckBox::clicked, this, Guarded([this] { messageDelChkBxClick(messageDelChkBx); }));
    connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(Timer1); }));
    connect(accountSetBtn, &QPushButton::clicked, this, Guarded([this] { accountSetBtnClick(accountSetBtn); }));
    connect(mailboxBtn, &QPushButton::clicked, this, Guarded([this] { mailboxBtnClick(mailboxBtn); }));
    // Double-click reaches the viewport, Enter the memo itself.
    messageGetMemo->viewport()->installEventFilter(this);
    messageGetMemo->installEventFilter(this);

    // The component raises these from inside its own calls, which are made
    // from guarded handlers; their errors travel back through those calls.
    Pop3Client1.OnConnect = [this](TComponent* Sender) { Pop3Client1Connect(Sender); };
    Pop3Client1.OnDisconnect = [this](TComponent* Sender) { Pop3Client1Disconnect(Sender); };
    Pop3Client1.OnRetrieveEnd = [this](TComponent* Sender) { Pop3Client1RetrieveEnd(Sender); };
    Pop3Client1.OnDecodeStart = [this](std::string& FileName) { Pop3Client1DecodeStart(FileName); };
}

void THalvorn::FormCreate(QObject*)
{
    ownedHostData = std::make_unique<Thostdata>();
    HostData = ownedHostData.get();
    ownedIniData = std::make_unique<Tinidata>();
    IniData = ownedIniData.get();
    CurrentHost = 0;
    hostTyped_ = false;

    // iniPath_ stands in for the file beside the program.
    const std::string besideProgram = iniPath_.value_or(ProgramDirectory() + "tovik.ini");
    const TSettingsFile settings = FindSettingsFile(besideProgram, UserSettingsPath());
    settingsPath_ = settings.path;
    settingsBeside_ = settings.exists && settings.origin == TSettingsOrigin::BesideProgram;
    settingsMissing_ = !settings.exists;
    settingsOrigin_ = settings.origin;
    if (!LoadSettings(settings.path)) {
        ShowChosenAccount();
        ShowWarning(MissingSettingsText(besideProgram, settings.path));
        return;
    }
    settingsPath_ = settings.path;
    if (ReadableByOthers(settings.path))
        ShowWarning(ReadableSettingsText(settings.path));
    if (!IniData->textWarnings.empty())
        ShowWarning(SettingsTextWarningText(settings.path, IniData->textWarnings));
    for (int n = 1; n <= IniData->hostCount; ++n)
        hostCmbBx->addItem(FromSjis(IniData->hostNames[static_cast<std::size_t>(n)]));
    {
        const QSignalBlocker quiet(hostCmbBx);
        hostCmbBx->setCurrentIndex(CurrentHost);
    }
    UseAttachDir(AttachDirectory(IniData->attachDir, settings.origin));
    ShowChosenAccount();
}

void THalvorn::UseAttachDir(std::string Dir)
{
    attachDir_ = std::move(Dir);
    UseAttachDirectory(Pop3Client1, attachDir_);
}

std::string THalvorn::MailboxOf(const Thostrec& Host) const
{
    return MailboxDirectory(Host.maildir, Host.hostName, settingsOrigin_, settingsPath_);
}

int THalvorn::SelectedHostIndex() const
{
    return hostTyped_ ? -1 : hostCmbBx->currentIndex();
}

void THalvorn::hostCmbBxChange(QObject*)
{
    CurrentHost = SelectedHostIndex();
    ShowChosenAccount();
}

Thostrec* THalvorn::ChosenHost() const
{
    if (HostData == nullptr || CurrentHost < 0 || CurrentHost >= HostData->hostCount)
        return nullptr;
    return &HostData->hosts[static_cast<std::size_t>(CurrentHost + 1)];
}

void THalvorn::ShowChosenAccount()
{
    const Thostrec* host = ChosenHost();
    messageDelChkBx->setEnabled(host != nullptr);
    if (host != nullptr)
        messageDelChkBx->setChecked(DeletesOnRead(*host));
    if (mailboxWindow_ && mailboxWindow_->isVisible())
        ShowMailbox(false);
}

void THalvorn::messageDelChkBxClick(QObject*)
{
    Thostrec* const host = ChosenHost();
    if (host == nullptr)
        return;
    // The account's choice from now on, for the next run too.
    host->deleteOnRead = messageDelChkBx->isChecked();
    if (host->hostName.empty())
        return;
    // Remembered quietly; a file that cannot be written is reported once.
    try {
        TSettingsEditor settings = TSettingsEditor::Load(settingsPath_);
        settings.SetValue(host->hostName, "delete", *host->deleteOnRead ? "yes" : "no");
        settings.Save(settingsPath_);
    } catch (const Exception& e) {
        if (!deleteChoiceUnsaved_)
            ShowWarning(UnsavedDeleteChoiceText(e.Message()));
        deleteChoiceUnsaved_ = true;
    }
}

void THalvorn::conctDisconctBtnClick(QObject*)
{
    // A click while the component waits cancels that wait; the waiting call
    // then fails with its "Canceled"/"aborted" error.
    if (activity_ != Activity::Idle) {
        Pop3Client1.Abort();
        return;
    }
    if (Pop3Client1.Connected()) {
        const ScopedValue busy(*this, activity_, Activity::Disconnecting);
        try {
            Pop3Client1.Disconnect();
        } catch (const EDeletionUncertain&) {
            // Said where the run's lines are, and in a box: the user must look.
            AddLine(*Memo1, kDeletionUncertainLine);
            ShowWarning(kDeletionUncertainBox);
        }
        return;
    }
    if (CurrentHost < 0 || CurrentHost >= 5 || HostData == nullptr)
        return;  // typed text, no account chosen
    if (HostData->hostCount == 0) {
        // Nothing to log in with: say so, rather than a login failure.
        // (The place to offer the account dialog.)
        ShowMessage(NoAccountText(settingsPath_));
        return;
    }

    totalCntLbl->SetCaption(kTotalCaption);
    messageGetCntLbl->SetCaption(kProgressCaption);
    messageGetErrCntLbl->SetCaption(kErrorCaption);
    messageGetMemo->clear();
    Memo1->clear();

    const Thostrec& host = HostData->hosts[static_cast<std::size_t>(CurrentHost + 1)];
    try {
        ApplyAccount(host, Pop3Client1);
    } catch (const EPasswordError& error) {
        ShowWarning(PasswordProblemText(error));
        return;
    } catch (const EOAuth2Error& error) {
        ShowWarning(OAuth2ProblemText(error));
        return;
    }
    Pop3Client1.DeleteOnRead = DeletesOnRead(host);
    Pop3Client1.MaxMessageMb = IniData->maxMessageMb;
    Timer1->start();

    sessionHost_ = CurrentHost;
    sessionMailbox_ = MailboxOf(host);
    const ScopedValue busy(*this, activity_, Activity::Connecting);
    if (!LockSessionMailbox()) {
        Timer1->stop();
        return;
    }
    try {
        try {
            Pop3Client1.Connect();
        } catch (const EAuthError& error) {
            // No method fits: say so in words; a refusal keeps its own.
            const QString problem = SignInProblemText(error);
            if (problem.isEmpty())
                throw;
            ShowWarning(problem);
        } catch (const EPasswordError& error) {
            ShowWarning(PasswordProblemText(error));  // a fresh access token could not be had
        } catch (const EOAuth2Error& error) {
            ShowWarning(OAuth2ProblemText(error));  // the same, from the provider's sign-in
        } catch (const ESockError& error) {
            // A wrong port, a refused STLS, a missing greeting: said in words.
            const QString problem = ConnectProblemText(error);
            if (problem.isEmpty())
                throw;
            ShowWarning(problem);
        }
    } catch (const Exception&) {
        mailboxLock_.reset();  // no session: the mailbox is free again
        throw;
    }
    if (!Pop3Client1.Connected())
        mailboxLock_.reset();
}

bool THalvorn::LockSessionMailbox()
{
    mailboxLock_.reset();  // the last session's, should its end have passed unseen
    if (sessionMailbox_.empty())
        return true;
    const QPointer<QObject> alive(this);
    try {
        TMailboxLock lock = LockMailbox(sessionMailbox_, "tovik", DefaultWaitPump());
        if (!alive)
            throw EDeletedDuringWait();  // the wait ran handlers: touch nothing
        mailboxLock_.emplace(std::move(lock));
    } catch (const EMailboxBusy& busy) {
        if (!alive)
            throw EDeletedDuringWait();
        ShowWarning(MailboxBusyText(busy.Holder()));
        return false;
    } catch (const EFileError&) {
        // The Maildir cannot be made: the run says so for every message, and
        // with nothing delivered nothing is deleted.
    }
    return true;
}

void THalvorn::Pop3Client1Connect(TComponent*)
{
    Timer1->stop();
    cnctStatusPanel->SetCaption(u"接続中"_s);
    cnctStatusPanel->SetColor(clLime);
    if (Pop3Client1.MessageCount() < 1)
        ShowMessage(u"No messages waiting"_s);
    else
        totalCntLbl->SetCaption(kTotalCaption + QString::number(Pop3Client1.MessageCount()));
}

void THalvorn::Pop3Client1Disconnect(TComponent*)
{
    // The record is rewritten while the lock still keeps other runs out.
    ForgetDeleted(std::exchange(sessionRun_, {}), Pop3Client1.CommittedDeletions());
    mailboxLock_.reset();  // QUIT, if any, is behind: the session is over
    cnctStatusPanel->SetCaption(u"切断"_s);
    cnctStatusPanel->SetColor(clGray);
    Timer1->stop();
    // A server gone after a run's DELE replies but before QUIT deleted
    // nothing; the list must not let that pass for success. (A loss during
    // a run has its own line already.)
    // Every retrieval succeeded, so the error count stays as the run left it.
    if (activity_ == Activity::Idle && Pop3Client1.MarksLost())
        AddLine(*Memo1, FromSjis(kClosedBeforeQuitText));
}

void THalvorn::Timer1Timer(QObject*)
{
    cnctStatusPanel->SetColor(cnctStatusPanel->Color() == clLime ? clGray : clLime);
}

void THalvorn::mailGetBtnClick(QObject*)
{
    // One thing at a time: a click while a connect or a run waits is ignored.
    if (activity_ != Activity::Idle)
        return;
    if (Pop3Client1.MessageCount() <= 0)
        return;
    const ScopedValue busy(*this, activity_, Activity::Retrieving);

    ErrorCount = 0;
    TRetrievalRunEvents events;
    events.OnMessageStart = [this](int Number, int Failed) {
        messageGetCntLbl->SetCaption(kProgressCaption + QString::number(Number - Failed));
    };
    events.OnFailure = [this](const std::string& Message, int Count) { RecordError(Message, Count); };
    events.OnNotice = [this](const std::string& Message) { AddLine(*Memo1, FromSjis(Message)); };
    const TSettingsFile settings{settingsPath_,
                                 settingsBeside_ ? TSettingsOrigin::BesideProgram : TSettingsOrigin::UserConfig, true};
    const Thostrec& host = HostData->hosts[static_cast<std::size_t>(sessionHost_ + 1)];
    // The box as it is now: a change made after connecting counts. During
    // the run it cannot change, so it never shows what the run does not do.
    Pop3Client1.DeleteOnRead = DeletesOnRead(host);
    messageDelChkBx->setEnabled(false);
    const auto showAgain = qScopeGuard([window = QPointer<THalvorn>(this)] {
        if (window)
            window->ShowChosenAccount();
    });
    const TRetrievalRunResult result = RunRetrieval(Pop3Client1, AccountMailbox(host, *IniData, settings), events);
    if (!result.serverIds.empty())
        sessionRun_ = result;
    if (result.skipped > 0)
        AddLine(*Memo1, QString::number(result.skipped) + u" 件は取得済みのため取得しませんでした"_s);
    if (result.localFailure)
        AddLine(*Memo1, LocalFailureText());
}

void THalvorn::RecordError(const std::string& Message, int Failures)
{
    ErrorCount += Failures;
    messageGetErrCntLbl->SetCaption(kErrorCaption + QString::number(ErrorCount));
    AddLine(*Memo1, FromSjis(Message));
}

void THalvorn::Pop3Client1RetrieveEnd(TComponent*)
{
    const TMailMessage& message = Pop3Client1.MailMessage();
    AddDeliveredLine(*messageGetMemo, SubjectForList(message, IniData->decode, ZtConv1),
                     {sessionMailbox_, message.DeliveredId});
}

void THalvorn::Pop3Client1DecodeStart(std::string&)
{
    // The part keeps the name it came with.
}

void THalvorn::hostInfBtnClick(QObject*)
{
    if (HostInfo == nullptr)
        return;
    setEnabled(false);
    HostInfo->show();
    HostInfo->raise();
    HostInfo->activateWindow();
}

void THalvorn::hostUpdBtnClick(QObject* Sender)
{
    hostInfBtnClick(Sender);
}

int THalvorn::SessionAccount() const
{
    return activity_ != Activity::Idle || Pop3Client1.Connected() ? sessionHost_ : -1;
}

void THalvorn::SelectAccount(int index)
{
    if (index < 0 || index >= hostCmbBx->count())
        return;
    const QSignalBlocker quiet(hostCmbBx);
    hostCmbBx->setCurrentIndex(index);
    hostTyped_ = false;
    hostCmbBxChange(hostCmbBx);
}

void THalvorn::EndSession()
{
    // A wait under way is cancelled (no QUIT is sent, so the server deletes
    // nothing) so that its call returns and the event loop can end.
    if (activity_ != Activity::Idle) {
        Pop3Client1.Abort();
        return;
    }
    if (!Pop3Client1.Connected())
        return;
    // Idle and connected: QUIT, so that the deletions of the runs take effect.
    const ScopedValue busy(*this, activity_, Activity::Disconnecting);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this] { Pop3Client1.Abort(); });
    limit.start(kGoodbyeLimitMs);
    try {
        Pop3Client1.Disconnect();
    } catch (const Exception&) {
        // The window is going away: there is no one left to tell.
    }
}

void THalvorn::closeEvent(QCloseEvent* event)
{
    // Closing ends the program; the goodbye happens behind the user's back.
    hide();
    RunGuarded([this] { EndSession(); });
    event->accept();
}

std::string THalvorn::SettingsPathToEdit() const
{
    return settingsBeside_ ? settingsPath_ : UserSettingsPath();
}

void THalvorn::accountSetBtnClick(QObject*)
{
    if (activity_ != Activity::Idle || Pop3Client1.Connected()) {
        ShowMessage(u"接続中はアカウント設定を開けません。切断してから開いてください。"_s);
        return;
    }
    TAccountDialog dialog(SettingsPathToEdit(), this);
    if (dialog.exec() == QDialog::Accepted)
        ReloadAccounts();
}

TMailboxWindow* THalvorn::OpenMailbox()
{
    return ShowMailbox(true);
}

TMailboxWindow* THalvorn::ShowMailbox(bool BringForward)
{
    const Thostrec* host = ChosenHost();
    if (host == nullptr || host->hostName.empty()) {
        if (mailboxWindow_)
            mailboxWindow_->close();  // its account is gone
        mailboxWindow_ = nullptr;
        return nullptr;
    }
    const std::string root = MailboxOf(*host);
    if (mailboxWindow_ && (mailboxWindow_->Root() != root || mailboxWindow_->AttachDir() != attachDir_)) {
        mailboxWindow_->close();  // deleted later: not to be shown again
        mailboxWindow_ = nullptr;
    }
    if (!mailboxWindow_) {
        // A child window, so that it goes with this one; freed when closed.
        mailboxWindow_ = new TMailboxWindow(root, attachDir_, this);
        mailboxWindow_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        mailboxWindow_->Reload();
    }
    mailboxWindow_->setWindowTitle(u"メールボックス - %1"_s.arg(FromSjis(host->hostName)));
    mailboxWindow_->show();
    if (BringForward) {
        mailboxWindow_->raise();
        mailboxWindow_->activateWindow();
    }
    return mailboxWindow_;
}

void THalvorn::mailboxBtnClick(QObject*)
{
    OpenMailbox();
}

TReaderWindow* THalvorn::OpenListedMessage(const QTextBlock& Line)
{
    const auto row = DeliveredRowAt(Line);
    if (!row)
        return nullptr;
    return OpenStoredMessage(row->maildirRoot, row->id, attachDir_, this);
}

bool THalvorn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == messageGetMemo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        RunGuarded([this, at] { OpenListedMessage(messageGetMemo->cursorForPosition(at).block()); });
        return true;
    }
    if (watched == messageGetMemo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunGuarded([this] { OpenListedMessage(messageGetMemo->textCursor().block()); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void THalvorn::ReloadAccounts()
{
    const Thostrec* before = ChosenHost();
    const std::string chosenName = before != nullptr ? before->hostName : std::string();
    // The table is refilled in place: other windows hold on to it.
    *HostData = Thostdata{};
    *IniData = Tinidata{};
    const std::string path = SettingsPathToEdit();
    settingsPath_ = path;
    settingsMissing_ = !LoadSettings(path);
    {
        const QSignalBlocker quiet(hostCmbBx);
        hostCmbBx->clear();
        int keep = CurrentHost >= 0 && CurrentHost < IniData->hostCount ? CurrentHost : 0;
        for (int n = 1; n <= IniData->hostCount; ++n) {
            const std::string& name = IniData->hostNames[static_cast<std::size_t>(n)];
            hostCmbBx->addItem(FromSjis(name));
            if (!chosenName.empty() && name == chosenName)
                keep = n - 1;  // the same account, wherever it moved
        }
        hostCmbBx->setCurrentIndex(IniData->hostCount > 0 ? keep : -1);
        hostTyped_ = false;
        CurrentHost = IniData->hostCount > 0 ? keep : 0;
    }
    settingsOrigin_ = settingsBeside_ ? TSettingsOrigin::BesideProgram : TSettingsOrigin::UserConfig;
    UseAttachDir(AttachDirectory(IniData->attachDir, settingsOrigin_));
    ShowChosenAccount();
    emit accountsReloaded();
}
