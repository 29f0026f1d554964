/*
 * These tests exercise the base64 and uuencode decoding of TUUProcessor and TUUBlockDecoder. A
 * helper runs the processor over string streams, and test-only encoders turn seeded random bytes
 * into text for round trips. Named cases pin down padding, line ends, foreign characters, begin
 * and end lines, and short or stripped uu lines. TUUBlockDecoder is fed text in arbitrary pieces
 * and must produce the same bytes as a whole-text decode. Stream buffers that refuse writes or
 * throw on reads check that I/O failures surface as EFileError, and that a missing output stream
 * raises std::logic_error.
 */
#include "platform/uu_processor.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// Sets InputStream, OutputStream and Method before calling Decode, and returns everything the
// decoder wrote.
std::string Decode(TUUMethod method, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    TUUProcessor codec;
    codec.InputStream = &in;
    codec.OutputStream = &out;
    codec.Method = method;
    codec.Decode();
    return out.str();
}

// The seed fixes the bytes, so a failing size reproduces; each char keeps only the low byte of a
// generator value.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Test-only encoders, written straight from the formats.
std::string EncodeBase64(std::string_view bytes, std::size_t lineLength, std::string_view eol)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string chars;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // n is 1 to 3 for the last group; absent bytes count as zero, so bits always holds 24
        // bits.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        // n bytes need n+1 characters and the rest are '='; for n=1 with 'f' (0x66), bits is
        // 0x660000, giving sextets 25 and 32, so "Zg==".
        for (std::size_t k = 0; k < 4; ++k)
            chars += k <= n ? alphabet[(bits >> (18 - 6 * k)) & 63] : '=';
    }
    std::string text;
    // Every line, the last included, gets eol; append clamps a short final slice, and empty input
    // yields empty text.
    for (std::size_t i = 0; i < chars.size(); i += lineLength)
        text.append(chars, i, lineLength).append(eol);
    return text;
}

// zero: the character for a zero sextet, '`' or (old style) ' '.
std::string EncodeUu(std::string_view bytes, std::string_view eol, char zero = '`')
{
    // A count or sextet v becomes v+32, so 3 is '#' and 45 is 'M'; zero becomes the chosen zero
    // character.
    const auto put = [zero](unsigned value) { return value == 0 ? zero : static_cast<char>(value + 32); };
    std::string text = "begin 644 data.bin"s.append(eol);
    for (std::size_t i = 0; i < bytes.size(); i += 45) {
        const std::size_t n = std::min<std::size_t>(45, bytes.size() - i);
        // Full lines carry 45 bytes, so their count character is 'M'; the final line carries the
        // remainder.
        text += put(static_cast<unsigned>(n));
        // A partial last group still emits four characters, so a line can hold more characters
        // than its count needs.
        for (std::size_t g = 0; g < n; g += 3) {
            unsigned bits = 0;
            for (std::size_t k = 0; k < 3; ++k)
                bits = (bits << 8) | (g + k < n ? static_cast<unsigned char>(bytes[i + g + k]) : 0U);
            for (int k = 0; k < 4; ++k)
                text += put((bits >> (18 - 6 * k)) & 63);
        }
        text.append(eol);
    }
    // A zero-count line ('`') followed by "end" closes the data.
    return text.append("`").append(eol).append("end").append(eol);
}

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Lets gtest print a case by its name instead of its binary bytes.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

// gtest uses the returned name in the test's name, which is why case names use only letters and
// underscores.
std::string CaseName(const ::testing::TestParamInfo<DecodeCase>& param)
{
    return param.param.name;
}

// ---- base64 ----

class Base64Lines : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Lines, DecodeToTheirBytes)
{
    EXPECT_EQ(Decode(uuMime, GetParam().input), GetParam().expected);
}

// Padding ends the data, and one '=' is enough. '=' before any data is skipped. A lone trailing
// character carries only 6 bits, which is not a full byte, so it is dropped.
INSTANTIATE_TEST_SUITE_P(
    Known, Base64Lines,
    ::testing::Values(DecodeCase{"empty", "", ""},
                      DecodeCase{"one_byte", "Zg==", "f"},
                      DecodeCase{"two_bytes", "Zm8=", "fo"},
                      DecodeCase{"three_bytes", "Zm9v", "foo"},
                      DecodeCase{"four_bytes", "Zm9vYg==", "foob"},
                      DecodeCase{"five_bytes", "Zm9vYmE=", "fooba"},
                      DecodeCase{"six_bytes", "Zm9vYmFy", "foobar"},
                      DecodeCase{"alphabet_ends_and_high_bytes", "/+8=", "\xFF\xEF"},
                      DecodeCase{"nul_bytes", "AAAA", "\0\0\0"s},
                      DecodeCase{"crlf_lines", "Zm9v\r\nYmFy\r\n", "foobar"},
                      DecodeCase{"lf_lines", "Zm9v\nYmFy", "foobar"},
                      DecodeCase{"group_across_line_end", "Zm\r\n9vYm\r\nFy\r\n", "foobar"},
                      DecodeCase{"foreign_characters_skipped", " Zm\t9v*Ym!F-y\x80\xFF", "foobar"},
                      // The padding closes the data; nothing after it is decoded.
                      DecodeCase{"padding_ends_the_data", "Zg==Zm8=\r\nZm9v\r\n", "f"},
                      DecodeCase{"one_pad_is_enough", "Zg=Zm9v", "f"},
                      DecodeCase{"padded_line_then_more_lines_ignored", "Zm9vYg==\r\nZm9v\r\nYmFy\r\n", "foob"},
                      DecodeCase{"epilogue_after_padding_ignored", "PGI+PC9iPg==\r\nthis is the epilogue, 30 bytes\r\n",
                                 "<b></b>"},
                      DecodeCase{"stray_padding_ignored", "==Zm9v==", "foo"},
                      DecodeCase{"missing_padding_at_end", "Zm9vYmE", "fooba"},
                      DecodeCase{"lone_last_character_dropped", "Zm9vY", "foo"},
                      DecodeCase{"lone_character_before_padding_dropped", "Zm9vY=Zg==", "foof"}),
    CaseName);

TEST(Base64Decode, RoundTripsRandomBinaryAcrossBlocksAndLineShapes)
{
    // Sizes around the 3-byte groups and larger than the codec's read block.
    for (const std::size_t size : {1U, 2U, 3U, 57U, 58U, 65536U, 1000001U}) {
        // Each size gets its own seed and so its own data.
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        // 73 is not a multiple of 4, so groups are split across line ends; 4 gives one group per
        // line.
        for (const std::size_t lineLength : {76U, 73U, 4U}) {
            for (const std::string_view eol : {"\r\n", "\n"}) {
                SCOPED_TRACE(::testing::Message() << size << " bytes, lines of " << lineLength);
                EXPECT_EQ(Decode(uuMime, EncodeBase64(bytes, lineLength, eol)), bytes);
            }
        }
    }
}

// ---- uuencode ----

class UuLines : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UuLines, DecodeToTheirBytes)
{
    EXPECT_EQ(Decode(uuCode, GetParam().input), GetParam().expected);
}

// In "#0V%T", '#' gives a count of 3, and the four characters decode to "Cat". A line stripped to
// "#" yields three zero bytes. Text after "end" is ignored until the next begin line.
INSTANTIATE_TEST_SUITE_P(
    Known, UuLines,
    ::testing::Values(
        DecodeCase{"whole_file_crlf", "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
        DecodeCase{"whole_file_lf", "begin 644 cat.txt\n#0V%T\n`\nend\n", "Cat"},
        DecodeCase{"count_smaller_than_group", "\"0V$`\r\n!0P``\r\n", "CaC"},
        DecodeCase{"without_begin_line", "#0V%T\r\n", "Cat"},
        DecodeCase{"last_line_without_line_end", "begin 600 x\n#0V%T", "Cat"},
        DecodeCase{"space_as_zero_sextet", "\"0V$ \n", "Ca"},
        DecodeCase{"stripped_trailing_blanks_count_as_zero", "#\r\n\"0V$\r\n", "\0\0\0Ca"s},
        DecodeCase{"empty_and_zero_count_lines", "\r\n`\r\n \r\n\n", ""},
        DecodeCase{"foreign_characters_skipped", "#0Vx%\tT\r\n", "Cat"},
        DecodeCase{"extra_characters_after_count_ignored", "#0V%TMMMM\r\n", "Cat"},
        DecodeCase{"text_line_before_data_skipped", "here is the file:\r\nbegin 644 c\r\n#0V%T\r\nend\r\n", "Cat"},
        DecodeCase{"nothing_after_end", "#0V%T\nend  \r\n#0V%T\n", "Cat"},
        DecodeCase{"new_begin_after_end", "#0V%T\nend\nbegin 644 b\n#0V%T\nend\n", "CatCat"}),
    CaseName);

TEST(UuDecode, RoundTripsRandomBinaryAcrossBlocks)
{
    // Sizes sit around the 45-byte uu line, plus sizes spanning many read blocks.
    for (const std::size_t size : {1U, 44U, 45U, 46U, 65536U, 1000001U}) {
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) + 1);
        for (const std::string_view eol : {"\r\n", "\n"}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes");
            EXPECT_EQ(Decode(uuCode, EncodeUu(bytes, eol)), bytes);
        }
    }
}

TEST(UuDecode, LinesThatLostTheirTrailingBlanksKeepTheirLength)
{
    std::string bytes = RandomBytes(4500, 3);
    // Bytes 40 to 44 of each 45-byte line become zero, so the last group is all zero and, with ' '
    // as the zero character, ends the line in four blanks.
    for (std::size_t i = 40; i < bytes.size(); i += 45)
        bytes.replace(i, 5, 5, '\0');  // every line ends in zero bytes, encoded as blanks
    std::string text = EncodeUu(bytes, "\n", ' ');
    std::string stripped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        stripped += line.erase(line.find_last_not_of(' ') + 1) + "\n";
    // Guards that blanks were really stripped, so the decode below is tested on shortened lines.
    ASSERT_LT(stripped.size(), text.size());
    EXPECT_EQ(Decode(uuCode, stripped), bytes);
}

TEST(UuDecode, OverlongAndShortLinesDecodeOnlyWhatTheirCountSays)
{
    // 'M' means 45 bytes, so 4 MiB of characters still yield only 45 bytes.
    EXPECT_EQ(Decode(uuCode, "M" + std::string(4 * 1024 * 1024, '0') + "\n").size(), 45U);
    // A cut line is filled up to its count.
    EXPECT_EQ(Decode(uuCode, "M0V%T\n"), "Cat" + std::string(42, '\0'));
}

// ---- both ----

// Text fed in pieces that end anywhere (inside a group, a line, a CR LF)
// decodes to the bytes of the whole.
TEST(UuBlockDecoder, PiecesCutAnywhereDecodeLikeTheWhole)
{
    const std::string bytes = RandomBytes(1000, 7);
    // Both texts use CR LF lines, so pieces can split a CR from its LF.
    const std::pair<TUUMethod, std::string> texts[] = {
        {uuMime, EncodeBase64(bytes, 76, "\r\n")},
        {uuCode, EncodeUu(bytes, "\r\n")},
    };
    for (const auto& [method, text] : texts) {
        // Size 1 cuts at every character; a base64 line is 76 characters plus CR LF, so 78 matches
        // a line and 77 stops between CR and LF.
        for (const std::size_t piece : {1U, 2U, 3U, 5U, 77U, 78U, 4096U}) {
            std::ostringstream out;
            TUUBlockDecoder decoder(method, out);
            // substr clamps the last piece to what is left.
            for (std::size_t at = 0; at < text.size(); at += piece)
                decoder.Feed(std::string_view(text).substr(at, piece));
            // Finish must flush whatever the last piece left undecoded.
            decoder.Finish();
            // Comparing with == keeps a failure message to the method and piece size rather than
            // 1000 binary bytes.
            EXPECT_TRUE(out.str() == bytes) << "method " << method << ", pieces of " << piece;
        }
    }
}

TEST(UuProcessor, DecodesFromTheCurrentInputPosition)
{
    std::istringstream in("QUJD\r\nZm9v\r\n");
    // Skips "QUJD\r\n", so only "Zm9v" is read; with Method left unset the text is decoded as
    // base64.
    in.ignore(6);
    std::ostringstream out;
    TUUProcessor codec;
    codec.InputStream = &in;
    codec.OutputStream = &out;
    codec.Decode();
    EXPECT_EQ(out.str(), "foo");
}

TEST(UuProcessor, BinaryGarbageNeverFaults)
{
    const std::string garbage = RandomBytes(3 * 1024 * 1024, 11);
    // Four base64 characters make at most three bytes and skipped characters make none, so the
    // output cannot exceed 3/4 of the input.
    EXPECT_LE(Decode(uuMime, garbage).size(), garbage.size() * 3 / 4);
    EXPECT_NO_THROW(Decode(uuCode, garbage));
}

// Accepts `capacity` bytes, then fails every write.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(std::size_t capacity) : capacity_(capacity) {}

protected:
    // Returning fewer than n reports a short write to the ostream, which sets badbit; once
    // capacity_ is 0, every write fails.
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        const auto accepted = std::min<std::size_t>(capacity_, static_cast<std::size_t>(n));
        capacity_ -= accepted;
        return static_cast<std::streamsize>(accepted);
    }
    // Single-character puts fail as well.
    int_type overflow(int_type) override { return traits_type::eof(); }

private:
    std::size_t capacity_;
};

// Fails every read, as a file on a dying disk.
class UnreadableFile : public std::streambuf {
protected:
    // istream catches an exception thrown from underflow and sets badbit; the processor must still
    // report EFileError.
    int_type underflow() override { throw std::runtime_error("I/O error"); }
};

class UuProcessorFailure : public ::testing::TestWithParam<TUUMethod> {};

TEST_P(UuProcessorFailure, FailedOutputRaisesEFileError)
{
    const std::string bytes = RandomBytes(300000, 5);
    const std::string text = GetParam() == uuMime ? EncodeBase64(bytes, 76, "\r\n") : EncodeUu(bytes, "\r\n");
    // Capacity 0 fails the first write; 100000 fails partway through the decoded output.
    for (const std::size_t capacity : {0U, 100000U}) {
        SCOPED_TRACE(capacity);
        std::istringstream in(text);
        FullDisk disk(capacity);
        std::ostream out(&disk);
        TUUProcessor codec;
        codec.InputStream = &in;
        codec.OutputStream = &out;
        codec.Method = GetParam();
        EXPECT_THROW(codec.Decode(), EFileError);
    }
}

TEST_P(UuProcessorFailure, FailedInputRaisesEFileError)
{
    UnreadableFile file;
    std::istream in(&file);
    std::ostringstream out;
    TUUProcessor codec;
    codec.InputStream = &in;
    codec.OutputStream = &out;
    codec.Method = GetParam();
    EXPECT_THROW(codec.Decode(), EFileError);
}

TEST_P(UuProcessorFailure, MissingStreamIsAProgrammingError)
{
    // OutputStream is never set.
    std::istringstream in("Zm9v");
    TUUProcessor codec;
    codec.InputStream = &in;
    codec.Method = GetParam();
    EXPECT_THROW(codec.Decode(), std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(BothMethods, UuProcessorFailure, ::testing::Values(uuMime, uuCode),
                         [](const ::testing::TestParamInfo<TUUMethod>& param) {
                             // These names become part of each test's name.
                             return param.param == uuMime ? "uuMime" : "uuCode";
                         });

}  // namespace
