// tovik-cli decode-header: a filter whose output lines are DecodeHeader of
// its input lines, byte for byte.

#include "cli_process.h"
#include "jconv/zt_conv.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Lines = std::vector<std::string>;

// Builds a string from byte values; each int is narrowed to char, so values from 0x80 up keep
// their bit pattern.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s += static_cast<char>(v);
    return s;
}

// Spells each byte as two upper-case hex digits and a space, so that a failed comparison shows
// where the bytes differ. For example, "A\n" becomes "41 0A ".
std::string Hex(const std::string& bytes)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

struct Row {
    std::string input;
    std::string output;
};

// Inputs and expected bytes of the header decoder, a row per line of input.
const std::vector<Row>& Table()
{
    // The expected bytes here are Shift-JIS, the default output. The rows also pin down the edge
    // cases. Charset and encoding names match in either case. A stray "?=" outside a word is
    // dropped: "1+1?=2" gives "1+12". An unterminated word at the end of the line vanishes. A
    // UTF-8 word is not decoded without --all, and only its closing "?=" is removed.
    static const std::vector<Row> rows = {
        {"", ""},
        {"Hello", "Hello"},
        {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", Bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67})},
        {"=?iso-2022-jp?b?GyRCJUYlOSVIGyhC?=", Bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67})},
        {" =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", Bytes({0x20, 0x83, 0x65, 0x83, 0x58, 0x83, 0x67})},
        {"Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= ok", "Re: " + Bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67}) + " ok"},
        {"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", Bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA})},
        {"=?ISO-2022-JP?B?GyRCJEgbKEI=?= =?ISO-2022-JP?B?GyRCJEgbKEI=?=", Bytes({0x82, 0xC6, 0x20, 0x82, 0xC6})},
        {"=?ISO-2022-JP?B?GyRCJEgbKEI=?==?ISO-2022-JP?B?GyRCJEgbKEI=?=", Bytes({0x82, 0xC6}) + "=?ISO-2022-JP?B?GyRCJEgbKEI="},
        {"=?ISO-2022-JP?B?GyRCJUYlOSVI?= =?ISO-2022-JP?B?GyhC?=", Bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x20})},
        {"=?ISO-2022-JP?B?GyRCJUY=?= =?ISO-2022-JP?B?JTklSBsoQg==?=", Bytes({0x83, 0x65, 0x20, 0x25, 0x39, 0x25, 0x48})},
        {"=?ISO-2022-JP?B?GyRCJEg=?=x", Bytes({0x82, 0xC6, 0x78})},
        {"abc =?ISO-2022-JP?B?GyRCJUYl", "abc "},
        {"=?ISO-2022-JP?B?" "?=x", "x"},  // split: no trigraph
        {"1+1?=2", "1+12"},
        {"a?=?=b", "a?=b"},
        {"=?UTF-8?B?44GC?=", "=?UTF-8?B?44GC"},
        {"=?ISO-2022-JP?B?GyRC=?ISO-2022-JP?B?JEgbKEI=?=!", Bytes({0x82, 0xC6, 0x21})},
    };
    return rows;
}

TEST(CliDecodeHeader, EachInputLineGivesItsDecodedLine)
{
    std::string input;
    for (const Row& row : Table())
        input += row.input + "\n";
    // All rows go to one process, one per line, so the output lines must match the table rows in
    // order and in count.
    const CliRun run = RunCli({"decode-header"}, {.input = input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Lines out = SplitLines(run.out);
    ASSERT_EQ(out.size(), Table().size()) << run.out;
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(Hex(out[i]), Hex(Table()[i].output)) << "input: " << Table()[i].input;
}

TEST(CliDecodeHeader, LineEndsAndEmptyInput)
{
    // The string literal with \0 needs an explicit length of 9, because the std::string
    // constructor taking a bare char pointer would stop at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"\n", "\n"},
        {"no line end", "no line end\n"},  // a last line without LF is still a line
        {"a\nb", "a\nb\n"},
        {"cr stays\r\n", "cr stays\r\n"},  // only the LF ends a line
        {std::string("nul\0byte\n", 9), std::string("nul\0byte\n", 9)},
    };
    for (const auto& [input, output] : cases) {
        const CliRun run = RunCli({"decode-header"}, {.input = input});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Hex(run.out), Hex(output)) << testing::PrintToString(input);
    }
}

TEST(CliDecodeHeader, Utf8IsOnlyOnRequest)
{
    const std::string input = "Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\n";
    // Without a flag the output is Shift-JIS, the same as with --sjis. With both flags, the later
    // one, --sjis here, decides.
    EXPECT_EQ(RunCli({"decode-header", "--utf8"}, {.input = input}).out, "Re: テスト\n");
    EXPECT_EQ(RunCli({"decode-header", "--sjis"}, {.input = input}).out, "Re: \x83\x65\x83\x58\x83\x67\n");
    EXPECT_EQ(RunCli({"decode-header", "--utf8", "--sjis"}, {.input = input}).out, "Re: \x83\x65\x83\x58\x83\x67\n");
}

TEST(CliDecodeHeader, AllDecodesTodaysMailInUtf8)
{
    const std::vector<Row> rows = {
        {"Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "Re: テスト"},
        {"=?utf-8?b?44GC?= =?UTF-8?Q?=E3=81=84_?= x", "あい  x"},
        {"=?EUC-JP?B?xvzL3A==?= =?iso-2022-jp?b?GyhJMTIbKEI=?=", "日本ｱｲ"},
        // Clean in no reading: Shift-JIS, U+FFFD where it fails.
        {"\xE3\x81\x82 \x82\xA0", "縺\uFFFD あ"},
        {"\x82\xA0\x82\xA2", "あい"},
        {"=?x-none?b?44GC?= =?utf-8?b?44G*?=", "=?x-none?b?44GC?= =?utf-8?b?44G*?="},
        {"=?utf-8?q?two=0Alines?=", "two?lines"},
        {"crlf input\r", "crlf input"},
        {"", ""},
    };
    std::string input;
    for (const Row& row : rows)
        input += row.input + "\n";
    // --all gives UTF-8 in whichever order it appears with --utf8. Under it, an unknown charset or
    // broken base64 is left as written, a line feed inside a word shows as '?', and a trailing CR
    // is removed.
    for (const Lines& flags : {Lines{"--all"}, Lines{"--all", "--utf8"}, Lines{"--utf8", "--all"}}) {
        Lines args = {"decode-header"};
        args.insert(args.end(), flags.begin(), flags.end());
        const CliRun run = RunCli(args, {.input = input});
        EXPECT_EQ(run.status, 0);
        const Lines out = SplitLines(run.out);
        ASSERT_EQ(out.size(), rows.size()) << run.out;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(Hex(out[i]), Hex(rows[i].output)) << "input: " << rows[i].input;
    }
}

TEST(CliDecodeHeader, AllWithSjisWritesTheGetaMarkForTheRest)
{
    // Under --all with --sjis, each character that Shift-JIS cannot hold is written as the pair
    // 0x81 0xAC.
    const std::string input = "=?utf-8?b?44GC8J+YgA==?= caf=?utf-8?q?=C3=A9?=\n";
    EXPECT_EQ(Hex(RunCli({"decode-header", "--all", "--sjis"}, {.input = input}).out),
              Hex("\x82\xA0\x81\xAC caf\x81\xAC\n"));
}

TEST(CliDecodeHeader, LargeInputKeepsEveryLine)
{
    // Lines of every length around the stdio buffer sizes, and one of a
    // megabyte: none may be merged, split or lost.
    const TZtConv conv;
    std::string input;
    std::string expected;
    std::uint32_t seed = 12345;
    const std::string word = "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=";
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string line = "Subject " + std::to_string(i) + " ";
        const std::size_t length = i == 7777 ? (1u << 20) : (seed >> 16) % 300;
        while (line.size() < length)
            line += (line.size() / 7) % 3 == 0 ? word : "plain ";
        input += line + "\n";
        // The expected text comes from the library's DecodeHeader in this process, so the program
        // is checked against the decoder it wraps.
        expected += conv.DecodeHeader(line) + "\n";
    }
    const CliRun run = RunCli({"decode-header"}, {.input = input});
    EXPECT_EQ(run.status, 0);
    // The sizes are compared first so that a failure reports them. The full comparison uses plain
    // == inside EXPECT_TRUE, so a megabyte of text is not printed.
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected);
}

}  // namespace
