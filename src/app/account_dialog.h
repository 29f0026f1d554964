#pragma once
// アカウント設定: add, edit, remove and order up to five accounts and set the
// [SetInfo] options, test an account's login, and save tovik.ini. Saving
// edits the file in place (only the keys shown here change); a password goes
// to the desktop keyring when one is there and the box says so, else into the
// file. The dialog reads the file itself when it opens, so it always shows
// what is on disk.

#include "accounts/account_setup.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TConnectionTester;
class TOAuth2SignInBox;
struct TConnectionTestResult;

class TAccountDialog final : public QDialog {
    Q_OBJECT
public:
    // settingsPath: the file read and written (it need not exist yet).
    // keyringLimitMs bounds the check made at opening whether a keyring is
    // there.
    explicit TAccountDialog(std::string settingsPath, QWidget* parent = nullptr, int keyringLimitMs = 2000);
    ~TAccountDialog() override;
    TAccountDialog(const TAccountDialog&) = delete;
    TAccountDialog& operator=(const TAccountDialog&) = delete;

    const std::string& SettingsPath() const { return settingsPath_; }
    // Limit of each wait of the connection test (15 s unless changed).
    void SetTestTimeout(int ms) { testTimeoutMs_ = ms; }
    // Validates, stores passwords, writes the file; false (with a warning
    // box) when something is missing or the file cannot be written.
    bool Save();

    void accept() override;
    // While a sign-in waits for the browser, closing ends the sign-in first.
    void reject() override;

private:
    void BuildControls();
    void ConnectHandlers();
    void FillFromFile();
    void ShowAccount(int row);
    void StoreForm();
    void RefreshList();
    void UpdateButtons();
    void AddAccount();
    void RemoveAccount();
    void MoveAccount(int by);
    void StartTest();
    void ShowTestResult(const TConnectionTestResult& result);
    void ShowAuthFields(int authIndex);
    Thostrec FormAccount() const;
    QString Problem() const;

    std::string settingsPath_;
    TAccountSetupFile setup_;
    int row_ = -1;  // the account the form shows
    bool keyringThere_ = false;
    int testTimeoutMs_ = 15000;
    bool filling_ = false;

    QListWidget* accountList;
    QPushButton* addBtn;
    QPushButton* removeBtn;
    QPushButton* upBtn;
    QPushButton* downBtn;
    QLineEdit* nameEdt;
    QLineEdit* serverEdt;
    QSpinBox* portSpin;
    QLineEdit* userEdt;
    QLineEdit* passwdEdt;
    QComboBox* authCmb;
    TOAuth2SignInBox* oauth2Box;
    QComboBox* securityCmb;
    QCheckBox* verifyChk;
    QLineEdit* caFileEdt;
    QCheckBox* deleteChk;
    QLineEdit* maildirEdt;
    QComboBox* retrieveCmb;
    QPushButton* testBtn;
    QLabel* testResultLbl;
    QCheckBox* keyringChk;
    QLabel* passwordNoteLbl;
    QLineEdit* attachDirEdt;
    QSpinBox* checkMinutesSpin;
    QComboBox* decodeCmb;
    QDialogButtonBox* buttons;
    TConnectionTester* tester;
};
