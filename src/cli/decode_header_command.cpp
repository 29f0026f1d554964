// tovik-cli decode-header: a filter, one decoded line for each input line.

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "jconv/sjis_output.h"
#include "jconv/utf8_text.h"
#include "jconv/zt_conv.h"
#include "mime/encoded_words.h"
#include "platform/sjis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// One line in the decoder of today's mail, as fetch shows a Subject: control
// characters as '?', so that each input line stays one output line.
std::string DecodeAll(std::string_view line, bool toUtf8)
{
    const std::string decoded = jconv::PrintableLine(mime::DecodeEncodedWords(line));
    return toUtf8 ? decoded : jconv::Utf8ToSjisWithGeta(decoded);
}

}  // namespace

int RunDecodeHeader(const CliOptions& options)
{
    // The old decoder writes its Shift-JIS bytes unless asked for UTF-8; the
    // new one writes UTF-8 unless asked for Shift-JIS.
    const bool toUtf8 = options.decodeAll ? options.encoding != TextEncoding::Sjis
                                          : options.encoding == TextEncoding::Utf8;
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
        if (options.decodeAll) {
            if (length > 0 && line.data[length - 1] == '\r')
                --length;
            Write(DecodeAll(std::string_view(line.data, length), toUtf8));
            continue;
        }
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
