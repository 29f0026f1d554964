// MIME parameters and the file names made from them, over arbitrary field
// text: a name is always UTF-8 and always a plain file name.
#include "pop3/attachment_names.h"
#include "pop3/charset_text.h"
#include "pop3/mime_parameters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view field(reinterpret_cast<const char*>(data), size);
    (void)MimeParameter(field, "boundary", TParameterText::Bytes);
    for (const char* parameter : {"filename", "name"}) {
        const auto name = MimeParameter(field, parameter);
        if (name && !IsValidUtf8(*name))
            std::abort();
        const std::string safe = SafeAttachmentName(name.value_or(std::string(field)));
        if (safe.empty() || safe.front() == '.' || safe.find('/') != std::string::npos
            || safe.find('\0') != std::string::npos || safe.size() > kMaxAttachmentName || !IsValidUtf8(safe))
            std::abort();
    }
    return 0;
}
