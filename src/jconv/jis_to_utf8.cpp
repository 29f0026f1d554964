#include "jconv/jis_to_utf8.h"

#include "platform/iconv_converter.h"
#include "jconv/jis_to_sjis.h"
#include "jconv/utf8_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace jconv {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr std::size_t kCells = 94;

// One UTF-8 character in the low three bytes, its length in the top byte.
using PackedUtf8 = std::uint32_t;

PackedUtf8 Pack(std::string_view Utf8)
{
    PackedUtf8 packed = static_cast<PackedUtf8>(Utf8.size()) << 24;
    for (std::size_t i = 0; i < Utf8.size(); ++i)
        packed |= static_cast<PackedUtf8>(static_cast<unsigned char>(Utf8[i])) << (8 * i);
    return packed;
}

// Every JIS X 0208 row and cell, through the Shift-JIS arithmetic and code
// page 932; a code that has no character there is U+FFFD. All the codes go
// to iconv in one text, each as its pair and a line end: a code iconv
// rejects comes out with U+FFFD in its line, and the next line starts afresh.
std::array<PackedUtf8, kCells * kCells> BuildTable()
{
    std::array<PackedUtf8, kCells * kCells> table{};
    table.fill(Pack(kReplacementUtf8));
    IconvToUtf8 cp932("CP932");
    if (!cp932.Usable())
        return table;
    std::string sjis;
    sjis.reserve(table.size() * 3);
    for (std::size_t row = 0; row < kCells; ++row) {
        for (std::size_t cell = 0; cell < kCells; ++cell) {
            char pair[2];
            WriteSjisPair(pair, static_cast<unsigned char>(0x21 + row), static_cast<unsigned char>(0x21 + cell));
            sjis.append(pair, 2);
            sjis.push_back('\n');
        }
    }
    std::string utf8;
    utf8.reserve(table.size() * 4);
    cp932.AppendConverted(sjis, utf8);
    std::string_view lines = utf8;
    for (PackedUtf8& code : table) {
        const std::size_t end = lines.find('\n');
        if (end == std::string_view::npos)
            break;
        const std::string_view character = lines.substr(0, end);
        if (character.size() >= 2 && character.size() <= 3 && character.find(kReplacementUtf8) == std::string_view::npos)
            code = Pack(character);
        lines.remove_prefix(end + 1);
    }
    return table;
}

const std::array<PackedUtf8, kCells * kCells>& Table()
{
    static const std::array<PackedUtf8, kCells * kCells> table = BuildTable();
    return table;
}

// Writes all four bytes and advances by the character's length: the bound
// leaves room for the spare byte.
inline char* Put(char* Out, PackedUtf8 Packed)
{
    const std::uint32_t bytes = Packed & 0xFFFFFFu;
    std::memcpy(Out, &bytes, sizeof bytes);
    return Out + (Packed >> 24);
}

constexpr PackedUtf8 kPackedReplacement = 0x03BDBFEFu;  // EF BF BD

enum class Mode { Ascii, TwoByte, Kana };

}  // namespace

char* WriteJisAsUtf8(std::string_view Jis, char* Out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(Jis.data());
    const std::size_t n = Jis.size();
    const auto& table = Table();
    Mode mode = Mode::Ascii;
    std::size_t p = 0;
    while (p < n) {
        const unsigned char c = in[p];
        if (c == kEsc && n - p >= 3) {
            const unsigned char i1 = in[p + 1];
            const unsigned char i2 = in[p + 2];
            bool known = true;
            if (i1 == '$' && (i2 == 'B' || i2 == '@'))
                mode = Mode::TwoByte;
            else if (i1 == '(' && (i2 == 'B' || i2 == 'J'))
                mode = Mode::Ascii;
            else if (i1 == '(' && i2 == 'I')
                mode = Mode::Kana;
            else
                known = false;
            if (known) {
                p += 3;
                continue;
            }
        }
        switch (mode) {
        case Mode::TwoByte:
            // Pairs until a byte that might begin an escape sits at a pair
            // boundary; the first pair may itself start with a stray ESC.
            do {
                if (n - p < 2) {
                    p = n;  // an odd last byte is dropped
                    break;
                }
                const unsigned row = static_cast<unsigned>(in[p]) - 0x21u;
                const unsigned cell = static_cast<unsigned>(in[p + 1]) - 0x21u;
                p += 2;
                if (row >= kCells)
                    continue;  // no row byte: the pair is dropped
                Out = Put(Out, cell < kCells ? table[row * kCells + cell] : kPackedReplacement);
            } while (p < n && in[p] != kEsc);
            break;
        case Mode::Kana:
            ++p;
            if (c >= 0x21 && c <= 0x5F) {
                // U+FF61..U+FF9F, half-width katakana
                const unsigned code = 0xFF61u + (c - 0x21u);
                *Out++ = static_cast<char>(0xE0 | (code >> 12));
                *Out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *Out++ = static_cast<char>(0x80 | (code & 0x3F));
            } else if (c < 0x80) {
                *Out++ = static_cast<char>(c);
            } else {
                Out = Put(Out, kPackedReplacement);
            }
            break;
        case Mode::Ascii:
            // The byte at p is data whatever it is (an ESC here begins no
            // known escape); the run after it goes up to the next ESC.
            do {
                if (in[p] < 0x80)
                    *Out++ = static_cast<char>(in[p]);
                else
                    Out = Put(Out, kPackedReplacement);
                ++p;
            } while (p < n && in[p] != kEsc);
            break;
        }
    }
    return Out;
}

void AppendJisAsUtf8(std::string_view Jis, std::string& Out)
{
    const std::size_t start = Out.size();
    Out.resize(start + JisUtf8Bound(Jis.size()));
    char* const end = WriteJisAsUtf8(Jis, Out.data() + start);
    Out.resize(static_cast<std::size_t>(end - Out.data()));
}

}  // namespace jconv
