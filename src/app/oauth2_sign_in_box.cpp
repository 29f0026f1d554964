/*
 * Edits an account's OAuth2 settings and runs the sign-in from the account dialog. Show fills the
 * fields from saved settings, and Settings reads them back over a base. ShowPresets sets the
 * placeholders and enables the fields whenever the provider or the sign-in state changes. SignIn
 * blocks inside ::SignIn while the wait pump keeps the window live, so the same button, now 中止,
 * calls CancelSignIn, which wakes the pump.
 */
#include "app/oauth2_sign_in_box.h"

#include "accounts/oauth2_error.h"
#include "accounts/oauth2_sign_in.h"
#include "app/password_notice.h"
#include "platform/qt/gui_text.h"
#include "platform/qt/guarded_slot.h"
#include "platform/qt/qt_wait_pump.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// The order of the provider box.
constexpr TOAuth2Provider kProviders[] = {TOAuth2Provider::None, TOAuth2Provider::Google,
                                          TOAuth2Provider::Microsoft, TOAuth2Provider::Other};

// The widget is deleted with parent.
template <typename Widget>
Widget* Make(QWidget* parent, const char* name)
{
    auto* widget = new Widget(parent);  // owned by parent
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

// timeoutMs_ starts at kSignInLimitMs until SetSignInTimeout changes it; one pump, made here,
// serves every sign-in.
TOAuth2SignInBox::TOAuth2SignInBox(std::function<Thostrec()> account, QWidget* parent)
    : QGroupBox(u"OAuth2"_s, parent), account_(std::move(account)), pump_(std::make_unique<QtWaitPump>()),
      timeoutMs_(kSignInLimitMs)
{
    setObjectName(u"oauth2Box"_s);
    providerCmb = Make<QComboBox>(this, "providerCmb");
    // Items in the order of kProviders, so a combo index is an index into it.
    providerCmb->addItems({u"（なし）"_s, u"Google"_s, u"Microsoft"_s, u"その他"_s});
    clientIdEdt = Make<QLineEdit>(this, "clientIdEdt");
    clientSecretEdt = Make<QLineEdit>(this, "clientSecretEdt");
    // The secret is masked; the other fields show as typed.
    clientSecretEdt->setEchoMode(QLineEdit::Password);
    clientSecretEdt->setPlaceholderText(u"（発行された場合のみ）"_s);
    authUrlEdt = Make<QLineEdit>(this, "authUrlEdt");
    tokenUrlEdt = Make<QLineEdit>(this, "tokenUrlEdt");
    scopeEdt = Make<QLineEdit>(this, "scopeEdt");
    signInBtn = Make<QPushButton>(this, "signInBtn");
    signInBtn->setText(u"サインイン"_s);
    // Not auto-default, so Enter in the dialog does not start a sign-in.
    signInBtn->setAutoDefault(false);
    signInResultLbl = Make<QLabel>(this, "signInResultLbl");
    signInResultLbl->setWordWrap(true);
    // Selectable, so an address shown by showUrl can be copied.
    signInResultLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout(this);
    form->addRow(u"プロバイダー"_s, providerCmb);
    form->addRow(u"クライアント ID"_s, clientIdEdt);
    form->addRow(u"クライアント シークレット"_s, clientSecretEdt);
    form->addRow(u"認可 URL"_s, authUrlEdt);
    form->addRow(u"トークン URL"_s, tokenUrlEdt);
    form->addRow(u"スコープ"_s, scopeEdt);
    auto* signInRow = new QHBoxLayout;
    signInRow->addWidget(signInBtn);
    signInRow->addWidget(signInResultLbl, 1);
    form->addRow(signInRow);

    connect(providerCmb, &QComboBox::currentIndexChanged, this, [this] { ShowPresets(); });
    // One button with two uses: while SignIn still waits, a click arrives through the pump's event
    // loop and cancels.
    connect(signInBtn, &QPushButton::clicked, this, Guarded([this] {
                if (signingIn_)
                    CancelSignIn();
                else
                    SignIn();
            }));
}

TOAuth2SignInBox::~TOAuth2SignInBox() = default;

void TOAuth2SignInBox::Show(const TOAuth2Settings& settings)
{
    // A provider the box does not list is kept as written until one is chosen.
    unknownProvider_ = settings.provider == TOAuth2Provider::Unknown ? TOAuth2Provider::Unknown : TOAuth2Provider::None;
    providerText_ = settings.providerText;
    // Example: Microsoft gives 2; Unknown is not in kProviders and gives -1, an empty combo.
    int index = -1;
    for (int i = 0; i < static_cast<int>(std::size(kProviders)); ++i)
        if (kProviders[i] == settings.provider)
            index = i;
    // Emits currentIndexChanged only when the index changes, so ShowPresets is called again below.
    providerCmb->setCurrentIndex(index);
    clientIdEdt->setText(FromSjis(settings.clientId));
    clientSecretEdt->setText(FromSjis(settings.clientSecret));
    authUrlEdt->setText(FromSjis(settings.authUrl));
    tokenUrlEdt->setText(FromSjis(settings.tokenUrl));
    scopeEdt->setText(FromSjis(settings.scope));
    signInResultLbl->clear();
    ShowPresets();
}

TOAuth2Settings TOAuth2SignInBox::Settings(TOAuth2Settings base) const
{
    const int index = providerCmb->currentIndex();
    // A chosen provider replaces any unknown one, with its own name as text.
    if (index >= 0) {
        base.provider = kProviders[index];
        base.providerText = OAuth2ProviderName(base.provider);
    } else {
        base.provider = unknownProvider_;
        base.providerText = providerText_;
    }
    // Trimmed, so a pasted id with a trailing space is stored without it; an empty field stays
    // empty and so means the preset.
    base.clientId = ToSjis(clientIdEdt->text().trimmed());
    base.clientSecret = ToSjis(clientSecretEdt->text().trimmed());
    base.authUrl = ToSjis(authUrlEdt->text().trimmed());
    base.tokenUrl = ToSjis(tokenUrlEdt->text().trimmed());
    base.scope = ToSjis(scopeEdt->text().trimmed());
    return base;
}

// The presets show as placeholders: an empty field means the provider's.
void TOAuth2SignInBox::ShowPresets()
{
    const int index = providerCmb->currentIndex();
    // No choice in the combo means an unlisted provider, whose preset is asked for as Unknown.
    const TOAuth2Provider provider = index >= 0 ? kProviders[index] : TOAuth2Provider::Unknown;
    const TOAuth2Endpoints preset = OAuth2Preset(provider);
    authUrlEdt->setPlaceholderText(QString::fromStdString(preset.authUrl));
    tokenUrlEdt->setPlaceholderText(QString::fromStdString(preset.tokenUrl));
    scopeEdt->setPlaceholderText(QString::fromStdString(preset.scope));
    // With no provider, every field and the button are disabled; during a sign-in they stay
    // enabled, so the button can still cancel.
    const bool used = provider != TOAuth2Provider::None;
    for (QWidget* field : std::initializer_list<QWidget*>{clientIdEdt, clientSecretEdt, authUrlEdt, tokenUrlEdt,
                                                          scopeEdt, signInBtn})
        field->setEnabled(used || signingIn_);
}

void TOAuth2SignInBox::CancelSignIn()
{
    // Acts only while a sign-in waits; the wait then returns at once.
    if (signingIn_)
        pump_->Wake();
}

void TOAuth2SignInBox::SignIn()
{
    // The form's current account with the box's values, even unsaved ones: a sign-in uses what is
    // typed, not what was saved.
    Thostrec host = account_();
    host.oauth2 = Settings(host.oauth2);
    // Set before the wait, so a click during it cancels and ShowPresets keeps the fields enabled.
    signingIn_ = true;
    signInBtn->setText(u"中止"_s);
    signInResultLbl->setText(u"ブラウザーでサインインしてください…"_s);
    TSignInHooks hooks;
    hooks.pump = pump_.get();
    hooks.timeoutMs = timeoutMs_;
    hooks.openBrowser = [](const std::string& url) {
        // StrictMode: an address that does not parse strictly gives an invalid QUrl.
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    };
    hooks.showUrl = [this](const std::string& url) {
        // No browser: the address to open by hand, selectable.
        signInResultLbl->setText(u"ブラウザーを開けません。次のアドレスをブラウザーで開いてください:\n"_s +
                                 QString::fromStdString(url));
    };
    bool signedIn = false;
    // ::SignIn waits here with the pump running events, until the browser comes back, the timeout
    // passes or CancelSignIn wakes it.
    try {
        ::SignIn(host, hooks);
        signedIn = true;
        signInResultLbl->setText(u"サインインしました。"_s);
    } catch (const EOAuth2Error& e) {
        signInResultLbl->setText(OAuth2ProblemText(e));
    }
    // Restored after either outcome and before signInFinished, so a listener finds the box idle.
    signingIn_ = false;
    signInBtn->setText(u"サインイン"_s);
    // Run again now that signingIn_ is false: if the provider became none meanwhile, the fields
    // are disabled now.
    ShowPresets();
    emit signInFinished(signedIn);
}
