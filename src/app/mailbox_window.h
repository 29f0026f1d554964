#pragma once
// An account's stored messages: date, sender and Subject, newest first,
// sortable by any column, narrowed by a search over sender and Subject.
// Double-click or Enter opens a message in a reader window and marks it
// read; unread ones are bold.

#include <QWidget>

#include <string>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TReaderWindow;

class TMailboxWindow final : public QWidget {
    Q_OBJECT
public:
    // MaildirRoot and AttachDir in UTF-8.
    TMailboxWindow(std::string MaildirRoot, std::string AttachDir, QWidget* Parent = nullptr);

    QLineEdit* const searchEdt;
    QTreeWidget* const messageList;

    const std::string& Root() const { return root_; }
    const std::string& AttachDir() const { return attachDir_; }

    // Reads the mailbox again.
    void Reload();
    // Opens the message of Item, marks it read, and returns its reader.
    TReaderWindow* Open(QTreeWidgetItem* Item);

private:
    void ApplySearch();

    std::string root_;
    std::string attachDir_;
};
