/*
 * Decodes the first Subject field, makes it one printable line, then isolates its bidirectional
 * controls.
 */
#include "mime/subject_text.h"

#include "jconv/utf8_text.h"
#include "mime/encoded_words.h"
#include "platform/bidi_controls.h"

namespace mime {

std::string SubjectText(const TExStringList& Header)
{
    return IsolatedBidiText(jconv::PrintableLine(DecodedField(Header, "Subject", TFieldPick::First)));
}

}  // namespace mime
