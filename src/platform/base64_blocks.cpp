#include "platform/base64_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The nibble method of W. Mula and D. Lemire, on each 16-byte lane: a
// character is in the alphabet when the classes of its low and of its high
// nibble share no bit; its value is the character plus an offset chosen by
// its high nibble ('/' has one of its own); then pairs of sextets are
// merged into 12 bits, pairs of those into 24, and the three bytes of each
// group are gathered in order, twelve to a lane.
struct TLaneTable {
    alignas(16) signed char Bytes[16];
};
constexpr TLaneTable kLowClass{
    {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A}};
constexpr TLaneTable kHighClass{
    {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}};
constexpr TLaneTable kOffsets{{0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr TLaneTable kGather{{2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1}};

__attribute__((target("ssse3"))) inline __m128i Lane(const TLaneTable& Table)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(Table.Bytes));
}

__attribute__((target("avx2"))) inline __m256i BothLanes(const TLaneTable& Table)
{
    return _mm256_broadcastsi128_si256(Lane(Table));
}

// One step of sixteen characters at In + Run.Read: a whole block of alphabet
// characters, or the whole groups before whatever ends them, and then the
// line ends after them. False when it cannot go on: too little text or
// room left, or it stands before something that is not its own (padding, a
// foreign character, a group cut short).
__attribute__((target("ssse3"))) inline bool Step16(const char* In, std::size_t InSize, char* Out, std::size_t Room,
                                                    TBase64Run& Run)
{
    if (InSize - Run.Read < 16 || Room - Run.Written < 16)
        return false;
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + Run.Read));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i shared = _mm_and_si128(_mm_shuffle_epi8(Lane(kLowClass), _mm_and_si128(text, nibble)),
                                         _mm_shuffle_epi8(Lane(kHighClass), high));
    const auto inAlphabet = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(shared, _mm_setzero_si128())));
    // Each group's bytes depend on its own four characters only, so the
    // groups before the first foreign character are right whatever follows;
    // the store covers all four, only the whole ones count.
    const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    const __m128i sextets = _mm_add_epi8(text, _mm_shuffle_epi8(Lane(kOffsets), _mm_add_epi8(slash, high)));
    const __m128i groups =
        _mm_madd_epi16(_mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140)), _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Run.Written), _mm_shuffle_epi8(groups, Lane(kGather)));
    if (inAlphabet == 0xFFFF) {
        Run.Read += 16;
        Run.Written += 12;
        return true;
    }
    const auto leading = static_cast<std::size_t>(__builtin_ctz(~inAlphabet));  // alphabet characters first
    Run.Read += leading / 4 * 4;
    Run.Written += leading / 4 * 3;
    // At an alphabet character when the group was cut short, else at what
    // cut the run: only a line end is stepped over.
    if (!IsLineEnd(In[Run.Read]))
        return false;
    while (Run.Read < InSize && IsLineEnd(In[Run.Read]))
        ++Run.Read;
    return true;
}

__attribute__((target("ssse3"))) TBase64Run DecodeSsse3(const char* In, std::size_t InSize, char* Out,
                                                        std::size_t Room)
{
    TBase64Run run;
    while (Step16(In, InSize, Out, Room, run)) {
    }
    return run;
}

// Thirty-two characters at a time while they are all in the alphabet; the
// end of a line and what follows it go sixteen at a time.
__attribute__((target("avx2"))) TBase64Run DecodeAvx2(const char* In, std::size_t InSize, char* Out, std::size_t Room)
{
    const __m256i lowClass = BothLanes(kLowClass);
    const __m256i highClass = BothLanes(kHighClass);
    const __m256i offsets = BothLanes(kOffsets);
    const __m256i gather = BothLanes(kGather);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i compact = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);  // the two lanes' twelve bytes together
    TBase64Run run;
    do {
        while (InSize - run.Read >= 32 && Room - run.Written >= 32) {
            const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In + run.Read));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
            const __m256i shared = _mm256_and_si256(_mm256_shuffle_epi8(lowClass, _mm256_and_si256(text, nibble)),
                                                    _mm256_shuffle_epi8(highClass, high));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(shared, _mm256_setzero_si256())) != -1)
                break;
            const __m256i sextets = _mm256_add_epi8(
                text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high)));
            const __m256i groups = _mm256_madd_epi16(_mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140)),
                                                     _mm256_set1_epi32(0x00011000));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + run.Written),
                                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), compact));
            run.Read += 32;
            run.Written += 24;
        }
    } while (Step16(In, InSize, Out, Room, run));
    return run;
}

using TDecodeRun = TBase64Run (*)(const char*, std::size_t, char*, std::size_t);

TBase64Run DecodeNothing(const char*, std::size_t, char*, std::size_t) { return {}; }

// The widest path this processor has.
TDecodeRun ChooseDecodeRun()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return DecodeAvx2;
    if (__builtin_cpu_supports("ssse3"))
        return DecodeSsse3;
    return DecodeNothing;
}

}  // namespace

TBase64Run DecodeBase64Run(const char* In, std::size_t InSize, char* Out, std::size_t Room)
{
    static const TDecodeRun decode = ChooseDecodeRun();
    return decode(In, InSize, Out, Room);
}

#else

TBase64Run DecodeBase64Run(const char*, std::size_t, char*, std::size_t)
{
    return {};
}

#endif
