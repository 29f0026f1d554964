#include "cli/subject_text.h"

#include "cli/terminal_text.h"
#include "jconv/sjis_output.h"
#include "jconv/utf8_text.h"
#include "jconv/zt_conv.h"
#include "mime/encoded_words.h"

std::string SubjectLine(const TMailMessage& message, TDecodeMode mode, TextEncoding encoding)
{
    if (mode == TDecodeMode::Jis)
        return TerminalLine(TZtConv().DecodeHeader(message.Subject), encoding);
    const std::string line = jconv::PrintableLine(mime::DecodedField(message.Header, "Subject"));
    return encoding == TextEncoding::Utf8 ? line : jconv::Utf8ToSjisWithGeta(line);
}
