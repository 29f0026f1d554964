/*
 * Lists the messages of the Maildir at root_ in a sortable tree, with a search box above it that
 * hides rows. Reload rebuilds every row from the mailbox. It stores the message id and its date in
 * seconds on the date column, then reapplies the current search. Open reads the id back from the
 * row and hands it to OpenStoredMessage. It clears the row's bold only when a reader window came
 * back.
 */
#include "app/mailbox_window.h"

#include "app/reader_window.h"
#include "app/subject_display.h"
#include "mailbox/maildir.h"
#include "platform/qt/guarded_slot.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

enum Column { DateColumn, SenderColumn, SubjectColumn };
// The message id, kept on the date column of each row for Open to read back.
constexpr int kIdRole = Qt::UserRole;
// Seconds since the epoch on the date column, compared in place of the shown text.
constexpr int kSortRole = Qt::UserRole + 1;

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Dates sort by time, not by their text.
class TMessageItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // With no tree yet, rows compare by date.
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : DateColumn;
        if (column == DateColumn)
            return data(DateColumn, kSortRole).toLongLong() < other.data(DateColumn, kSortRole).toLongLong();
        // Other columns compare their text in the user's locale, not by code point.
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};

// Bold marks unread; this sets or clears it on every column of the row.
void ShowAsRead(QTreeWidgetItem* item, bool read)
{
    for (int column = 0; column < item->columnCount(); ++column) {
        QFont font = item->font(column);
        font.setBold(!read);
        item->setFont(column, font);
    }
}

}  // namespace

TMailboxWindow::TMailboxWindow(std::string MaildirRoot, std::string AttachDir, QWidget* Parent)
    : QWidget(Parent, Qt::Window), searchEdt(new QLineEdit(this)), messageList(new QTreeWidget(this)),
      root_(std::move(MaildirRoot)), attachDir_(std::move(AttachDir))
{
    searchEdt->setPlaceholderText(u"差出人・件名を検索"_s);
    searchEdt->setClearButtonEnabled(true);
    messageList->setHeaderLabels({u"日付"_s, u"差出人"_s, u"件名"_s});
    messageList->setRootIsDecorated(false);
    messageList->setUniformRowHeights(true);
    messageList->setSortingEnabled(true);
    messageList->header()->resizeSection(DateColumn, 130);
    messageList->header()->resizeSection(SenderColumn, 160);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(searchEdt);
    layout->addWidget(messageList, 1);

    connect(searchEdt, &QLineEdit::textChanged, this, Guarded([this] { ApplySearch(); }));
    connect(messageList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { RunGuarded([this, item] { Open(item); }); });
    setWindowTitle(u"メールボックス"_s);
    resize(640, 420);
    // The list is filled before the window is first shown.
    Reload();
}

void TMailboxWindow::Reload()
{
    // Ten thousand messages: the items are made apart and handed over at
    // once, sorted once, and repainted once.
    messageList->setUpdatesEnabled(false);
    // With sorting off, adding the items does not sort on each insertion; it is turned back on
    // after all are in.
    messageList->setSortingEnabled(false);
    messageList->clear();
    QFont unread = messageList->font();
    unread.setBold(true);
    QList<QTreeWidgetItem*> items;
    for (const auto& message : mailbox::TMaildir(root_).List()) {
        const auto& summary = message.summary;
        auto* item = new TMessageItem;  // owned by messageList once added
        item->setData(DateColumn, kIdRole, FromUtf8(message.id));
        item->setData(DateColumn, kSortRole, static_cast<qlonglong>(summary.date));
        // A date of 0 gives an empty cell, not the epoch.
        item->setText(DateColumn, summary.date != 0 ? QDateTime::fromSecsSinceEpoch(summary.date)
                                                          .toLocalTime()
                                                          .toString(u"yyyy/MM/dd HH:mm"_s)
                                                    : QString());
        item->setText(SenderColumn, FromUtf8(summary.sender));
        item->setText(SubjectColumn, SubjectOrPlaceholder(FromUtf8(summary.subject)));
        if (!message.Read())
            for (int column = DateColumn; column <= SubjectColumn; ++column)
                item->setFont(column, unread);
        items.append(item);
    }
    messageList->addTopLevelItems(items);
    messageList->setSortingEnabled(true);
    messageList->sortByColumn(DateColumn, Qt::DescendingOrder);
    // The search box keeps its text across a reload, so the new rows are filtered the same way.
    ApplySearch();
    messageList->setUpdatesEnabled(true);
}

void TMailboxWindow::ApplySearch()
{
    // Blank or whitespace-only text shows every row.
    const QString wanted = searchEdt->text().trimmed();
    for (int row = 0; row < messageList->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = messageList->topLevelItem(row);
        // A row matches when the text is a case-insensitive substring of its sender or its
        // subject.
        const bool match = wanted.isEmpty() || item->text(SenderColumn).contains(wanted, Qt::CaseInsensitive) ||
                           item->text(SubjectColumn).contains(wanted, Qt::CaseInsensitive);
        // A row is touched only when its hidden state must change.
        if (item->isHidden() == match)
            item->setHidden(!match);
    }
}

TReaderWindow* TMailboxWindow::Open(QTreeWidgetItem* Item)
{
    if (Item == nullptr)
        return nullptr;
    const std::string id = Item->data(DateColumn, kIdRole).toString().toStdString();
    auto* reader = OpenStoredMessage(root_, id, attachDir_, this);
    // When no reader comes back, the row stays bold as unread.
    if (reader != nullptr)
        ShowAsRead(Item, true);
    return reader;
}
