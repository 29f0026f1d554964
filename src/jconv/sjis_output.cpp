/*
 * Converts UTF-8 to code page 932 through one iconv converter per thread, passing kSjisReplacement
 * to it for characters it cannot convert.
 */
#include "jconv/sjis_output.h"

#include "platform/iconv_converter.h"

namespace jconv {

std::string Utf8ToSjisWithGeta(std::string_view Utf8)
{
    thread_local IconvConverter converter("CP932", "UTF-8");
    std::string out;
    if (!converter.Usable()) {
        // Without code page 932 only ASCII survives.
        for (const char c : Utf8)
            if (static_cast<unsigned char>(c) < 0x80)
                out.push_back(c);
            else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                out.append(kSjisReplacement);
        return out;
    }
    out.reserve(Utf8.size());
    converter.AppendConverted(Utf8, out, kSjisReplacement);
    return out;
}

}  // namespace jconv
