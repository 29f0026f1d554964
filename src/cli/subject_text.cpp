/*
 * Builds one Subject line by decode mode: Jis goes through TZtConv and TerminalLine, any other
 * mode through mime::SubjectText, converted to Shift-JIS unless the encoding is Utf8.
 */
#include "cli/subject_text.h"

#include "cli/terminal_text.h"
#include "jconv/sjis_output.h"
#include "jconv/zt_conv.h"
#include "mime/subject_text.h"

std::string SubjectLine(const TMailMessage& message, TDecodeMode mode, TextEncoding encoding)
{
    if (mode == TDecodeMode::Jis)
        return TerminalLine(TZtConv().DecodeHeader(message.Subject), encoding);
    const std::string line = mime::SubjectText(message.Header);
    return encoding == TextEncoding::Utf8 ? line : jconv::Utf8ToSjisWithGeta(line);
}
