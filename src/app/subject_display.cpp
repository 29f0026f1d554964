/*
 * Turns a retrieved message's Subject into display text according to the list's decode mode, and
 * gives the placeholder used where a person reads an empty or blank Subject.
 */
#include "app/subject_display.h"

#include "mime/subject_text.h"
#include "platform/qt/gui_text.h"

using namespace Qt::Literals::StringLiterals;

QString SubjectForList(const TMailMessage& Message, TDecodeMode Mode, const TZtConv& Conv)
{
    if (Mode == TDecodeMode::Jis)
        return FromSjis(Conv.DecodeHeader(Message.Subject));
    // The decoder's output is always valid UTF-8.
    return QString::fromStdString(mime::SubjectText(Message.Header));
}

QString SubjectOrPlaceholder(const QString& Subject)
{
    // Only the test trims; a Subject that is not blank is returned with its spaces as they were.
    return Subject.trimmed().isEmpty() ? u"（件名なし）"_s : Subject;
}
