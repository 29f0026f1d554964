/*
 * Turns account, sign-in and OAuth2 error kinds into the sentences the windows show; some add the
 * error's own message. Kinds that break out of a switch share the text after it.
 */
#include "app/password_notice.h"

#include "platform/qt/gui_text.h"

using namespace Qt::Literals::StringLiterals;

QString PasswordProblemText(const EPasswordError& error)
{
    // KeyringUnavailable, and any value the switch does not name, fall to the text after it.
    switch (error.WhatKind()) {
    case EPasswordError::Kind::CommandFailed:
        // The command's own message goes inside the parentheses.
        return u"password_command でパスワードを取得できませんでした（"_s + FromSjis(error.Message()) + u"）。"_s;
    case EPasswordError::Kind::NotInKeyring:
        return u"パスワードがありません。アカウント設定でパスワードを入力してください。"_s;
    case EPasswordError::Kind::KeyringLocked:
        return u"キーリングがロックされています。ロックを解除してから、もう一度お試しください。"_s;
    case EPasswordError::Kind::KeyringTimedOut:
        return u"キーリングが応答しないため、パスワードを取得できませんでした。"_s;
    case EPasswordError::Kind::NoAccessToken:
        return u"アクセストークンを取得できませんでした（"_s + FromSjis(error.Message()) + u"）。"_s;
    case EPasswordError::Kind::KeyringUnavailable:
        break;
    }
    return u"キーリングが使えないため、パスワードを取得できませんでした。"_s;
}

QString SignInProblemText(const EAuthError& error)
{
    // A non-empty list of offered methods follows 対応している方式:, and an empty one becomes a fixed
    // sentence.
    const QString offered = error.Offered().empty() ? u"SASL の方式はありません"_s
                                                    : u"対応している方式: "_s + FromSjis(error.Offered());
    switch (error.WhatKind()) {
    case EAuthError::Kind::NotOffered:
        // %1 is the method wanted, %2 the offered text above.
        return u"サーバーは %1 に対応していません（%2）。認証方式を見直してください。"_s.arg(
            FromSjis(error.Wanted()), offered);
    case EAuthError::Kind::NotSafe:
        return u"TLS を使わない接続では、パスワードを平文で送らずにログインする方式がありません（%1）。"
               u"暗号化を POP3S か STARTTLS にするか、認証方式を選んでください。"_s.arg(offered);
    case EAuthError::Kind::ServerNotProven:
        return u"サーバーがパスワードを知っていることを証明できなかったため（SCRAM の署名が違います）、接続を切りました。"_s;
    case EAuthError::Kind::Refused:
        break;
    }
    // Empty for Refused and any kind not named: the caller shows the server's own words.
    return {};
}

QString SignInRevokedText()
{
    // Shared by OAuth2ProblemText for a revoked sign-in and by the new-mail watch's tooltip and
    // notification.
    return u"OAuth2 のサインインが取り消されたか期限切れです。アカウント設定の「サインイン」でもう一度サインインしてください。"_s;
}

QString OAuth2ProblemText(const EOAuth2Error& error)
{
    // Built once for every kind; only some append it, on its own line in parentheses.
    const QString detail = u"\n("_s + FromSjis(error.Message()) + u")"_s;
    switch (error.WhatKind()) {
    case EOAuth2Error::Kind::NotSignedIn:
        return u"OAuth2 でサインインしていません。アカウント設定の「サインイン」でサインインしてください。"_s;
    case EOAuth2Error::Kind::Revoked:
        return SignInRevokedText();
    case EOAuth2Error::Kind::Settings:
        return u"サインインに必要な設定が足りません。"_s + detail;
    case EOAuth2Error::Kind::TimedOut:
        return u"ブラウザーから応答がないまま、サインインを終えました。"_s + detail;
    case EOAuth2Error::Kind::StateMismatch:
        return u"ブラウザーから戻った応答はこのサインインのものではないため、受け付けませんでした。"_s;
    case EOAuth2Error::Kind::Denied:
        return u"サインインが許可されませんでした。"_s + detail;
    case EOAuth2Error::Kind::Unreachable:
        return u"プロバイダーに接続できません。"_s + detail;
    case EOAuth2Error::Kind::Keyring:
        return u"キーリングでサインインを保存または取得できません。"_s + detail;
    case EOAuth2Error::Kind::Refused:
        break;
    }
    // Refused and any kind not named get the general refusal, with the detail.
    return u"プロバイダーが要求を受け付けませんでした。"_s + detail;
}
