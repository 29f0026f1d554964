// ISO-2022-JP to UTF-8 code by code: every JIS X 0208 row and cell reads as
// code page 932 reads its Shift-JIS pair, or as U+FFFD where it has no
// character (the table is built by one conversion of all codes at once).

#include "jconv/jis_to_sjis.h"
#include "jconv/jis_to_utf8.h"
#include "hex_bytes.h"
#include "platform/iconv_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using jconv_test::ToHex;

TEST(JisToUtf8, EveryCodeAsCodePage932ReadsItsPair)
{
    IconvToUtf8 cp932("CP932");
    ASSERT_TRUE(cp932.Usable());
    int withCharacter = 0;
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            char sjis[2];
            jconv::WriteSjisPair(sjis, static_cast<unsigned char>(row), static_cast<unsigned char>(cell));
            std::string expected;
            if (!cp932.AppendExact(std::string_view(sjis, 2), expected) || expected.size() < 2 || expected.size() > 3)
                expected = "\uFFFD";
            else
                ++withCharacter;
            std::string decoded;
            const char jis[] = {'\x1B', '$', 'B', static_cast<char>(row), static_cast<char>(cell)};
            jconv::AppendJisAsUtf8(std::string_view(jis, sizeof jis), decoded);
            ASSERT_EQ(ToHex(decoded), ToHex(expected)) << "row " << row << " cell " << cell;
        }
    }
    // JIS X 0208 with the NEC special row and the IBM extensions.
    EXPECT_GT(withCharacter, 7000);
}

}  // namespace
