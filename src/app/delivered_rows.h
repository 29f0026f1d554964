#pragma once
// The subject list's lines remember where their message was delivered, so
// that a line can open its message in the reader. Each line keeps its own
// record (in the text block), so clearing or editing the list never leaves
// a record behind at the wrong line.

#include <QString>

#include <optional>
#include <string>

class QPlainTextEdit;
class QTextBlock;

struct TDeliveredRow {
    std::string maildirRoot;  // UTF-8
    std::string id;           // the Maildir id of the delivered copy
};

// Appends Text as AddLine does; its line(s) remember Row unless Row's id is
// empty (the message was not delivered).
void AddDeliveredLine(QPlainTextEdit& Memo, const QString& Text, const TDeliveredRow& Row);

// What the line of Block remembers; nothing for a line without a delivered copy.
std::optional<TDeliveredRow> DeliveredRowAt(const QTextBlock& Block);
