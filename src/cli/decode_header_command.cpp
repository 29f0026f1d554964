// tovik-cli decode-header: a filter, one decoded line for each input line.

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "jconv/sjis_output.h"
#include "jconv/utf8_text.h"
#include "jconv/zt_conv.h"
#include "mime/encoded_words.h"
#include "platform/byte_buffer.h"
#include "platform/sjis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <functional>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// getline's buffer, grown by getline itself.
struct LineBuffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(data); }
};

void Write(std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::putc('\n', stdout);
}

void WriteAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw CliError(std::string("cannot write standard output: ") + std::strerror(errno), kExitLocal);
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// Decoded lines gathered into one large block, written when it is full: the
// lines are written into it directly, with no copy and no zeroing.
class OutputBlock {
public:
    static constexpr std::size_t kBlock = 1 << 17;

    // Room for Size more bytes; Commit says where the written ones end.
    char* Room(std::size_t Size) { return bytes_.Room(used_, Size); }

    void Commit(const char* End) { used_ = static_cast<std::size_t>(End - bytes_.Data()); }

    void Append(std::string_view Bytes)
    {
        std::memcpy(Room(Bytes.size()), Bytes.data(), Bytes.size());
        used_ += Bytes.size();
    }

    void WriteWhenFull()
    {
        if (used_ >= kBlock)
            Write();
    }

    void Write()
    {
        WriteAll(std::string_view(bytes_.Data(), used_));
        used_ = 0;
    }

private:
    ByteBuffer bytes_;
    std::size_t used_ = 0;
};

// One line in the decoder of today's mail, as fetch shows a Subject, added
// to Out with its line end: control characters as '?', so that each input
// line stays one output line.
void AppendDecoded(OutputBlock& Out, std::string_view line, bool toUtf8)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    const std::string_view decoded = mime::DecodedEncodedWordsView(line);
    if (toUtf8) {
        char* const end = jconv::WritePrintableLine(decoded, Out.Room(decoded.size() + 1));
        *end = '\n';
        Out.Commit(end + 1);
        return;
    }
    Out.Append(jconv::Utf8ToSjisWithGeta(jconv::PrintableLine(decoded)));
    Out.Append("\n");
}

// The decoder of today's mail over Text, a whole number of lines but for
// the last when Last is set. Returns where the unfinished last line begins.
std::size_t DecodeLines(std::string_view Text, bool Last, bool toUtf8, OutputBlock& Output)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = Text.find('\n', start);
        if (lf == std::string_view::npos)
            break;
        AppendDecoded(Output, Text.substr(start, lf - start), toUtf8);
        start = lf + 1;
        Output.WriteWhenFull();
    }
    if (Last && start < Text.size()) {  // a last line without its line end
        AppendDecoded(Output, Text.substr(start), toUtf8);
        start = Text.size();
    }
    return start;
}

// A file on standard input is mapped and read where it lies: no copy into
// a buffer of ours.
bool DecodeMappedFile(bool toUtf8, OutputBlock& Output)
{
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return false;
    const auto size = static_cast<std::size_t>(info.st_size);
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (mapped == MAP_FAILED)
        return false;
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [size](void* at) { ::munmap(at, size); });
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    DecodeLines(std::string_view(static_cast<const char*>(mapped), size), true, toUtf8, Output);
    return true;
}

// The decoder of today's mail over all of standard input: a file mapped,
// anything else read in large blocks; the lines decoded into one output
// block that is written when it is full. Megabytes of Subjects must cost
// the decoding, not the I/O.
void DecodeAllLines(bool toUtf8)
{
    OutputBlock output;
    if (DecodeMappedFile(toUtf8, output)) {
        output.Write();
        return;
    }
    constexpr std::size_t kRead = 1 << 20;
    std::vector<char> input(2 * kRead);
    std::size_t filled = 0;  // bytes read into input
    for (bool end = false; !end;) {
        if (input.size() - filled < kRead)
            input.resize(filled + kRead);
        const ssize_t got = ::read(STDIN_FILENO, input.data() + filled, input.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CliError(std::string("cannot read standard input: ") + std::strerror(errno), kExitLocal);
        end = got == 0;
        filled += static_cast<std::size_t>(got);
        const std::size_t done = DecodeLines(std::string_view(input.data(), filled), end, toUtf8, output);
        // The unfinished line to the front.
        std::memmove(input.data(), input.data() + done, filled - done);
        filled -= done;
    }
    output.Write();
}

}  // namespace

int RunDecodeHeader(const CliOptions& options)
{
    // The old decoder writes its Shift-JIS bytes unless asked for UTF-8; the
    // new one writes UTF-8 unless asked for Shift-JIS.
    const bool toUtf8 = options.decodeAll ? options.encoding != TextEncoding::Sjis
                                          : options.encoding == TextEncoding::Utf8;
    if (options.decodeAll) {
        DecodeAllLines(toUtf8);
        return kExitOk;
    }
    const TZtConv conv;

    // Large inputs: big stdio buffers and no flush per line.
    static char inBuffer[1 << 16];
    static char outBuffer[1 << 16];
    std::setvbuf(stdin, inBuffer, _IOFBF, sizeof inBuffer);
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    LineBuffer line;
    for (;;) {
        const ssize_t got = ::getline(&line.data, &line.capacity, stdin);
        if (got < 0)
            break;
        auto length = static_cast<std::size_t>(got);
        if (length > 0 && line.data[length - 1] == '\n')
            --length;
        const std::string decoded = conv.DecodeHeader(std::string(line.data, length));
        if (toUtf8)
            Write(SjisToUtf8(decoded));
        else
            Write(decoded);
    }
    if (std::ferror(stdin))
        throw CliError(std::string("cannot read standard input: ") + std::strerror(errno), kExitLocal);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw CliError(std::string("cannot write standard output: ") + std::strerror(errno), kExitLocal);
    return kExitOk;
}
