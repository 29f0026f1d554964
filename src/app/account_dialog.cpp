/*
 * Dialog that edits the accounts and shared settings held in one settings file. FillFromFile reads
 * the file into setup_, a working copy. The list selects one account: ShowAccount puts it into the
 * form, and StoreForm copies the form back before any step that reads, reorders or saves setup_.
 * filling_ is set while the code itself changes widgets, so the change handlers ignore those
 * signals. row_ is the index of the shown account, or -1 when none is shown. Save checks the
 * accounts, stores changed passwords in the keyring where it can, and writes the file through
 * TSettingsEditor.
 */
#include "app/account_dialog.h"

#include "accounts/keyring.h"
#include "accounts/settings_location.h"
#include "app/connection_test_worker.h"
#include "app/oauth2_sign_in_box.h"
#include "app/password_notice.h"
#include "platform/exception.h"
#include "platform/qt/gui_text.h"
#include "platform/qt/guarded_slot.h"
#include "platform/qt/message_boxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

using Outcome = TConnectionTestResult::Outcome;

// Each widget gets the given object name and is created with parent as its Qt parent, which
// deletes it.
template <typename Widget>
Widget* Make(QWidget* parent, const char* name)
{
    auto* widget = new Widget(parent);  // owned by parent
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = Make<QPushButton>(parent, name);
    button->setText(text);
    // Without this, a focused list or browse button would become the default and take the Enter
    // key.
    button->setAutoDefault(false);
    return button;
}

// The order of the encryption box.
constexpr TAccountSecurity kSecurities[] = {TAccountSecurity::None, TAccountSecurity::Pop3s,
                                            TAccountSecurity::StartTls};

// A value not in kSecurities maps to 0, the unencrypted entry; the loop bound 3 is the array's
// size.
int SecurityIndex(TAccountSecurity security)
{
    for (int i = 0; i < 3; ++i)
        if (kSecurities[i] == security)
            return i;
    return 0;
}

// The order of the sign-in box, and what each line says.
struct TAuthChoice {
    TAuthMethod method;
    const char16_t* label;
};
constexpr TAuthChoice kAuthChoices[] = {
    {TAuthMethod::User, u"USER/PASS（従来の方式）"},
    {TAuthMethod::Auto, u"自動（サーバーが対応する最も安全な方式）"},
    {TAuthMethod::ScramSha256, u"SCRAM-SHA-256"},
    {TAuthMethod::ScramSha1, u"SCRAM-SHA-1"},
    {TAuthMethod::Plain, u"PLAIN"},
    {TAuthMethod::Apop, u"APOP"},
    {TAuthMethod::OAuth2, u"OAuth2（OAUTHBEARER または XOAUTH2）"},
    {TAuthMethod::OAuthBearer, u"OAuth2: OAUTHBEARER"},
    {TAuthMethod::XOAuth2, u"OAuth2: XOAUTH2"},
};

// -1 for a value the box does not list (the file's text not understood).
int AuthIndex(const std::optional<TAuthMethod>& method)
{
    // An absent method also gives -1, which leaves the combo box with no current item.
    for (int i = 0; i < static_cast<int>(std::size(kAuthChoices)); ++i)
        if (method && kAuthChoices[i].method == *method)
            return i;
    return -1;
}

QString TestOutcomeText(const TConnectionTestResult& result)
{
    switch (result.outcome) {
    case Outcome::Ok:
        return u"接続できました。メッセージは %1 通です。"_s.arg(result.messageCount);
    case Outcome::WrongPassword:
        return u"ログインできません。ユーザーIDまたはパスワードが違います。"_s;
    case Outcome::Refused:
        return u"サーバーに接続できません。サーバー名とポートを確認してください。"_s;
    case Outcome::Certificate:
        return u"サーバーの証明書を確認できません。CAファイルか「証明書を検証する」を見直してください。"_s;
    case Outcome::Tls:
        return u"暗号化を始められません。暗号化の種類とポートを確認してください。"_s;
    case Outcome::TimedOut:
        return u"サーバーが時間内に応答しませんでした。"_s;
    case Outcome::NoPassword:
        // This text and the sign-in text below are built from the result's own detail, so
        // ShowTestResult does not append the detail again for them.
        return PasswordProblemText(EPasswordError(*result.passwordProblem, result.detail));
    case Outcome::NoSignInMethod:
        return SignInProblemText(*result.signInProblem);
    case Outcome::Stopped:
        return u"接続テストを中止しました。"_s;
    case Outcome::Other:
        break;
    }
    // Outcome::Other, and any value the switch does not list, gets the generic failure text.
    return u"接続テストに失敗しました。"_s;
}

bool ValidSectionName(const QString& name)
{
    // The name becomes a section heading, so it must be nonblank and without surrounding
    // whitespace, and must not contain '[', ']', '=' or ';'.
    return !name.trimmed().isEmpty() && name == name.trimmed() && !name.contains(u'[') && !name.contains(u']') &&
           !name.contains(u'=') && !name.contains(u';');
}

}  // namespace

TAccountDialog::TAccountDialog(std::string settingsPath, QWidget* parent, int keyringLimitMs)
    : QDialog(parent), settingsPath_(std::move(settingsPath)), tester(new TConnectionTester(this))
{
    setObjectName(u"AccountDialog"_s);
    setWindowTitle(u"アカウント設定"_s);
    // Only whether a Secret Service answers: a locked keyring is still one
    // to store into (the desktop asks to unlock it).
    const TKeyringStatus probe = KeyringLookup("", "", keyringLimitMs).status;
    // This must be set before BuildControls, which uses it to check and enable keyringChk.
    keyringThere_ = probe != TKeyringStatus::Unavailable && probe != TKeyringStatus::TimedOut;
    BuildControls();
    ConnectHandlers();
    FillFromFile();
}

TAccountDialog::~TAccountDialog() = default;

void TAccountDialog::BuildControls()
{
    accountList = Make<QListWidget>(this, "accountList");
    addBtn = MakeButton(this, "addBtn", u"追加"_s);
    removeBtn = MakeButton(this, "removeBtn", u"削除"_s);
    upBtn = MakeButton(this, "upBtn", u"上へ"_s);
    downBtn = MakeButton(this, "downBtn", u"下へ"_s);

    nameEdt = Make<QLineEdit>(this, "nameEdt");
    serverEdt = Make<QLineEdit>(this, "serverEdt");
    portSpin = Make<QSpinBox>(this, "portSpin");
    portSpin->setRange(1, 65535);
    userEdt = Make<QLineEdit>(this, "userEdt");
    passwdEdt = Make<QLineEdit>(this, "passwdEdt");
    passwdEdt->setEchoMode(QLineEdit::Password);
    authCmb = Make<QComboBox>(this, "authCmb");
    for (const TAuthChoice& choice : kAuthChoices)
        authCmb->addItem(QString::fromUtf16(choice.label));
    oauth2Box = new TOAuth2SignInBox(
        [this] {
            StoreForm();
            // The sign-in box gets the form as it stands, so StoreForm runs first; with no account
            // shown it gets an empty record.
            return row_ >= 0 ? FormAccount() : Thostrec{};
        },
        this);  // owned by this
    securityCmb = Make<QComboBox>(this, "securityCmb");
    securityCmb->addItems({u"なし"_s, u"POP3S (SSL/TLS)"_s, u"STARTTLS"_s});
    verifyChk = Make<QCheckBox>(this, "verifyChk");
    verifyChk->setText(u"証明書を検証する"_s);
    caFileEdt = Make<QLineEdit>(this, "caFileEdt");
    caFileEdt->setPlaceholderText(u"（システムの証明書）"_s);
    auto* caFileBtn = MakeButton(this, "caFileBtn", u"参照…"_s);
    deleteChk = Make<QCheckBox>(this, "deleteChk");
    deleteChk->setText(u"受信したメールをサーバーから削除する"_s);
    maildirEdt = Make<QLineEdit>(this, "maildirEdt");
    maildirEdt->setPlaceholderText(u"（既定の場所）"_s);
    auto* maildirBtn = MakeButton(this, "maildirBtn", u"参照…"_s);
    retrieveCmb = Make<QComboBox>(this, "retrieveCmb");
    retrieveCmb->addItems({u"すべて"_s, u"新着のみ"_s});
    testBtn = MakeButton(this, "testBtn", u"接続テスト"_s);
    testResultLbl = Make<QLabel>(this, "testResultLbl");
    testResultLbl->setWordWrap(true);
    // Room for a result that names the server's sign-in methods.
    testResultLbl->setMinimumHeight(testResultLbl->fontMetrics().lineSpacing() * 3);
    testResultLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keyringChk = Make<QCheckBox>(this, "keyringChk");
    keyringChk->setText(u"パスワードをキーリングに保存する"_s);
    keyringChk->setChecked(keyringThere_);
    keyringChk->setEnabled(keyringThere_);
    passwordNoteLbl = Make<QLabel>(this, "passwordNoteLbl");
    passwordNoteLbl->setWordWrap(true);

    attachDirEdt = Make<QLineEdit>(this, "attachDirEdt");
    attachDirEdt->setPlaceholderText(u"（ダウンロード/tovik）"_s);
    auto* attachDirBtn = MakeButton(this, "attachDirBtn", u"参照…"_s);
    checkMinutesSpin = Make<QSpinBox>(this, "checkMinutesSpin");
    checkMinutesSpin->setRange(0, 1440);
    checkMinutesSpin->setSuffix(u" 分"_s);
    checkMinutesSpin->setSpecialValueText(u"確認しない"_s);
    decodeCmb = Make<QComboBox>(this, "decodeCmb");
    decodeCmb->addItems({u"すべての文字コード (all)"_s, u"ISO-2022-JP のみ (jis)"_s});

    buttons = Make<QDialogButtonBox>(this, "buttons");
    buttons->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Save)->setText(u"保存"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"キャンセル"_s);

    auto* listButtons = new QHBoxLayout;
    for (QPushButton* button : {addBtn, removeBtn, upBtn, downBtn})
        listButtons->addWidget(button);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(accountList);
    listColumn->addLayout(listButtons);

    auto* accountBox = new QGroupBox(u"アカウント"_s, this);
    auto* form = new QFormLayout(accountBox);
    form->addRow(u"名前"_s, nameEdt);
    form->addRow(u"POP サーバー"_s, serverEdt);
    form->addRow(u"ポート"_s, portSpin);
    form->addRow(u"ユーザー ID"_s, userEdt);
    form->addRow(u"認証方式"_s, authCmb);
    form->addRow(u"パスワード"_s, passwdEdt);
    form->addRow(QString(), keyringChk);
    form->addRow(QString(), passwordNoteLbl);
    form->addRow(u"暗号化"_s, securityCmb);
    form->addRow(QString(), verifyChk);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFileEdt);
    caRow->addWidget(caFileBtn);
    form->addRow(u"CA ファイル"_s, caRow);
    form->addRow(QString(), deleteChk);
    auto* maildirRow = new QHBoxLayout;
    maildirRow->addWidget(maildirEdt);
    maildirRow->addWidget(maildirBtn);
    form->addRow(u"メールボックス"_s, maildirRow);
    form->addRow(u"取得するメール"_s, retrieveCmb);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testBtn);
    testRow->addWidget(testResultLbl, 1);
    form->addRow(testRow);

    auto* accountColumn = new QVBoxLayout;
    accountColumn->addWidget(accountBox);
    accountColumn->addWidget(oauth2Box);
    auto* top = new QHBoxLayout;
    top->addLayout(listColumn, 2);
    top->addLayout(accountColumn, 5);

    auto* commonBox = new QGroupBox(u"共通設定"_s, this);
    auto* common = new QFormLayout(commonBox);
    auto* attachRow = new QHBoxLayout;
    attachRow->addWidget(attachDirEdt);
    attachRow->addWidget(attachDirBtn);
    common->addRow(u"添付ファイルの保存先"_s, attachRow);
    common->addRow(u"新着メールの確認間隔"_s, checkMinutesSpin);
    common->addRow(u"件名のデコード"_s, decodeCmb);

    auto* fileLbl = Make<QLabel>(this, "fileLbl");
    fileLbl->setText(u"設定ファイル: "_s + QString::fromStdString(settingsPath_));
    fileLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(commonBox);
    page->addWidget(fileLbl);
    page->addWidget(buttons);

    // Each browse button fills its field only when a choice was made; cancelling the file dialog
    // leaves the text as it was.
    connect(caFileBtn, &QPushButton::clicked, this, Guarded([this] {
                const QString file = QFileDialog::getOpenFileName(this, u"CA ファイル"_s, caFileEdt->text(),
                                                                  u"PEM (*.pem *.crt);;*"_s);
                if (!file.isEmpty())
                    caFileEdt->setText(file);
            }));
    connect(attachDirBtn, &QPushButton::clicked, this, Guarded([this] {
                const QString dir = QFileDialog::getExistingDirectory(this, u"添付ファイルの保存先"_s,
                                                                      attachDirEdt->text());
                if (!dir.isEmpty())
                    attachDirEdt->setText(dir);
            }));
    connect(maildirBtn, &QPushButton::clicked, this, Guarded([this] {
                const QString dir = QFileDialog::getExistingDirectory(this, u"メールボックス"_s, maildirEdt->text());
                if (!dir.isEmpty())
                    maildirEdt->setText(dir);
            }));
    resize(720, 620);
}

void TAccountDialog::ConnectHandlers()
{
    // While filling_ is set, row changes that RefreshList or ShowAccount cause are ignored, so
    // StoreForm never copies a half-filled form. A row change from the user saves the old row
    // before showing the new one.
    connect(accountList, &QListWidget::currentRowChanged, this, [this](int row) {
        RunGuarded([this, row] {
            if (filling_)
                return;
            StoreForm();
            ShowAccount(row);
        });
    });
    connect(addBtn, &QPushButton::clicked, this, Guarded([this] { AddAccount(); }));
    connect(removeBtn, &QPushButton::clicked, this, Guarded([this] { RemoveAccount(); }));
    connect(upBtn, &QPushButton::clicked, this, Guarded([this] { MoveAccount(-1); }));
    connect(downBtn, &QPushButton::clicked, this, Guarded([this] { MoveAccount(1); }));
    connect(testBtn, &QPushButton::clicked, this, Guarded([this] { StartTest(); }));
    connect(tester, &TConnectionTester::finished, this,
            [this](const TConnectionTestResult& result) { RunGuarded([this, &result] { ShowTestResult(result); }); });
    // The name shows in the list as it is typed.
    connect(nameEdt, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (QListWidgetItem* item = accountList->currentItem())
            item->setText(text);
    });
    // The port follows the kind of connection while it is a standard one.
    connect(securityCmb, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0)
            return;
        const int port = portSpin->value();
        // Only 110 and 995 count as standard; any other port is kept when the kind changes, while
        // a standard one is replaced by StandardPort for the new kind.
        if (port == 110 || port == 995)
            portSpin->setValue(StandardPort(kSecurities[index]));
        // Index 0 is the unencrypted entry, for which verification and the CA file do not apply.
        verifyChk->setEnabled(index != 0);
        caFileEdt->setEnabled(index != 0);
    });
    // An access token takes the password's place.
    connect(authCmb, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && row_ >= 0)
            ShowAuthFields(index);
    });
    connect(passwdEdt, &QLineEdit::textEdited, this, [this] {
        // Only a password typed here is marked as changed; StoreForm and Save ignore the field for
        // accounts that are not marked.
        if (row_ >= 0)
            setup_.accounts[static_cast<std::size_t>(row_)].passwordChanged = true;
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TAccountDialog::FillFromFile()
{
    // TSettingsEditor::Load throws EFileError when the file exists but cannot be read; a missing
    // file gives an empty setup.
    setup_ = ReadAccountSetup(TSettingsEditor::Load(settingsPath_));
    attachDirEdt->setText(FromSjis(setup_.attachDir));
    checkMinutesSpin->setValue(setup_.checkMinutes);
    decodeCmb->setCurrentIndex(setup_.decode == TDecodeMode::Jis ? 1 : 0);
    RefreshList();
    ShowAccount(setup_.accounts.empty() ? -1 : 0);
}

void TAccountDialog::RefreshList()
{
    filling_ = true;
    accountList->clear();
    for (const TAccountSetup& account : setup_.accounts)
        accountList->addItem(FromSjis(account.name));
    filling_ = false;
}

void TAccountDialog::ShowAccount(int row)
{
    filling_ = true;
    // A row outside the list becomes -1; for example, ShowAccount(-1) or an empty list shows a
    // blank, disabled form.
    row_ = row >= 0 && row < static_cast<int>(setup_.accounts.size()) ? row : -1;
    accountList->setCurrentRow(row_);
    const TAccountSetup blank;
    const TAccountSetup& a = row_ >= 0 ? setup_.accounts[static_cast<std::size_t>(row_)] : blank;
    nameEdt->setText(FromSjis(a.name));
    serverEdt->setText(FromSjis(a.server));
    portSpin->setValue(a.port);
    userEdt->setText(FromSjis(a.user));
    // A saved password is never shown. The placeholder tells where it lives instead: in the file,
    // from password_command, or in the keyring for an account that was already saved. A new
    // account that was never saved shows no placeholder.
    passwdEdt->setText(a.passwordChanged ? FromSjis(a.password) : QString());
    passwdEdt->setPlaceholderText(a.passwordChanged                 ? QString()
                                  : a.passwordInFile               ? u"（設定ファイルに保存済み）"_s
                                  : !a.passwordCommand.empty()     ? u"（password_command）"_s
                                  : a.originalName.empty()         ? QString()
                                                                   : u"（キーリング）"_s);
    authCmb->setCurrentIndex(AuthIndex(a.auth));
    securityCmb->setCurrentIndex(SecurityIndex(a.security));
    verifyChk->setChecked(a.verify);
    caFileEdt->setText(FromSjis(a.caFile));
    verifyChk->setEnabled(a.security != TAccountSecurity::None);
    caFileEdt->setEnabled(a.security != TAccountSecurity::None);
    deleteChk->setChecked(a.deleteAfter);
    maildirEdt->setText(FromSjis(a.maildir));
    retrieveCmb->setCurrentIndex(a.retrieveNew ? 1 : 0);
    testResultLbl->clear();
    // With no account shown, every field is disabled. verifyChk and caFileEdt are set above, from
    // the security value of the shown account.
    for (QWidget* field : std::initializer_list<QWidget*>{nameEdt, serverEdt, portSpin, userEdt, passwdEdt,
                                                          authCmb, securityCmb, deleteChk, maildirEdt, retrieveCmb,
                                                          testBtn})
        field->setEnabled(row_ >= 0);
    oauth2Box->Show(a.oauth2);
    ShowAuthFields(row_ >= 0 ? AuthIndex(a.auth) : -1);
    passwordNoteLbl->setText(keyringThere_ ? QString()
                                           : u"キーリングが使えないため、パスワードは設定ファイルに平文で保存されます。"_s);
    filling_ = false;
    UpdateButtons();
}

void TAccountDialog::StoreForm()
{
    // The check also covers a row_ left from a list that has since shrunk.
    if (row_ < 0 || row_ >= static_cast<int>(setup_.accounts.size()))
        return;
    TAccountSetup& a = setup_.accounts[static_cast<std::size_t>(row_)];
    a.name = ToSjis(nameEdt->text().trimmed());
    a.server = ToSjis(serverEdt->text().trimmed());
    a.port = portSpin->value();
    a.user = ToSjis(userEdt->text().trimmed());
    if (a.passwordChanged)
        a.password = ToSjis(passwdEdt->text());
    // An auth of -1, which the list does not understand, leaves the file's value unchanged rather
    // than replacing it.
    if (authCmb->currentIndex() >= 0)
        a.auth = kAuthChoices[authCmb->currentIndex()].method;
    // With no current item the index is -1, and std::max turns it into 0, the unencrypted entry.
    a.security = kSecurities[std::max(securityCmb->currentIndex(), 0)];
    a.verify = verifyChk->isChecked();
    a.caFile = ToSjis(caFileEdt->text().trimmed());
    a.deleteAfter = deleteChk->isChecked();
    a.maildir = ToSjis(maildirEdt->text().trimmed());
    a.retrieveNew = retrieveCmb->currentIndex() == 1;
    a.oauth2 = oauth2Box->Settings(a.oauth2);
}

void TAccountDialog::ShowAuthFields(int authIndex)
{
    // A method that uses an access token shows the OAuth2 box and disables the password field;
    // index -1 counts as a password method.
    const bool token = authIndex >= 0 && UsesAccessToken(kAuthChoices[authIndex].method);
    passwdEdt->setEnabled(row_ >= 0 && !token);
    oauth2Box->setVisible(token);
}

void TAccountDialog::UpdateButtons()
{
    const int count = static_cast<int>(setup_.accounts.size());
    addBtn->setEnabled(count < kMaxAccounts);
    removeBtn->setEnabled(row_ >= 0);
    upBtn->setEnabled(row_ > 0);
    downBtn->setEnabled(row_ >= 0 && row_ < count - 1);
}

void TAccountDialog::AddAccount()
{
    if (static_cast<int>(setup_.accounts.size()) >= kMaxAccounts)
        return;
    StoreForm();
    TAccountSetup account;
    // A name no other account has.
    std::set<std::string> names;
    for (const TAccountSetup& a : setup_.accounts)
        names.insert(a.name);
    // The loop runs at least once because the name starts empty. It tries numbers from the count
    // plus one upward, so with 2 accounts it tries 3, then 4 if that name is taken.
    for (int n = static_cast<int>(setup_.accounts.size()) + 1; account.name.empty() || names.contains(account.name); ++n)
        account.name = ToSjis(u"アカウント%1"_s.arg(n));
    // New accounts keep mail on the server and take only what is new.
    account.deleteAfter = false;
    account.retrieveNew = true;
    account.verify = true;
    setup_.accounts.push_back(account);
    RefreshList();
    ShowAccount(static_cast<int>(setup_.accounts.size()) - 1);
    nameEdt->setFocus();
    nameEdt->selectAll();
}

void TAccountDialog::RemoveAccount()
{
    if (row_ < 0)
        return;
    setup_.accounts.erase(setup_.accounts.begin() + row_);
    // The row after the removed one moves into its place; removing the last of 3 rows (index 2)
    // shows index 1, and removing the only row gives -1.
    const int next = std::min(row_, static_cast<int>(setup_.accounts.size()) - 1);
    // row_ is cleared so that a StoreForm before ShowAccount cannot copy the form, which still
    // shows the old account, into whatever account now sits at that index.
    row_ = -1;
    RefreshList();
    ShowAccount(next);
}

void TAccountDialog::MoveAccount(int by)
{
    const int to = row_ + by;
    if (row_ < 0 || to < 0 || to >= static_cast<int>(setup_.accounts.size()))
        return;
    // The form is stored before the swap, so the moved account takes its edits along;
    // ShowAccount(to) then follows it to its new row.
    StoreForm();
    std::swap(setup_.accounts[static_cast<std::size_t>(row_)], setup_.accounts[static_cast<std::size_t>(to)]);
    row_ = -1;
    RefreshList();
    ShowAccount(to);
}

Thostrec TAccountDialog::FormAccount() const
{
    // row_ must be a valid index here; both callers check row_ >= 0 first.
    const TAccountSetup& a = setup_.accounts[static_cast<std::size_t>(row_)];
    Thostrec host;
    host.hostName = a.name;
    host.popServer = a.server;
    host.userId = a.user;
    host.port = a.port;
    host.security = a.security;
    host.verify = a.verify;
    host.caFile = a.caFile;
    // A password typed here is the one to test; else what the file, its
    // command or the keyring would give at connecting.
    host.passwordInFile = a.passwordChanged || a.passwordInFile;
    host.password = a.password;
    host.passwordCommand = a.passwordCommand;
    host.auth = a.auth;
    host.oauth2TokenCommand = a.oauth2TokenCommand;
    host.oauth2 = a.oauth2;
    return host;
}

void TAccountDialog::StartTest()
{
    // Clicks while a test runs are ignored; the button stays disabled until ShowTestResult enables
    // it again.
    if (row_ < 0 || tester->Busy())
        return;
    StoreForm();
    testBtn->setEnabled(false);
    testResultLbl->setText(u"接続しています…"_s);
    tester->Start(FormAccount(), testTimeoutMs_);
}

void TAccountDialog::ShowTestResult(const TConnectionTestResult& result)
{
    // The button comes back only if an account is shown, since the shown row may have changed
    // during the test.
    testBtn->setEnabled(row_ >= 0);
    QString text = TestOutcomeText(result);
    // The server's detail is added for failures only, and not for the two outcomes whose text
    // already comes from it.
    if (result.outcome != Outcome::Ok && result.outcome != Outcome::NoPassword &&
        result.outcome != Outcome::NoSignInMethod && !result.detail.empty())
        text += u"\n("_s + FromSjis(result.detail) + u")"_s;
    testResultLbl->setText(text);
}

QString TAccountDialog::Problem() const
{
    std::set<QString> names;
    for (const TAccountSetup& a : setup_.accounts) {
        const QString name = FromSjis(a.name);
        if (!ValidSectionName(name))
            return u"アカウント名「%1」は使えません（空、前後の空白、[ ] = ; は使えません）。"_s.arg(name);
        // Names that differ only in letter case count as duplicates, so "Home" and "home" are
        // rejected.
        if (!names.insert(name.toLower()).second)
            return u"アカウント名「%1」が重複しています。"_s.arg(name);
        if (a.server.empty())
            return u"アカウント「%1」の POP サーバーを入力してください。"_s.arg(name);
        if (a.user.empty())
            return u"アカウント「%1」のユーザー ID を入力してください。"_s.arg(name);
    }
    return {};
}

bool TAccountDialog::Save()
{
    StoreForm();
    if (const QString problem = Problem(); !problem.isEmpty()) {
        ShowWarning(problem);
        return false;
    }
    // Changes go into a copy, and setup_ is replaced only after the file is written, so a failed
    // save leaves the working state as it was.
    TAccountSetupFile setup = setup_;
    setup.attachDir = ToSjis(attachDirEdt->text().trimmed());
    setup.checkMinutes = checkMinutesSpin->value();
    setup.decode = decodeCmb->currentIndex() == 1 ? TDecodeMode::Jis : TDecodeMode::All;

    QStringList notStored;
    for (TAccountSetup& a : setup.accounts) {
        if (!a.passwordChanged)
            continue;
        // A changed password counts as not in the keyring unless storing succeeds. This is also
        // the case when the box is unchecked, no keyring answered, or the password is empty.
        a.passwordInKeyring = false;
        if (keyringChk->isChecked() && keyringThere_ && !a.password.empty()) {
            // Keyring storage happens before the file is written, so a later failure to write the
            // file leaves those passwords already stored.
            const TKeyringResult stored = KeyringStore(a.server, a.user, a.password);
            a.passwordInKeyring = stored.status == TKeyringStatus::Ok;
            if (!a.passwordInKeyring)
                notStored << FromSjis(a.name);
        }
    }
    try {
        const std::filesystem::path dir = std::filesystem::path(settingsPath_).parent_path();
        if (!dir.empty() && !std::filesystem::exists(dir)) {
            std::filesystem::create_directories(dir);
            // A directory created here is limited to its owner, since the file may hold passwords.
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        }
        // The file is read again at save time, not taken from when the dialog opened, so the
        // editor starts from the file's current lines.
        TSettingsEditor file = TSettingsEditor::Load(settingsPath_);
        WriteAccountSetup(file, setup);
        file.Save(settingsPath_);
    } catch (const std::exception& e) {
        ShowWarning(u"設定ファイルを保存できませんでした。\n"_s + QString::fromUtf8(e.what()));
        return false;
    }
    // This warning comes only after a successful write; the message tells the user those passwords
    // went into the settings file.
    if (!notStored.isEmpty())
        ShowWarning(u"キーリングに保存できなかったため、次のアカウントのパスワードは設定ファイルに保存しました: "_s +
                    notStored.join(u"、"_s));
    for (TAccountSetup& a : setup.accounts) {
        a.originalName = a.name;
        // After a save, a changed password counts as in the file exactly when the keyring did not
        // take it, and nothing counts as changed any more.
        a.passwordInFile = a.passwordChanged ? !a.passwordInKeyring : a.passwordInFile;
        a.passwordChanged = false;
    }
    setup_ = setup;
    return true;
}

void TAccountDialog::reject()
{
    // During an OAuth2 sign-in, Cancel or Escape stops only the sign-in and leaves the dialog
    // open.
    if (oauth2Box->SigningIn()) {
        oauth2Box->CancelSignIn();
        return;
    }
    QDialog::reject();
}

void TAccountDialog::accept()
{
    // Save is ignored while a sign-in is running, so settings are not written before it finishes.
    if (oauth2Box->SigningIn())
        return;
    bool saved = false;
    // saved becomes true only when Save returns true; a refused or failed save leaves the dialog
    // open with its edits.
    RunGuarded([this, &saved] { saved = Save(); });
    if (saved)
        QDialog::accept();
}
