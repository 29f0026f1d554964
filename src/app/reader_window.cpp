/*
 * Builds the window that shows one stored message and acts on its attachments. The constructor
 * reads the whole message file and parses it once into message_. It fills the header labels, the
 * body view and the attachment list from that parse and wires the buttons. Every later action
 * works from message_ and the list's current row, which Chosen maps back to an attachment by
 * index. Opening an attachment first writes it under a fresh name in attachDir_ through
 * SaveChosenToAttachDir and WriteBytes, then hands the file to the desktop. OpenStoredMessage
 * marks the message read in the Maildir before it makes the window.
 */
#include "app/reader_window.h"

#include "app/message_body_view.h"
#include "app/subject_display.h"
#include "mailbox/maildir.h"
#include "platform/qt/guarded_slot.h"
#include "platform/qt/message_boxes.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace {

QString FromUtf8(const std::string& text)
{
    // The length is passed explicitly, so a zero byte inside the text stays in it instead of
    // ending it.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open gives an empty range, so the result is then an empty string
    // rather than an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QLabel* FieldLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so a field such as a From holding angle brackets is never taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// "512 バイト", "1.5 KB", "9.0 MB": the same in every locale, as the
// program's other texts are Japanese whatever the desktop's language.
QString SizeText(std::size_t bytes)
{
    // Below 1024 the count is shown whole; from 1024 up the C locale formats it with one decimal
    // in units of 1024, so 1023 stays in bytes and 1024 shows as 1.0 KB.
    if (bytes < 1024)
        return u"%1 バイト"_s.arg(bytes);
    return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

// Writes a new file; "" when it worked, else what went wrong, to be shown.
QString WriteBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    // NewOnly makes the open fail when the path already exists, so a file made by someone else
    // after the caller's check is never overwritten; SaveChosenToAttachDir relies on that failure
    // to move on to the next name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return u"%1 を作れません: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
    // A short write and a failed flush both count as failure; the flush makes an error such as a
    // full disk appear here, while the file can still be removed.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        const QString problem = u"%1 に書き込めません: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
        file.remove();  // not left half written
        return problem;
    }
    return {};
}

}  // namespace

TReaderWindow* OpenStoredMessage(const std::string& Root, const std::string& Id, const std::string& AttachDir,
                                 QWidget* Parent)
{
    mailbox::TMaildir maildir(Root);
    // Marking read comes first, and the window reads the file at the path MarkRead returns; an
    // empty result means no window is made.
    const auto path = maildir.MarkRead(Id);
    if (!path)
        return nullptr;  // removed by another program meanwhile
    // A child window, so that it goes with its parent; freed when closed.
    auto* reader = new TReaderWindow(*path, AttachDir, Parent);
    // Because closing frees the window, a caller must not use the returned pointer after the user
    // has closed it.
    reader->setAttribute(Qt::WA_DeleteOnClose);
    reader->show();
    return reader;
}

QString WithLongLinesBroken(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    // Counts UTF-16 units since the last newline, not whole characters.
    qsizetype column = 0;
    for (const QChar c : Text) {
        if (c == u'\n') {
            column = 0;
        } else {
            // Never between the two halves of a character beyond the BMP.
            if (column >= kLongestShownLine && !c.isLowSurrogate()) {
                out += u'\n';
                column = 0;
            }
            ++column;
        }
        out += c;
    }
    return out;
}

QString SafeAttachmentName(const QString& Name)
{
    // Keeps only what follows the last slash and then the last backslash, so "a/b\c.txt" becomes
    // "c.txt" whichever separator the sender used.
    QString name = Name.section(u'/', -1).section(u'\\', -1);
    QString safe;
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            safe += c;
    // Leading dots go, so a name can be neither hidden nor "." or "..". For example, "..." ends up
    // empty and becomes "attachment".
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    safe = safe.trimmed();
    return safe.isEmpty() ? u"attachment"_s : safe;
}

TReaderWindow::TReaderWindow(const std::string& Path, std::string AttachDir, QWidget* Parent)
    : QWidget(Parent, Qt::Window), fromLbl(FieldLabel(this)), toLbl(FieldLabel(this)), ccLbl(FieldLabel(this)),
      dateLbl(FieldLabel(this)), subjectLbl(FieldLabel(this)), bodyView(new TMessageBodyView(this)),
      attachmentList(new QTreeWidget(this)), openBtn(new QPushButton(u"開く"_s, this)),
      saveBtn(new QPushButton(u"保存..."_s, this)), message_(mailbox::ReadMessage(ReadWhole(Path))),
      attachDir_(std::move(AttachDir))
{
    auto* fields = new QFormLayout;
    fields->addRow(u"差出人:"_s, fromLbl);
    fields->addRow(u"宛先:"_s, toLbl);
    fields->addRow(u"Cc:"_s, ccLbl);
    fields->addRow(u"日付:"_s, dateLbl);
    fields->addRow(u"件名:"_s, subjectLbl);
    fromLbl->setText(FromUtf8(message_.from));
    toLbl->setText(FromUtf8(message_.to));
    ccLbl->setText(FromUtf8(message_.cc));
    // A date of 0 means no time was parsed, so the header's own Date text is shown as written; a
    // parsed time is shown in the desktop's local zone.
    dateLbl->setText(message_.date != 0
                         ? QDateTime::fromSecsSinceEpoch(message_.date).toLocalTime().toString(u"yyyy/MM/dd HH:mm:ss"_s)
                         : FromUtf8(message_.dateText));
    // The same text also titles the window below, so a message without a Subject shows the
    // placeholder in both places.
    const QString subject = SubjectOrPlaceholder(FromUtf8(message_.subject));
    subjectLbl->setText(subject);
    // Rows with nothing to say take no room.
    fields->setRowVisible(toLbl, !message_.to.empty());
    fields->setRowVisible(ccLbl, !message_.cc.empty());

    // An HTML part, when there is one, is shown instead of the plain body; both get break
    // opportunities against the same slow layout of long lines.
    if (!message_.html.empty())
        bodyView->setHtml(HtmlWithBreakOpportunities(FromUtf8(message_.html)));
    else
        bodyView->setPlainText(WithLongLinesBroken(FromUtf8(message_.body)));

    attachmentList->setHeaderLabels({u"添付ファイル"_s, u"サイズ"_s});
    attachmentList->setRootIsDecorated(false);
    for (const auto& attachment : message_.attachments) {
        // An attachment without a file name is listed by its content type in parentheses, for
        // example "(image/png)".
        const QString name = attachment.name.empty() ? u"(%1)"_s.arg(FromUtf8(attachment.contentType))
                                                     : FromUtf8(attachment.name);
        // Items follow the order of message_.attachments and are never sorted, so a row number is
        // also an index into that vector; Chosen depends on this.
        auto* item = new QTreeWidgetItem(attachmentList, {name, SizeText(attachment.part->body.size())});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    attachmentList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    attachmentList->header()->setStretchLastSection(false);
    attachmentList->setMaximumHeight(110);
    if (attachmentList->topLevelItemCount() > 0)
        attachmentList->setCurrentItem(attachmentList->topLevelItem(0));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(openBtn);
    buttons->addWidget(saveBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(bodyView, 1);
    layout->addWidget(attachmentList);
    layout->addLayout(buttons);
    // With no attachment, the list and both buttons are hidden, and the body takes the lower part
    // of the window.
    const bool anyAttachment = !message_.attachments.empty();
    attachmentList->setVisible(anyAttachment);
    openBtn->setVisible(anyAttachment);
    saveBtn->setVisible(anyAttachment);

    connect(openBtn, &QPushButton::clicked, this, Guarded([this] { OpenChosen(); }));
    connect(saveBtn, &QPushButton::clicked, this, Guarded([this] { SaveChosenAs(); }));
    // Activating a row (double-click or Enter) opens it like the button does; the row is current
    // by then, so OpenChosen finds it.
    connect(attachmentList, &QTreeWidget::itemActivated, this, Guarded([this] { OpenChosen(); }));

    // Esc and Ctrl+W close the reader, as they close a message elsewhere.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    setWindowTitle(subject);
    resize(640, 520);
}

const mailbox::TAttachment* TReaderWindow::Chosen() const
{
    // indexOfTopLevelItem gives -1 when no item is current, and the range check turns that into
    // nullptr.
    const int row = attachmentList->indexOfTopLevelItem(attachmentList->currentItem());
    if (row < 0 || static_cast<std::size_t>(row) >= message_.attachments.size())
        return nullptr;
    return &message_.attachments[static_cast<std::size_t>(row)];
}

QString TReaderWindow::SaveChosenToAttachDir()
{
    QString problem;
    // For callers that need only the path; the reason for a failure is dropped.
    return SaveChosenToAttachDir(problem);
}

QString TReaderWindow::SaveChosenToAttachDir(QString& Problem)
{
    const auto* attachment = Chosen();
    if (attachment == nullptr)
        return {};
    const QDir dir(FromUtf8(attachDir_));
    // mkpath(".") makes attachDir_ and any missing parents, and succeeds when the folder already
    // exists.
    if (!dir.mkpath(u"."_s)) {
        Problem = u"添付ファイルのフォルダ %1 を作れません。"_s.arg(QDir::toNativeSeparators(dir.path()));
        return {};
    }
    // The name is made safe before numbering, so "../report.pdf" is tried as "report.pdf".
    const QFileInfo wanted(SafeAttachmentName(FromUtf8(attachment->name)));
    // Never over another file: name_2.ext, name_3.ext, ...
    QString failure;
    // For "report.tar.gz", completeBaseName is "report.tar" and suffix is "gz", so the second try
    // is "report.tar_2.gz"; a name without a suffix, such as "notes", gives "notes_2". After 9999
    // tries the loop gives up.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? wanted.fileName()
                                    : u"%1_%2%3"_s.arg(wanted.completeBaseName()).arg(n).arg(
                                          wanted.suffix().isEmpty() ? QString() : u"."_s + wanted.suffix());
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            continue;
        failure = WriteBytes(path, attachment->part->body);
        if (failure.isEmpty())
            return path;
        // WriteBytes removes a half-written file, so a path that exists after a failure was made
        // by another writer; a path that does not exist means the folder itself refused the open
        // or the write.
        if (!QFileInfo::exists(path))
            break;  // the folder refuses it: another name will not help
        failure.clear();  // made meanwhile by someone else: the next name
    }
    // An empty failure here means every name up to 9999 was taken; otherwise the last write error
    // is reported.
    Problem = failure.isEmpty()
                  ? u"添付ファイルのフォルダ %1 に空いている名前がありません。"_s.arg(QDir::toNativeSeparators(dir.path()))
                  : failure;
    return {};
}

void TReaderWindow::OpenChosen()
{
    // Checked first, so with no row current nothing happens at all, rather than a warning with an
    // empty reason.
    if (Chosen() == nullptr)
        return;
    QString problem;
    const QString path = SaveChosenToAttachDir(problem);
    if (path.isEmpty()) {
        ShowWarning(u"添付ファイルを開けません。\n"_s + problem);
        return;
    }
    // When no program can be started for the type, the saved file is kept and its path is shown so
    // the user can open it by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowWarning(u"添付ファイルを開くプログラムが見つかりません。\nファイルは %1 に保存しました。"_s.arg(
            QDir::toNativeSeparators(path)));
}

void TReaderWindow::SaveChosenAs()
{
    const auto* attachment = Chosen();
    if (attachment == nullptr)
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, u"保存"_s, QDir(FromUtf8(attachDir_)).filePath(SafeAttachmentName(FromUtf8(attachment->name))));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(attachment->part->body.data(), static_cast<qint64>(attachment->part->body.size()));
}
