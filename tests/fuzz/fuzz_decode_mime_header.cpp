// The header decoder for today's mail over arbitrary bytes: never crashes,
// always gives valid UTF-8, and its output survives the two ways out.
#include "jconv/sjis_output.h"
#include "jconv/utf8_text.h"
#include "mime/encoded_words.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string decoded = mime::DecodeEncodedWords(input);
    if (!IsValidUtf8(decoded))
        std::abort();
    const std::string line = jconv::PrintableLine(decoded);
    for (const char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            std::abort();
    jconv::Utf8ToSjisWithGeta(line);
    return 0;
}
