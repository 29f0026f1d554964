#pragma once
// The OAuth2 part of the account dialog: the provider (Google, Microsoft or
// one's own), the client id and secret registered with it, the endpoints and
// scope (the provider's presets unless typed), and "サインイン", which opens
// the provider's page in the desktop browser and waits, the window live, for
// the browser to come back. The refresh token goes to the keyring.

#include "accounts/host_data.h"

#include <QGroupBox>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QtWaitPump;

class TOAuth2SignInBox final : public QGroupBox {
    Q_OBJECT
public:
    // account: the account as the dialog's form has it now (server and user
    // name the keyring entry; its oauth2 settings are replaced by the box's).
    TOAuth2SignInBox(std::function<Thostrec()> account, QWidget* parent);
    ~TOAuth2SignInBox() override;
    TOAuth2SignInBox(const TOAuth2SignInBox&) = delete;
    TOAuth2SignInBox& operator=(const TOAuth2SignInBox&) = delete;

    void Show(const TOAuth2Settings& settings);
    // The box's values over base (keys the box does not show are kept).
    TOAuth2Settings Settings(TOAuth2Settings base) const;
    bool SigningIn() const { return signingIn_; }
    // Ends a sign-in under way (its wait returns at once).
    void CancelSignIn();
    // How long the sign-in waits for the browser (5 minutes unless changed).
    void SetSignInTimeout(int ms) { timeoutMs_ = ms; }

signals:
    void signInFinished(bool signedIn);

private:
    void ShowPresets();
    void SignIn();

    std::function<Thostrec()> account_;
    std::unique_ptr<QtWaitPump> pump_;
    bool signingIn_ = false;
    int timeoutMs_;
    TOAuth2Provider unknownProvider_ = TOAuth2Provider::None;
    std::string providerText_;

    QComboBox* providerCmb;
    QLineEdit* clientIdEdt;
    QLineEdit* clientSecretEdt;
    QLineEdit* authUrlEdt;
    QLineEdit* tokenUrlEdt;
    QLineEdit* scopeEdt;
    QPushButton* signInBtn;
    QLabel* signInResultLbl;
};
