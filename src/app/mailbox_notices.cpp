/*
 * Builds the main window's notices: who holds the mailbox, naming the program and its pid when
 * known, and the notice for an unwritable file.
 */
#include "app/mailbox_notices.h"

using namespace Qt::Literals::StringLiterals;

QString MailboxBusyText(const TMailboxHolder& holder)
{
    QString who = u"別のプログラム"_s;
    if (!holder.program.empty()) {
        who = QString::fromLatin1(holder.program);
        if (holder.pid > 0)
            who += u" (pid %1)"_s.arg(holder.pid);
    }
    return u"メールボックスは %1 が使用中です。終わってから、もう一度接続してください。"_s.arg(who);
}

QString LocalFailureText()
{
    return u"ファイルを書き込めないため、取得を中止しました。この接続ではサーバーのメールを削除していません。"_s;
}
