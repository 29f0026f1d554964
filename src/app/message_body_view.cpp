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
