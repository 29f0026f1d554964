#include "platform/base64_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

constexpr std::size_t kBlockChars = 16;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Sixteen characters into the bytes of their four groups (the nibble method
// of W. Mula and D. Lemire): a character is in the alphabet when the classes
// of its low and of its high nibble share no bit; its value is the
// character plus an offset chosen by its high nibble ('/' has one of its
// own); then pairs of sextets are merged into 12 bits, pairs of those into
// 24, and the three bytes of each group are gathered in order.
__attribute__((target("ssse3"))) TBase64Run DecodeSsse3(const char* In, std::size_t InSize, char* Out,
                                                        std::size_t Room)
{
    const __m128i lowClass = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                           0x1B, 0x1B, 0x1A);
    const __m128i highClass = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10);
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i zero = _mm_setzero_si128();
    const __m128i mergePairs = _mm_set1_epi32(0x01400140);
    const __m128i mergeQuads = _mm_set1_epi32(0x00011000);
    const __m128i gather = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);

    TBase64Run run;
    while (InSize - run.Read >= kBlockChars && Room - run.Written >= kBase64RunRoom) {
        const char* const at = In + run.Read;
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
        const __m128i low = _mm_and_si128(text, nibble);
        const __m128i shared = _mm_and_si128(_mm_shuffle_epi8(lowClass, low), _mm_shuffle_epi8(highClass, high));
        const auto inAlphabet = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(shared, zero)));
        // Each group's bytes depend on its own four characters only, so the
        // groups before the first foreign character are right whatever
        // follows; the store covers all four, only the whole ones count.
        const __m128i offset = _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), high));
        const __m128i sextets = _mm_add_epi8(text, offset);
        const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(sextets, mergePairs), mergeQuads);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + run.Written), _mm_shuffle_epi8(groups, gather));
        if (inAlphabet == 0xFFFF) {
            run.Read += kBlockChars;
            run.Written += kBlockChars / 4 * 3;
            continue;
        }
        const auto leading = static_cast<std::size_t>(__builtin_ctz(~inAlphabet));  // alphabet characters first
        run.Read += leading / 4 * 4;
        run.Written += leading / 4 * 3;
        // At an alphabet character when the group was cut short, else at
        // what cut the run: only a line end is stepped over.
        if (!IsLineEnd(In[run.Read]))
            break;
        while (run.Read < InSize && IsLineEnd(In[run.Read]))
            ++run.Read;
    }
    return run;
}

bool HasSsse3()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

}  // namespace

TBase64Run DecodeBase64Run(const char* In, std::size_t InSize, char* Out, std::size_t Room)
{
    return HasSsse3() ? DecodeSsse3(In, InSize, Out, Room) : TBase64Run{};
}

#else

TBase64Run DecodeBase64Run(const char*, std::size_t, char*, std::size_t)
{
    return {};
}

#endif
