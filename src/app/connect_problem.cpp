/*
 * Turns a socket error into a Japanese explanation by matching its message against known texts.
 * The TLS-port text must match exactly, three hints are matched as endings and the refused STLS
 * text as a beginning. The first match wins, so the specific silent-port hint is tried before the
 * bare no-greeting ending.
 */
#include "app/connect_problem.h"

#include "platform/qt/gui_text.h"
#include "pop3/pop3_reply.h"

#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Meaning(const ESockError& error)
{
    const std::string& text = error.Message();
    if (text == kTlsPortText)
        return u"サーバーは POP3 の挨拶ではなく TLS で応えました。このポートは最初から TLS で話すので、"
               u"ssl=pop3s にしてください。"_s;
    if (text.ends_with(kPlainPortHint))
        return u"TLS を始めようとしたところ、サーバーは TLS ではなく平文の POP3 の挨拶を返しました。"
               u"このポートは TLS なしで話すので、ssl=starttls にするか、サーバーの POP3S のポート（995）を"
               u"使ってください。"_s;
    if (text.ends_with(kSilentPortHint))
        return u"サーバーから挨拶が届きませんでした。最初から TLS で話すポート（995 など）は黙って待つので、"
               u"ポート番号を確かめるか、ssl=pop3s にしてください。"_s;
    if (text.ends_with(kNoGreetingText))
        return u"サーバーから挨拶が届きませんでした。"_s;
    if (text.starts_with(kStlsRefusedStart))
        return u"サーバーが STLS を断ったため、TLS を始められませんでした（パスワードは送っていません）。"
               u"サーバーに POP3S のポート（995）があれば ssl=pop3s にしてください。"_s;
    // Any other message gives an empty string, which ConnectProblemText passes on unchanged.
    return {};
}

}  // namespace

QString ConnectProblemText(const ESockError& error)
{
    const QString meaning = Meaning(error);
    if (meaning.isEmpty())
        return {};
    // The explanation comes first, then a blank line, then the error's own message after FromSjis.
    return meaning + u"\n\n"_s + FromSjis(error.Message());
}
