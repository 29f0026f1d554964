/*
 * Splits a file into lines with raw reads into a fixed buffer, cutting at each LF and removing one
 * CR before it. Lines gather in a local buffer that replaces the caller's only after the whole
 * file was read, so an open or read error throws EFileError and leaves Lines as it was.
 */
#include "pop3/text_lines.h"

#include "platform/exception.h"
#include "platform/fd_stream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void LoadTextLines(const std::string& Path, TLineBuffer& Lines)
{
    const TFd file(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        throw EFileError(FileErrorText("Cannot open file", Path, errno));

    TLineBuffer loaded;
    const auto buffer = std::make_unique<char[]>(kFileBufferSize);
    std::string line;
    bool pending = false;  // line holds text not yet ended
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer.get(), kFileBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFileError(FileErrorText("Cannot read file", Path, errno));
        if (n == 0)
            break;
        const char* at = buffer.get();
        const char* const end = at + n;
        while (at < end) {
            const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            if (lf == nullptr) {
                line.append(at, end);
                pending = true;
                break;
            }
            line.append(at, lf);
            // A CR cut off from its LF by a buffer boundary was appended with the earlier chunk,
            // so it is still found here: reads of "a\r" then "\nb" give the line "a".
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            loaded.Add(line);
            line.clear();
            pending = false;
            at = lf + 1;
        }
    }
    // Text after the last LF is a line too; a file ending in LF leaves pending false, so no empty
    // line is added after it.
    if (pending)
        loaded.Add(std::move(line));
    Lines = std::move(loaded);
}
