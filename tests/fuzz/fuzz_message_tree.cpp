// The MIME tree of arbitrary bytes: never crashes or loops, nests no deeper
// than its bound, and every part's text and file name is valid UTF-8.
#include "mime/message_tree.h"
#include "platform/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(const mime::TMimePart& Part, int Depth)
{
    if (Depth > mime::kMaxMimeDepth + 1 || Part.contentType.empty())
        std::abort();
    if (!IsValidUtf8(mime::PartText(Part)) || !IsValidUtf8(Part.fileName))
        std::abort();
    for (const mime::TMimePart& part : Part.parts)
        Check(part, Depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    Check(mime::ParseMessage(message), 0);
    return 0;
}
