// MIME parameters and the file names made from them, over arbitrary field
// text: a name is always UTF-8 and always a plain file name.
#include "mime/parameters.h"
#include "platform/utf8.h"
#include "pop3/attachment_names.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view field(reinterpret_cast<const char*>(data), size);
    (void)mime::MimeParameter(field, "boundary", mime::TParameterText::Bytes);
    for (const char* parameter : {"filename", "name"}) {
        const auto name = mime::MimeParameter(field, parameter);
        if (name && !IsValidUtf8(*name))
            std::abort();
        const std::string safe = SafeAttachmentName(name.value_or(std::string(field)));
        if (safe.empty() || safe.front() == '.' || safe.find('/') != std::string::npos
            || safe.find('\0') != std::string::npos || safe.size() > kMaxAttachmentName || !IsValidUtf8(safe))
            std::abort();
    }
    return 0;
}
