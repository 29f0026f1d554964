#include "platform/utf8.h"

#include <algorithm>

namespace {

struct SequenceShape {
    std::size_t length = 0;  // 0: no sequence begins with this byte
    unsigned low = 0x80;     // allowed range of the second byte
    unsigned high = 0xBF;
};

SequenceShape ShapeOf(unsigned Lead)
{
    if (Lead < 0x80)
        return {1};
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return {2};
    if (Lead == 0xE0)
        return {3, 0xA0};  // no overlong forms
    if (Lead == 0xED)
        return {3, 0x80, 0x9F};  // no surrogates
    if (Lead >= 0xE1 && Lead <= 0xEF)
        return {3};
    if (Lead == 0xF0)
        return {4, 0x90};
    if (Lead == 0xF4)
        return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    if (Lead >= 0xF1 && Lead <= 0xF3)
        return {4};
    return {};
}

// How many bytes at the front of Text fit the sequence its first byte begins.
std::size_t Fitting(std::string_view Text, const SequenceShape& Shape)
{
    const auto byte = [&Text](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    if (Shape.length <= 1)
        return Shape.length;
    if (Text.size() < 2 || byte(1) < Shape.low || byte(1) > Shape.high)
        return 1;
    std::size_t i = 2;
    while (i < Shape.length && i < Text.size() && (byte(i) & 0xC0u) == 0x80u)
        ++i;
    return i;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view Text)
{
    if (Text.empty())
        return 0;
    const SequenceShape shape = ShapeOf(static_cast<unsigned char>(Text[0]));
    return shape.length != 0 && Fitting(Text, shape) == shape.length ? shape.length : 0;
}

std::size_t Utf8BrokenLength(std::string_view Text)
{
    const SequenceShape shape = ShapeOf(static_cast<unsigned char>(Text[0]));
    return shape.length == 0 ? 1 : std::max<std::size_t>(1, Fitting(Text, shape));
}

bool IsValidUtf8(std::string_view Text)
{
    std::size_t p = 0;
    while (p < Text.size()) {
        // ASCII in steps of one without the full test: most header text is.
        if (static_cast<unsigned char>(Text[p]) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(Text.substr(p));
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

void AppendUtf8Repaired(std::string& Out, std::string_view Text)
{
    std::size_t p = 0;
    while (p < Text.size()) {
        std::size_t run = p;
        while (run < Text.size()) {
            const std::size_t length = Utf8SequenceAt(Text.substr(run));
            if (length == 0)
                break;
            run += length;
        }
        Out.append(Text.substr(p, run - p));
        if (run < Text.size()) {
            Out.append(kReplacementUtf8);
            run += Utf8BrokenLength(Text.substr(run));
        }
        p = run;
    }
}
