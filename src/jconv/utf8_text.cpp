#include "jconv/utf8_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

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

#ifdef __SSE2__
// Which of sixteen bytes may need changing: a C0 control or tab, DEL, or
// 0xC2 that may begin a C1 control.
unsigned SuspectBytes(__m128i Chunk)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(Chunk, _mm_set1_epi8(0x1F)), Chunk);  // <= 0x1F
    const __m128i del = _mm_cmpeq_epi8(Chunk, _mm_set1_epi8(0x7F));
    const __m128i c2 = _mm_cmpeq_epi8(Chunk, _mm_set1_epi8(static_cast<char>(0xC2)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(del, c2))));
}
#endif

// The bytes from In to End written at Out as PrintableLine writes them, one
// by one; returns the end of what it wrote.
char* WriteChanged(const unsigned char* In, const unsigned char* End, char* Out)
{
    // A C1 control (two bytes) becomes one '?'.
    for (; In < End; ++In) {
        const unsigned char c = *In;
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            *Out++ = '?';
        } else if (c == 0xC2 && End - In > 1 && In[1] < 0xA0) {
            *Out++ = '?';  // U+0080..U+009F, the C1 controls
            ++In;
        } else {
            *Out++ = static_cast<char>(c);
        }
    }
    return Out;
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
    Out.resize(start + Text.size());
    char* const end = WritePrintableLine(Text, Out.data() + start);
    Out.resize(static_cast<std::size_t>(end - Out.data()));
}

char* WritePrintableLine(std::string_view Text, char* Out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t n = Text.size();
    std::size_t p = 0;
    // Copied sixteen bytes at a time up to the first byte that may need
    // changing: nearly every line has none.
#ifdef __SSE2__
    for (; n - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
        if (const unsigned found = SuspectBytes(chunk); found != 0) {
            const auto clean = static_cast<std::size_t>(std::countr_zero(found));
            std::memcpy(Out, in + p, clean);
            return WriteChanged(in + p + clean, in + n, Out + clean);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), chunk);
        Out += 16;
    }
    if (p > 0 && p < n) {
        // The rest within the last sixteen bytes, some copied twice.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16));
        if (SuspectBytes(chunk) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out - (p - (n - 16))), chunk);
            return Out + (n - p);
        }
    }
#endif
    return WriteChanged(in + p, in + n, Out);
}

}  // namespace jconv
