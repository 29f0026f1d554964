/*
 * Turns text into UTF-8 by its declared charset through jconv; a charset jconv refuses falls back
 * to choosing a raw charset from the bytes themselves.
 */
#include "mime/charset_text.h"

#include "jconv/charset_decoder.h"
#include "jconv/raw_text.h"

namespace mime {

std::string CharsetTextToUtf8(std::string_view Bytes, std::string_view Charset)
{
    std::string out;
    if (jconv::AppendCharset(jconv::CharsetName(Charset), Bytes, out))
        return out;
    return RawTextToUtf8(Bytes);
}

std::string RawTextToUtf8(std::string_view Bytes)
{
    std::string out;
    jconv::AppendRawText(jconv::ChooseRawCharset(Bytes), Bytes, out);
    return out;
}

}  // namespace mime
