#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "bytes are read as little-endian words");

namespace {

struct SequenceShape {
    unsigned char length = 0;  // 0: no sequence begins with this byte
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xBF;
};

constexpr SequenceShape ShapeOf(unsigned Lead)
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

// ShapeOf for every byte, looked up rather than worked out in the loops.
constexpr std::array<SequenceShape, 256> kShapes = [] {
    std::array<SequenceShape, 256> shapes{};
    for (unsigned lead = 0; lead < 256; ++lead)
        shapes[lead] = ShapeOf(lead);
    return shapes;
}();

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

bool Continuation(unsigned char Byte)
{
    return (Byte & 0xC0u) == 0x80u;
}

// How long the well-formed front of Text is. ASCII, most of header text,
// is passed over eight bytes at a time.
std::size_t WellFormedPrefix(std::string_view Text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t n = Text.size();
    std::size_t p = 0;
    while (p < n) {
        if (s[p] < 0x80) {
            for (std::uint64_t eight = 0; n - p >= 8; p += 8) {
                std::memcpy(&eight, s + p, sizeof eight);
                if ((eight & 0x8080808080808080u) != 0)
                    break;
            }
            while (p < n && s[p] < 0x80)
                ++p;
            continue;
        }
        if (n - p >= 4) {
            // Three bytes of the common kind (E1..EC, EE, EF: no second byte
            // ruled out), which kana and kanji are, with one test.
            std::uint32_t four = 0;
            std::memcpy(&four, s + p, sizeof four);
            const unsigned low = four & 0x0Fu;
            if ((four & 0x00C0C0F0u) == 0x008080E0u && low != 0x0 && low != 0xD) {
                p += 3;
                continue;
            }
        }
        const SequenceShape shape = kShapes[s[p]];
        if (shape.length == 0 || n - p < shape.length || s[p + 1] < shape.low || s[p + 1] > shape.high)
            return p;
        if (shape.length >= 3 && !Continuation(s[p + 2]))
            return p;
        if (shape.length == 4 && !Continuation(s[p + 3]))
            return p;
        p += shape.length;
    }
    return n;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view Text)
{
    if (Text.empty())
        return 0;
    const SequenceShape shape = kShapes[static_cast<unsigned char>(Text[0])];
    return shape.length != 0 && Fitting(Text, shape) == shape.length ? shape.length : 0;
}

std::size_t Utf8BrokenLength(std::string_view Text)
{
    const SequenceShape shape = kShapes[static_cast<unsigned char>(Text[0])];
    return shape.length == 0 ? 1 : std::max<std::size_t>(1, Fitting(Text, shape));
}

bool IsValidUtf8(std::string_view Text)
{
    return WellFormedPrefix(Text) == Text.size();
}

void AppendUtf8Repaired(std::string& Out, std::string_view Text)
{
    for (;;) {
        const std::size_t wellFormed = WellFormedPrefix(Text);
        Out.append(Text.substr(0, wellFormed));
        Text.remove_prefix(wellFormed);
        if (Text.empty())
            return;
        Out.append(kReplacementUtf8);
        Text.remove_prefix(Utf8BrokenLength(Text));
    }
}
