#pragma once
// One stored message, for reading: From, To, Cc, Date (local time) and
// Subject decoded as the subject list decodes them, the body as text, and
// the attachments of the whole MIME tree. The body is plain text, or HTML as
// rich text that never loads anything (see message_body_view.h). "開く" saves an attachment into the attachment folder and opens it
// with the desktop's program for its type, or says why it cannot; "保存..."
// asks where to save it. Esc and Ctrl+W close the window. A message without
// a Subject shows "（件名なし）".

#include "mailbox/readable_message.h"

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;
class TMessageBodyView;

class TReaderWindow final : public QWidget {
    Q_OBJECT
public:
    // Reads the message file at Path; a file that cannot be read shows as an
    // empty message. AttachDir is where "開く" saves (UTF-8).
    TReaderWindow(const std::string& Path, std::string AttachDir, QWidget* Parent = nullptr);

    QLabel* const fromLbl;
    QLabel* const toLbl;
    QLabel* const ccLbl;
    QLabel* const dateLbl;
    QLabel* const subjectLbl;
    TMessageBodyView* const bodyView;
    QTreeWidget* const attachmentList;
    QPushButton* const openBtn;
    QPushButton* const saveBtn;

    // Writes the chosen attachment into the attachment folder under a name
    // of its own (never over another file) and returns its path; "" when
    // none is chosen or it could not be written (then Problem says why).
    QString SaveChosenToAttachDir();
    QString SaveChosenToAttachDir(QString& Problem);

private:
    const mailbox::TAttachment* Chosen() const;
    void OpenChosen();
    void SaveChosenAs();

    mailbox::TReadableMessage message_;
    std::string attachDir_;
};

// Opens the message Id of the Maildir at Root (UTF-8) in a reader window of
// Parent's, freed when closed, and marks it read; nullptr when the message is
// gone. EFileError when it cannot be marked read.
TReaderWindow* OpenStoredMessage(const std::string& Root, const std::string& Id, const std::string& AttachDir,
                                 QWidget* Parent);

// Text as the reader shows it: a line longer than kLongestShownLine
// characters is broken after each kLongestShownLine (never inside a
// character). The text view lays out a line without a break opportunity in
// time that grows with the square of its length (a megabyte in one line took
// minutes), so a hostile or broken message could freeze the reader.
inline constexpr qsizetype kLongestShownLine = 1000;
QString WithLongLinesBroken(const QString& Text);

// An attachment's name made safe as a file name: no folder part, no control
// characters, no leading dot; "attachment" when nothing is left.
QString SafeAttachmentName(const QString& Name);
