/*
 * TFd owns one descriptor and closes it when destroyed or replaced. TFdOutBuf gathers output in a
 * 64 KiB buffer and passes it to WriteOut, which keeps the first errno in error_. From then on
 * nothing reaches the descriptor, and Write or Finish report the failure as EFileError. TFdInBuf
 * refills its buffer by single reads and throws on a read error.
 */
#include "platform/fd_stream.h"

#include "platform/exception.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

// Example: What "Cannot write file", Path a.txt and ENOSPC give Cannot write file "a.txt".
// followed by strerror's text for ENOSPC.
std::string FileErrorText(const char* What, const std::string& Path, int Errno)
{
    return std::string(What) + " \"" + Path + "\". " + std::strerror(Errno);
}

TFd& TFd::operator=(TFd&& other) noexcept
{
    // A self-move must not close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

TFd::~TFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int TFd::Release() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void TFd::Close(const std::string& Path)
{
    // Released first, so the destructor never closes it a second time, even when this close
    // throws; EINTR is not reported as a failure.
    const int fd = Release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw EFileError(FileErrorText("Cannot write file", Path, errno));
}

TFdOutBuf::TFdOutBuf(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), buffer_(std::make_unique_for_overwrite<char[]>(kFileBufferSize))
{
    setp(buffer_.get(), buffer_.get() + kFileBufferSize);
}

bool TFdOutBuf::WriteOut(const char* data, std::size_t size)
{
    // EINTR is retried, and a partial write goes round again for the rest; once error_ is set the
    // loop never runs, so every later call fails at once.
    while (size > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno != EINTR)
                error_ = errno;
            continue;
        }
        if (n == 0) {
            error_ = ENOSPC;  // nothing taken: the device has no room
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::size_t>(n);
    }
    return error_ == 0;
}

bool TFdOutBuf::FlushBuffer()
{
    // The put area is reset even after a failed write: the buffered bytes are then dropped, and
    // error_ carries the failure.
    WriteOut(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_.get(), buffer_.get() + kFileBufferSize);
    return error_ == 0;
}

TFdOutBuf::int_type TFdOutBuf::overflow(int_type ch)
{
    // After a successful flush the buffer is empty, so the character always fits.
    if (!FlushBuffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int TFdOutBuf::sync() { return FlushBuffer() ? 0 : -1; }

std::streamsize TFdOutBuf::xsputn(const char* s, std::streamsize n)
{
    // A piece of half the buffer or more gains nothing from a copy into it
    // (the decoder hands over blocks just short of the buffer's size).
    if (static_cast<std::size_t>(n) >= kFileBufferSize / 2) {
        // Example: a 40000-byte piece goes out directly once the buffer is flushed, while a
        // 1000-byte piece is copied in; the returned count falls short only on an error.
        if (!FlushBuffer())
            return 0;
        const std::size_t before = written_;
        WriteOut(s, static_cast<std::size_t>(n));
        return static_cast<std::streamsize>(written_ - before);
    }
    std::streamsize done = 0;
    while (done < n) {
        if (pptr() == epptr() && !FlushBuffer())
            break;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize chunk = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(chunk));
        pbump(static_cast<int>(chunk));
        done += chunk;
    }
    return done;
}

void TFdOutBuf::Write(std::string_view Text)
{
    // A short count from xsputn means error_ was set.
    if (xsputn(Text.data(), static_cast<std::streamsize>(Text.size())) != static_cast<std::streamsize>(Text.size()))
        ThrowWriteError();
}

void TFdOutBuf::Finish()
{
    if (!FlushBuffer())
        ThrowWriteError();
}

void TFdOutBuf::ThrowWriteError() const
{
    throw EFileError(FileErrorText("Cannot write file", path_, error_));
}

TFdInBuf::TFdInBuf(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), buffer_(std::make_unique_for_overwrite<char[]>(kFileBufferSize))
{
    // An empty get area, so the first read calls underflow.
    setg(buffer_.get(), buffer_.get(), buffer_.get());
}

TFdInBuf::int_type TFdInBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.get(), kFileBufferSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw EFileError(FileErrorText("Cannot read file", path_, errno));
    if (n == 0)
        return traits_type::eof();
    setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
    return traits_type::to_int_type(*gptr());
}
