#include "platform/uu_processor.h"

#include "platform/base64_blocks.h"
#include "platform/exception.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// Reads the input in fixed blocks so that a part of any size decodes in
// constant memory.
class BlockReader {
public:
    explicit BlockReader(std::istream& in) : in_(in), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

    // The next block; empty at the end of the input.
    std::string_view Next()
    {
        in_.read(block_.get(), static_cast<std::streamsize>(kBlockSize));
        const auto got = static_cast<std::size_t>(in_.gcount());
        if (in_.bad())
            throw EFileError("Error reading encoded data");
        return {block_.get(), got};
    }

private:
    std::istream& in_;
    std::unique_ptr<char[]> block_;  // not zeroed: every part decodes with fresh blocks
};

class BlockWriter {
public:
    explicit BlockWriter(std::ostream& out) : out_(out), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

    // Room for n more bytes (n <= the block size) at Put without checks.
    void Reserve(std::size_t n)
    {
        if (used_ + n > kBlockSize)
            Flush();
    }
    void Put(std::uint32_t byte) { block_[used_++] = static_cast<char>(byte & 0xFF); }

    // Writing in place: Room() bytes free at Cursor(); Advance by what was
    // written there.
    char* Cursor() { return block_.get() + used_; }
    std::size_t Room() const { return kBlockSize - used_; }
    void Advance(std::size_t n) { used_ += n; }

    void Finish()
    {
        Flush();
        out_.flush();
        if (!out_)
            throw EFileError("Error writing decoded data");
    }

    void Flush()
    {
        if (used_ == 0)
            return;
        out_.write(block_.get(), static_cast<std::streamsize>(used_));
        used_ = 0;
        if (!out_)
            throw EFileError("Error writing decoded data");
    }

private:
    std::ostream& out_;
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
};

// ---- base64 ----

constexpr std::int8_t kNotBase64 = -1;

constexpr std::array<std::int8_t, 256> MakeBase64Table()
{
    std::array<std::int8_t, 256> table{};
    table.fill(kNotBase64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kBase64 = MakeBase64Table();

// The alphabet once more, for whole groups: kSextetAt[k][c] is the value of c
// already shifted to its place k in the 24 bits of a group of four; outside
// the alphabet it is kNotInGroup, a bit above those 24, so that one test over
// the four tells whether they all belong.
constexpr std::uint32_t kNotInGroup = 1U << 31;

constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeShiftedTables()
{
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t c = 0; c < 256; ++c) {
            const int value = kBase64[c];
            tables[k][c] = value < 0 ? kNotInGroup : static_cast<std::uint32_t>(value) << (18 - 6 * k);
        }
    }
    return tables;
}

constexpr auto kSextetAt = MakeShiftedTables();

// Stores the three bytes of Group with one four-byte write: the fourth byte
// is scratch, overwritten by the next group or left beyond the bytes counted.
inline void StoreGroup(char* To, std::uint32_t Group)
{
    std::uint32_t word = Group << 8;
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap32(word);
    std::memcpy(To, &word, sizeof word);
}

// Groups run across line ends (CR and LF are simply not in the alphabet).
// The padding that ends a group of two or three characters ends the data:
// what follows it in the same text (an epilogue, a second encoding pasted
// after it) is not decoded. A '=' after a lone character drops it and the
// data goes on.
class Base64Decoder {
public:
    explicit Base64Decoder(BlockWriter& out) : out_(out) {}

    void Feed(std::string_view text)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end && !ended_) {
            if (count_ == 0) {
                p = DecodeGroups(p, end);
                if (p == end)
                    break;
            }
            const char c = *p++;
            const std::int8_t value = kBase64[static_cast<unsigned char>(c)];
            if (value != kNotBase64) {
                bits_ = (bits_ << 6) | static_cast<std::uint32_t>(value);
                if (++count_ == 4) {
                    out_.Reserve(3);
                    out_.Put(bits_ >> 16);
                    out_.Put(bits_ >> 8);
                    out_.Put(bits_);
                    bits_ = 0;
                    count_ = 0;
                }
            } else if (c == '=') {
                ended_ = count_ >= 2;
                EndGroup();
            }
        }
    }

    // Also used at the end of the input, where a group may lack its padding.
    void EndGroup()
    {
        out_.Reserve(2);
        if (count_ == 2) {
            out_.Put(bits_ >> 4);
        } else if (count_ == 3) {
            out_.Put(bits_ >> 10);
            out_.Put(bits_ >> 2);
        }
        // A single character carries no whole byte: dropped.
        bits_ = 0;
        count_ = 0;
    }

private:
    // Most of the text is whole groups of four alphabet characters between
    // line ends: decoded here straight into the output block (long runs by
    // the vector path where the processor has one), with no group state
    // kept. Returns where it stopped: at a padding, a foreign character or a
    // group cut by a line end (left to the character-wise path), or with
    // fewer than four characters left.
    const char* DecodeGroups(const char* p, const char* const end)
    {
        char* to = out_.Cursor();
        char* limit = to + out_.Room();
        while (end - p >= 4) {
            if (static_cast<std::size_t>(limit - to) < kBase64RunRoom) {
                out_.Advance(static_cast<std::size_t>(to - out_.Cursor()));
                out_.Flush();
                to = out_.Cursor();
                limit = to + out_.Room();
            }
            const TBase64Run run = DecodeBase64Run(p, static_cast<std::size_t>(end - p), to,
                                                   static_cast<std::size_t>(limit - to));
            p += run.Read;
            to += run.Written;
            if (end - p < 4)
                break;
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const std::uint32_t group =
                kSextetAt[0][u[0]] | kSextetAt[1][u[1]] | kSextetAt[2][u[2]] | kSextetAt[3][u[3]];
            if ((group & kNotInGroup) != 0) {
                if (*p != '\r' && *p != '\n')
                    break;
                ++p;  // a line end between groups: nothing to keep
                continue;
            }
            StoreGroup(to, group);
            to += 3;
            p += 4;
        }
        out_.Advance(static_cast<std::size_t>(to - out_.Cursor()));
        return p;
    }

    BlockWriter& out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    bool ended_ = false;  // the closing padding was read
};

// ---- uuencode ----

// A data line needs at most its count character and 84 more; the rest of an
// overlong line is garbage and is not kept.
constexpr std::size_t kUuLineLimit = 256;

bool IsUuChar(char c)
{
    return c >= ' ' && c <= '`';
}

unsigned UuValue(char c)
{
    return static_cast<unsigned>(c - ' ') & 63U;
}

class UuDecoder {
public:
    explicit UuDecoder(BlockWriter& out) : out_(out) {}

    void Feed(std::string_view text)
    {
        while (!text.empty()) {
            const auto lf = text.find('\n');
            const std::string_view piece = text.substr(0, lf);
            const std::size_t room = kUuLineLimit - line_.size();
            if (piece.size() > room)
                overlong_ = true;
            line_.append(piece.substr(0, room));
            if (lf == std::string_view::npos)
                return;
            EndLine();
            text.remove_prefix(lf + 1);
        }
    }

    void EndLine()
    {
        std::string_view line = line_;
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        DecodeLine(line);
        line_.clear();
        overlong_ = false;
    }

private:
    void DecodeLine(std::string_view line)
    {
        if (line.starts_with("begin ")) {
            ended_ = false;
            return;
        }
        if (ended_ || line.empty())
            return;
        if (!overlong_ && IsEndLine(line)) {
            // Anything after "end" up to a new "begin" is not data.
            ended_ = true;
            return;
        }
        if (!IsUuChar(line.front()))
            return;
        std::size_t wanted = UuValue(line.front());  // 0 for the "`" line
        line.remove_prefix(1);

        // Mail transport likes to strip trailing blanks, which are zero
        // sextets: missing characters count as zero, so every line keeps the
        // length its count character declares and later bytes stay in place.
        std::size_t pos = 0;
        while (wanted > 0) {
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) {
                while (pos < line.size() && !IsUuChar(line[pos]))
                    ++pos;
                const unsigned value = pos < line.size() ? UuValue(line[pos++]) : 0U;
                bits = (bits << 6) | value;
            }
            const std::size_t take = wanted < 3 ? wanted : 3;
            out_.Reserve(3);
            out_.Put(bits >> 16);
            if (take > 1)
                out_.Put(bits >> 8);
            if (take > 2)
                out_.Put(bits);
            wanted -= take;
        }
    }

    static bool IsEndLine(std::string_view line)
    {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        return line == "end";
    }

    BlockWriter& out_;
    std::string line_;
    bool overlong_ = false;
    bool ended_ = false;
};

}  // namespace

struct TUUBlockDecoder::TState {
    TState(TUUMethod Method, std::ostream& Output) : writer(Output), base64(writer), uu(writer), method(Method) {}
    BlockWriter writer;
    Base64Decoder base64;
    UuDecoder uu;
    TUUMethod method;
};

TUUBlockDecoder::TUUBlockDecoder(TUUMethod Method, std::ostream& Output)
    : state_(std::make_unique<TState>(Method, Output))
{
}

TUUBlockDecoder::~TUUBlockDecoder() = default;

void TUUBlockDecoder::Feed(std::string_view Text)
{
    if (state_->method == uuMime)
        state_->base64.Feed(Text);
    else
        state_->uu.Feed(Text);
}

void TUUBlockDecoder::Finish()
{
    if (state_->method == uuMime)
        state_->base64.EndGroup();
    else
        state_->uu.EndLine();  // a last line without its line end
    state_->writer.Finish();
}

void TUUProcessor::Decode()
{
    if (InputStream == nullptr || OutputStream == nullptr)
        throw std::logic_error("TUUProcessor::Decode without input or output stream");

    BlockReader reader(*InputStream);
    TUUBlockDecoder decoder(Method, *OutputStream);
    for (auto block = reader.Next(); !block.empty(); block = reader.Next())
        decoder.Feed(block);
    decoder.Finish();
}
