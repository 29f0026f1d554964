#include "app/message_body_view.h"

#include "platform/qt/guarded_slot.h"

#include <QDesktopServices>
#include <QImage>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

TMessageBodyView::TMessageBodyView(QWidget* Parent) : QTextBrowser(Parent)
{
    // The browser must not follow a link itself (it would load the target
    // into the view); a click is handed to the desktop instead.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        RunGuarded([&url] {
            if (LinkOpensOnClick(url))
                QDesktopServices::openUrl(url);
        });
    });
}

QVariant TMessageBodyView::loadResource(int Type, const QUrl&)
{
    // Never a null QVariant, nor an image that fails to load: the document
    // would then read a file: or relative name from the disk, and the image
    // handler would load the src text as a file name.
    if (Type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray();
}

bool LinkOpensOnClick(const QUrl& Url)
{
    if (!Url.isValid())
        return false;
    const QString scheme = Url.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s)
        return !Url.host().isEmpty();
    if (scheme == u"mailto"_s)
        return !Url.path().isEmpty();
    return false;
}

namespace {

// Whether Html at i starts the tag named Name ("<style", "</style").
bool StartsTag(const QString& Html, qsizetype i, QStringView Name)
{
    if (QStringView(Html).mid(i, Name.size()).compare(Name, Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype after = i + Name.size();
    return after >= Html.size() || !Html[after].isLetterOrNumber();
}

}  // namespace

QString HtmlWithBreakOpportunities(const QString& Html)
{
    QString out;
    out.reserve(Html.size());
    enum class In { Text, Tag, Reference, Raw } in = In::Text;
    QChar quote;             // the quote of an attribute value in a tag, or null
    QStringView rawEnd;      // the closing tag of a style sheet or script
    qsizetype run = 0;       // text characters since the last break opportunity
    qsizetype referenceLength = 0;
    constexpr qsizetype kLongestReference = 32;
    for (qsizetype i = 0; i < Html.size(); ++i) {
        const QChar c = Html[i];
        switch (in) {
        case In::Tag:
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                in = In::Text;
            }
            break;
        case In::Raw:
            if (c == u'<' && StartsTag(Html, i, rawEnd)) {
                in = In::Tag;
                run = 0;
            }
            break;
        case In::Reference:
            if (c == u';') {
                in = In::Text;
            } else if (!(c.isLetterOrNumber() || c == u'#') || ++referenceLength > kLongestReference) {
                // Not (or no longer) a reference: c is read again as text. A
                // reference is short, so a long run after "&" is text too.
                in = In::Text;
                --i;
                continue;
            }
            ++run;
            break;
        case In::Text:
            if (c == u'<') {
                run = 0;
                if (StartsTag(Html, i, u"<style") || StartsTag(Html, i, u"<script")) {
                    rawEnd = StartsTag(Html, i, u"<style") ? u"</style" : u"</script";
                    // Past the opening tag first, then raw text up to the closing one.
                    const qsizetype close = Html.indexOf(u'>', i);
                    const qsizetype end = close < 0 ? Html.size() : close + 1;
                    out += QStringView(Html).mid(i, end - i);
                    i = end - 1;
                    in = In::Raw;
                    continue;
                }
                in = In::Tag;
            } else if (c.isSpace() || c == QChar(0x200B)) {
                run = 0;
            } else {
                if (run >= kLongestUnbrokenWord && !c.isLowSurrogate()) {
                    out += QChar(0x200B);
                    run = 0;
                }
                ++run;
                if (c == u'&') {
                    in = In::Reference;
                    referenceLength = 0;
                }
            }
            break;
        }
        out += c;
    }
    return out;
}
