#include "jconv/utf8_text.h"

#include <bit>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// Where the first byte that may need changing is (a C0 control or tab, DEL,
// 0xC2 that may begin a C1 control), or Text.size(). Sixteen bytes at a
// time: nearly every line has none.
std::size_t FirstSuspect(std::string_view Text)
{
    std::size_t p = 0;
#ifdef __SSE2__
    const __m128i c0 = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    for (; Text.size() - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + p));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, c0), chunk);  // chunk <= 0x1F
        const __m128i suspect = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(chunk, del), _mm_cmpeq_epi8(chunk, c2)));
        if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(suspect)); found != 0)
            return p + static_cast<std::size_t>(std::countr_zero(found));
    }
#endif
    for (; p < Text.size(); ++p) {
        const auto c = static_cast<unsigned char>(Text[p]);
        if (c < 0x20 || c == 0x7F || c == 0xC2)
            return p;
    }
    return p;
}

}  // namespace

std::string PrintableLine(std::string_view Text)
{
    std::string line;
    AppendPrintableLine(line, Text);
    return line;
}

void AppendPrintableLine(std::string& Out, std::string_view Text)
{
    const std::size_t start = Out.size();
    Out.append(Text);
    // Bytes change in place; a C1 control (two bytes) becomes one '?'.
    char* const line = Out.data() + start;
    const std::size_t n = Text.size();
    std::size_t to = FirstSuspect(Text);
    for (std::size_t p = to; p < n; ++p) {
        const auto c = static_cast<unsigned char>(line[p]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            line[to++] = '?';
        } else if (c == 0xC2 && p + 1 < n && static_cast<unsigned char>(line[p + 1]) < 0xA0) {
            line[to++] = '?';  // U+0080..U+009F, the C1 controls
            ++p;
        } else {
            line[to++] = static_cast<char>(c);
        }
    }
    Out.resize(start + to);
}

}  // namespace jconv
