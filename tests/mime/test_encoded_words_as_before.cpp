// Where the old display decoded a Subject, the new decoder gives the same
// characters: the old Shift-JIS result read as code page 932.

#include "mime/encoded_words.h"
#include "jconv/zt_conv.h"
#include "base64_encode.h"
#include "hex_bytes.h"
#include "iconv_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using jconv_test::Base64Encode;
using jconv_test::IconvCodec;
using jconv_test::ToHex;

const IconvCodec& Cp932ToUtf8()
{
    static const IconvCodec codec("UTF-8", "CP932");
    return codec;
}

std::string Word(const std::string& jis)
{
    return "=?ISO-2022-JP?B?" + Base64Encode(jis) + "?=";
}

// Every two-byte code, the NEC and IBM rows included: what code page 932 has
// reads the same, a code it lacks is one U+FFFD.
TEST(AsBefore, EveryTwoByteCodeReadsAsCodePage932)
{
    const TZtConv old;
    int compared = 0;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const std::string word = Word(std::string("\x1B$B") + static_cast<char>(row) +
                                          static_cast<char>(cell) + "\x1B(B");
            const auto before = Cp932ToUtf8().Convert(old.DecodeHeader(word));
            const std::string now = mime::DecodeEncodedWords(word);
            if (before) {
                ++compared;
                ASSERT_EQ(ToHex(now), ToHex(*before)) << "JIS " << std::hex << row << ' ' << cell;
            } else {
                ASSERT_EQ(now, "\uFFFD") << "JIS " << std::hex << row << ' ' << cell;
            }
        }
    }
    // 6879 of JIS X 0208, 83 of the NEC special row, 374 in the IBM rows.
    EXPECT_EQ(compared, 7336);
}

// Random Subjects in the shape the old decoder handles: text, then words of
// ISO-2022-JP, each closed and set off from the next by text other than blanks.
TEST(AsBefore, RandomSubjectsReadTheSame)
{
    const TZtConv old;
    std::mt19937 random(1468);
    const auto roll = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int n = 0; n < 3000; ++n) {
        std::string subject = roll(0, 1) ? "Re: " : "";
        const int words = roll(1, 4);
        for (int w = 0; w < words; ++w) {
            if (w > 0)
                subject += roll(0, 1) ? " / " : "-";
            std::string jis;
            bool twoByte = false;
            for (int c = roll(1, 12); c > 0; --c) {
                if (roll(0, 4) == 0 || !twoByte) {
                    twoByte = !twoByte;
                    jis += twoByte ? "\x1B$B" : "\x1B(B";
                }
                if (!twoByte) {
                    jis += static_cast<char>(roll(0x21, 0x7E));
                    continue;
                }
                // Kana, kanji, the NEC special row, the IBM rows.
                static constexpr int kRows[] = {0x24, 0x25, 0x30, 0x3B, 0x4F, 0x50, 0x6F, 0x2D, 0x79, 0x7C};
                jis += static_cast<char>(kRows[roll(0, 9)]);
                jis += static_cast<char>(roll(0x21, 0x7E));
            }
            if (twoByte)
                jis += "\x1B(B";
            subject += Word(jis);
        }
        const auto before = Cp932ToUtf8().Convert(old.DecodeHeader(subject));
        if (!before)
            continue;  // a code code page 932 lacks: the row above covers it
        ASSERT_EQ(ToHex(mime::DecodeEncodedWords(subject)), ToHex(*before)) << subject;
    }
}

}  // namespace
