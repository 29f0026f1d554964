#include "app/subject_display.h"

#include "jconv/utf8_text.h"
#include "mime/encoded_words.h"
#include "platform/qt/gui_text.h"

QString SubjectForList(const TMailMessage& Message, TDecodeMode Mode, const TZtConv& Conv)
{
    if (Mode == TDecodeMode::Jis)
        return FromSjis(Conv.DecodeHeader(Message.Subject));
    // The decoder's output is always valid UTF-8.
    return QString::fromStdString(
        jconv::PrintableLine(mime::DecodedField(Message.Header, "Subject")));
}
