#pragma once
// The body of a message: plain text, or HTML as rich text. Nothing a message
// names is ever loaded: no image, style sheet or other resource, neither from
// the network nor from a file, so that a sender cannot learn when the mail is
// read nor make the reader touch a local file. Links open only when clicked,
// in the desktop's browser or mail program, and only those of LinkOpensOnClick.

#include <QTextBrowser>

class QUrl;

class TMessageBodyView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit TMessageBodyView(QWidget* Parent = nullptr);

    // Every resource comes back empty; an image as a blank one of its size.
    QVariant loadResource(int Type, const QUrl& Name) override;
};

// HTML with a zero-width space (U+200B, a break opportunity) put into the
// text after every kLongestUnbrokenWord characters without one: the text
// view lays out an unbreakable run in time that grows with the square of its
// length (300,000 characters took half a minute). Tags, attribute values,
// character references, style sheets and scripts are left as they are.
inline constexpr qsizetype kLongestUnbrokenWord = 500;
QString HtmlWithBreakOpportunities(const QString& Html);

// http, https and mailto links with a host or an address: what a desktop
// program may safely be handed. file:, data:, javascript:, relative links and
// every other scheme are not opened.
bool LinkOpensOnClick(const QUrl& Url);
