#include "app/subject_display.h"

#include "jconv/mime_header.h"
#include "jconv/utf8_text.h"
#include "platform/qt/gui_text.h"
#include "pop3/header_field.h"

QString SubjectForList(const TMailMessage& Message, TDecodeMode Mode, const TZtConv& Conv)
{
    if (Mode == TDecodeMode::Jis)
        return FromSjis(Conv.DecodeHeader(Message.Subject));
    // The decoder's output is always valid UTF-8.
    return QString::fromStdString(
        jconv::PrintableLine(jconv::DecodeMimeHeader(UnfoldedField(Message.Header, "Subject"))));
}
