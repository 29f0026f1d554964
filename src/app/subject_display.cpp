#include "app/subject_display.h"

#include "jconv/zt_conv.h"
#include "platform/qt/gui_text.h"

QString DisplaySubject(const std::string& rawSubject)
{
    const TZtConv conv;
    return FromSjis(conv.DecodeHeader(rawSubject)).trimmed();
}
