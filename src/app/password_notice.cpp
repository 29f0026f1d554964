#include "app/password_notice.h"

#include "platform/qt/gui_text.h"

using namespace Qt::Literals::StringLiterals;

QString PasswordProblemText(const EPasswordError& error)
{
    switch (error.WhatKind()) {
    case EPasswordError::Kind::CommandFailed:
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
