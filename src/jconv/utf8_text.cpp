#include "jconv/utf8_text.h"

#include <cstdint>

namespace jconv {

void AppendCodePoint(std::string& Out, char32_t CodePoint)
{
    const auto c = static_cast<std::uint32_t>(CodePoint);
    if (c < 0x80) {
        Out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        Out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string PrintableLine(std::string_view Text)
{
    std::string line;
    line.reserve(Text.size());
    for (std::size_t p = 0; p < Text.size(); ++p) {
        const auto c = static_cast<unsigned char>(Text[p]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            line.push_back('?');
        } else if (c == 0xC2 && p + 1 < Text.size() && static_cast<unsigned char>(Text[p + 1]) < 0xA0) {
            // U+0080..U+009F, the C1 controls
            line.push_back('?');
            ++p;
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    return line;
}

}  // namespace jconv
