// The fast base64 paths (runs of sixteen characters, groups of four) against
// a character-at-a-time decoder written from the rules: whatever the text,
// and wherever it is cut into pieces, the bytes are the same.

#include "platform/base64_blocks.h"
#include "platform/uu_processor.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One character at a time: an alphabet character joins the group, a '='
// ends it (two characters give one byte, three give two, and then the data
// is over: nothing after that padding is decoded), anything else is skipped;
// the end of the text ends the last group as a '=' does.
std::string SimpleDecode(std::string_view text)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    const auto endGroup = [&] {
        if (count == 2)
            out += static_cast<char>(bits >> 4);
        if (count == 3) {
            out += static_cast<char>(bits >> 10);
            out += static_cast<char>(bits >> 2);
        }
        bits = 0;
        count = 0;
    };
    for (const char c : text) {
        const auto at = kAlphabet.find(c);
        if (at != std::string_view::npos) {
            bits = bits << 6 | static_cast<unsigned>(at);
            if (++count == 4) {
                out += static_cast<char>(bits >> 16);
                out += static_cast<char>(bits >> 8);
                out += static_cast<char>(bits);
                bits = 0;
                count = 0;
            }
        } else if (c == '=') {
            const bool closing = count >= 2;
            endGroup();
            if (closing)
                return out;
        }
    }
    endGroup();
    return out;
}

std::string DecodeInPieces(std::string_view text, std::size_t piece)
{
    std::ostringstream out;
    TUUBlockDecoder decoder(uuMime, out);
    for (std::size_t at = 0; at < text.size(); at += piece)
        decoder.Feed(text.substr(at, piece));
    decoder.Finish();
    return std::move(out).str();
}

std::string AlphabetRun(std::mt19937& random, std::size_t size)
{
    std::string run(size, 'A');
    for (char& c : run)
        c = kAlphabet[random() % kAlphabet.size()];
    return run;
}

// Mostly runs of alphabet characters, as attachments are, with line ends,
// padding and foreign bytes of every value between and inside them. Padding
// is rare: the first that closes a group ends what is decoded.
std::string MixedText(std::mt19937& random, std::size_t pieces)
{
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto kind = random() % 64;
        if (kind < 8)
            text += "\r\n";
        else if (kind < 16)
            text += '\n';
        else if (kind < 18)
            text += '=';
        else if (kind < 26)
            text += static_cast<char>(random());
        else
            text += AlphabetRun(random, random() % 80);
    }
    return text;
}

// Every byte value at every place of a block between alphabet text: the
// vector path's test of what belongs to the alphabet and its values must
// agree with the table's, character by character.
TEST(Base64Run, EveryByteAtEveryPlaceDecodesAsTheSimplePath)
{
    std::mt19937 random(17);
    const std::string around = AlphabetRun(random, 96);
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t place = 0; place < 40; ++place) {
            std::string text = around;
            text[16 + place] = static_cast<char>(byte);
            ASSERT_EQ(DecodeInPieces(text, text.size()), SimpleDecode(text)) << "byte " << byte << " at " << place;
        }
    }
}

TEST(Base64Run, RandomTextCutAnywhereDecodesAsTheSimplePath)
{
    std::mt19937 random(18);
    for (int round = 0; round < 300; ++round) {
        const std::string text = MixedText(random, 1 + random() % 200);
        const std::string expected = SimpleDecode(text);
        for (const std::size_t piece : {text.size() + 1, std::size_t{1}, std::size_t{3} + random() % 40}) {
            ASSERT_EQ(DecodeInPieces(text, piece), expected) << "round " << round << ", pieces of " << piece;
        }
    }
}

// Long lines and many output blocks: the runs meet the end of the decoder's
// 64 KiB output block at every offset.
TEST(Base64Run, LongRunsAcrossOutputBlocksDecodeAsTheSimplePath)
{
    std::mt19937 random(19);
    for (const std::size_t lineLength : {76U, 1000U, 300001U}) {
        std::string text;
        while (text.size() < 400000)
            text += AlphabetRun(random, lineLength) + "\r\n";
        text += AlphabetRun(random, 7) + "=";
        SCOPED_TRACE(lineLength);
        const std::string expected = SimpleDecode(text);
        EXPECT_TRUE(DecodeInPieces(text, text.size()) == expected);
        EXPECT_TRUE(DecodeInPieces(text, 256 * 1024 + 5) == expected);
    }
}

// The run itself: it stops on a group boundary before what is not its own,
// and what it wrote is what the simple path makes of what it read.
TEST(Base64Run, StopsBeforeWhatIsNotAWholeGroup)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t stopsAt;  // where it stops when the processor has the vector path
    };
    const std::string run32 = std::string(kAlphabet.substr(0, 32));
    const Case cases[] = {
        {"padding", run32 + "QUI=" + run32, 32},
        {"group_cut_by_line_end", run32 + "QU\r\nJD" + run32, 32},
        {"line_ends_between_groups", run32 + "\r\n\n\r" + run32 + "!" + std::string(15, 'A'), 68},
        {"foreign_byte_inside_a_block", run32.substr(0, 20) + "\x80" + run32, 20},
        {"short_tail_left_alone", run32 + "QUJD", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(c.text.size() + kBase64RunRoom, '\0');
        const TBase64Run run = DecodeBase64Run(c.text.data(), c.text.size(), out.data(), out.size());
        if (run.Read == 0 && run.Written == 0)
            GTEST_SKIP() << "no vector path on this processor";
        EXPECT_EQ(run.Read, c.stopsAt);
        EXPECT_EQ(out.substr(0, run.Written), SimpleDecode(std::string_view(c.text).substr(0, run.Read)));
    }
}

TEST(Base64Run, NeverWritesPastItsRoom)
{
    const std::string text(std::string(kAlphabet) + std::string(kAlphabet));
    std::string out(64, '#');
    const std::size_t room = 12 + kBase64RunRoom;  // two blocks: the second one's store just fits
    const TBase64Run run = DecodeBase64Run(text.data(), text.size(), out.data(), room);
    EXPECT_EQ(out.substr(room), std::string(64 - room, '#'));
    EXPECT_EQ(out.substr(0, run.Written), SimpleDecode(std::string_view(text).substr(0, run.Read)));
}

}  // namespace
