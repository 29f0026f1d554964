#include "app/delivered_rows.h"

#include "platform/qt/memo.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextDocument>

namespace {

class TDeliveredRowData final : public QTextBlockUserData {
public:
    explicit TDeliveredRowData(TDeliveredRow Row) : row(std::move(Row)) {}
    const TDeliveredRow row;
};

}  // namespace

void AddDeliveredLine(QPlainTextEdit& Memo, const QString& Text, const TDeliveredRow& Row)
{
    QTextDocument& document = *Memo.document();
    // A last line with text in it (typed by the user) is not the new line.
    const int first = document.blockCount() - (document.lastBlock().text().isEmpty() ? 1 : 0);
    AddLine(Memo, Text);
    if (Row.id.empty())
        return;
    // The new line(s) end before the empty last block that AddLine leaves.
    for (QTextBlock block = document.findBlockByNumber(first); block.isValid() && block != document.lastBlock();
         block = block.next())
        block.setUserData(new TDeliveredRowData(Row));  // owned by the block
}

std::optional<TDeliveredRow> DeliveredRowAt(const QTextBlock& Block)
{
    if (!Block.isValid())
        return std::nullopt;
    if (const auto* data = dynamic_cast<const TDeliveredRowData*>(Block.userData()))
        return data->row;
    return std::nullopt;
}
