#pragma once
// The main window: account choice, connect/disconnect with the blinking
// status panel, the retrieval run and its counters and lists.

#include "accounts/mailbox_lock.h"
#include "accounts/retrieval_run.h"
#include "accounts/settings_location.h"
#include "jconv/zt_conv.h"
#include "pop3/pop3_client.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

struct Thostrec;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTextBlock;
class QTimer;
class TLabel;
class TMailboxWindow;
class TPanel;
class TReaderWindow;

class THalvorn final : public QWidget {
    Q_OBJECT
public:
    // iniPath: the settings file to read instead of tovik.ini beside the
    // program (for tests); the user's own tovik.ini is still the fallback. The creation handler runs in here; its errors go
    // to the error display and the window is created all the same.
    explicit THalvorn(std::optional<std::string> iniPath = std::nullopt);
    ~THalvorn() override;
    THalvorn(const THalvorn&) = delete;
    THalvorn& operator=(const THalvorn&) = delete;

    // --- controls and components, in the form's order ---------------------
    TLabel* const Label1;
    QPlainTextEdit* const messageGetMemo;
    QPushButton* const conctDisconctBtn;
    QPushButton* const mailGetBtn;
    QCheckBox* const messageDelChkBx;
    TPop3Client Pop3Client1;
    TLabel* const totalCntLbl;
    TLabel* const messageGetCntLbl;
    TZtConv ZtConv1;
    TPanel* const cnctStatusPanel;
    QComboBox* const hostCmbBx;
    QPushButton* const hostInfBtn;
    QPushButton* const hostUpdBtn;
    TLabel* const messageGetErrCntLbl;
    QPlainTextEdit* const Memo1;
    QTimer* const Timer1;
    // Ours: opens アカウント設定 (where the hidden ホスト更新 would be).
    QPushButton* const accountSetBtn;
    // Ours: opens the chosen account's mailbox (メールボックス).
    QPushButton* const mailboxBtn;

    // --- handlers -----------------------------------------------------------
    void conctDisconctBtnClick(QObject* Sender);
    void Pop3Client1Connect(TComponent* Sender);
    void mailGetBtnClick(QObject* Sender);
    void Pop3Client1RetrieveEnd(TComponent* Sender);
    void Pop3Client1DecodeStart(std::string& FileName);
    void Pop3Client1Disconnect(TComponent* Sender);
    void hostInfBtnClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    void hostUpdBtnClick(QObject* Sender);
    void hostCmbBxChange(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void messageDelChkBxClick(QObject* Sender);

    // --- the account dialog ------------------------------------------------------
    // Opens アカウント設定 on the settings file in use (or the user's one when
    // there is none, or it is not beside the program); after a save the
    // accounts are read again. Refused while connected or busy.
    void accountSetBtnClick(QObject* Sender);
    // Where the dialog saves: the file in use when it lies beside the
    // program, else ~/.config/tovik/tovik.ini.
    std::string SettingsPathToEdit() const;
    // True when no settings file was found at start.
    bool SettingsMissing() const { return settingsMissing_; }
    // Reads the settings file again into the account table and the list;
    // the account chosen before stays chosen when it is still there. Then
    // accountsReloaded is emitted.
    void ReloadAccounts();

    // --- reading the mail ------------------------------------------------------
    // Opens (or brings forward, read again) the mailbox window of the chosen
    // account; nullptr when no account is chosen.
    TMailboxWindow* OpenMailbox();
    void mailboxBtnClick(QObject* Sender);
    // Double-click or Enter on a line of the subject list: opens the line's
    // delivered message in a reader and marks it read; nullptr (and nothing
    // happens) for a line whose message was not delivered or is gone.
    TReaderWindow* OpenListedMessage(const QTextBlock& Line);

    // --- for the background new-mail check -----------------------------------
    // Zero-based index of the account the window is connected to or busy
    // with; -1 when it is idle and closed.
    int SessionAccount() const;
    // Shows account index (zero-based) as the chosen one, as a pick would.
    void SelectAccount(int index);

    // Ends the connection as the program goes away: while connected and idle
    // it sends QUIT, waiting at most 5 s, so that the server carries out the
    // deletions; during a connect or a run it aborts without QUIT. The main
    // window's closing calls it, so does hiding it to the tray, and main() once
    // the event loop has ended; anything else that ends the program may call it
    // before it asks the application to quit (once quitting, every wait gives up
    // at once).
    void EndSession();

signals:
    // The accounts and options were read again (the table and IniData hold
    // the new ones).
    void accountsReloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the window has started on Pop3Client1 and is waiting for. Clicks
    // that arrive meanwhile (the socket keeps the event loop running) are
    // judged by it.
    enum class Activity { Idle, Connecting, Disconnecting, Retrieving };

    int ErrorCount = 0;
    Activity activity_ = Activity::Idle;
    // The user has typed into the combo box since the last pick: no entry
    // is selected.
    bool hostTyped_ = false;
    int sessionHost_ = -1;  // the account of the last connect
    std::optional<std::string> iniPath_;
    std::string settingsPath_;  // the file read, or the one to make
    bool settingsBeside_ = false;       // ... and it lies beside the program
    bool settingsMissing_ = false;      // no file was found at start
    bool deleteChoiceUnsaved_ = false;  // the delete box could not be remembered once
    TSettingsOrigin settingsOrigin_ = TSettingsOrigin::BesideProgram;
    std::string attachDir_;      // the attachment folder in use (UTF-8)
    std::string sessionMailbox_;  // the Maildir of the account of the last connect
    // Held from a connect to its disconnect, so that no other run retrieves
    // or deletes in that Maildir meanwhile.
    std::optional<TMailboxLock> mailboxLock_;
    // The session's ids by message number, as its last run saw them: QUIT
    // takes the ids of the messages it deleted out of the mailbox's record.
    TRetrievalRunResult sessionRun_;
    QPointer<TMailboxWindow> mailboxWindow_;

    // The record of the chosen account, or nullptr when none is chosen.
    Thostrec* ChosenHost() const;
    // The mailbox folder (UTF-8) of an account of the settings in use.
    std::string MailboxOf(const Thostrec& Host) const;
    // Takes the lock of sessionMailbox_ for a connect; false (the user told)
    // when another session keeps it.
    bool LockSessionMailbox();
    void UseAttachDir(std::string Dir);
    // The one place where what the window shows of the chosen account
    // follows it: the delete box (disabled when no account is chosen) and an
    // open mailbox window. Runs after every change of account and every
    // reading of the settings.
    void ShowChosenAccount();
    // Points the mailbox window at the chosen account (opened when there is
    // none); brought forward only when asked.
    TMailboxWindow* ShowMailbox(bool BringForward);

    // Failures: how many retrievals the message stands for.
    void RecordError(const std::string& Message, int Failures = 1);
    int SelectedHostIndex() const;
    void PlaceControls();
    void ConnectHandlers();
};

// The main window's caption: the program's name, as its menu entry and its
// message boxes show it.
QString MainWindowCaption();

// The main window, and the zero-based index of the chosen account (the
// record HostData->hosts[CurrentHost + 1]; -1 when none is selected).
extern THalvorn* Halvorn;
extern int CurrentHost;
