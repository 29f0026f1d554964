#pragma once
// Reads the lines of one RETR response straight from the socket's receive
// buffer. A line comes back without its line end (LF, or CR LF) and with the
// server's byte-stuffing undone; a line longer than what is buffered comes in
// pieces. The terminating line ends the message. Every line is untrusted
// server text.

#include "platform/socket_base.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TMessageReader {
public:
    enum class Piece {
        LineEnd,           // the piece ends its line
        Partial,           // more of the same line follows
        MessageEnd,        // the terminating line: the message is complete
        ConnectionClosed,  // the server hung up inside the message
    };

    explicit TMessageReader(TSocketBase& Socket) : socket_(Socket) {}
    ~TMessageReader();
    TMessageReader(const TMessageReader&) = delete;
    TMessageReader& operator=(const TMessageReader&) = delete;

    // The next piece of the current line. The view stays valid until the next
    // call. Errors of the socket (time-out, abort, reset) pass on.
    Piece Next(std::string_view& Text);
    // A whole line into Line (emptied first), its pieces joined when it is
    // long. LineEnd, MessageEnd or ConnectionClosed. Past the limit the line
    // stops growing. A line of megabytes takes room for the rest of the
    // response as Expected announces it at once: the pages are touched only
    // as the line fills them, and the line is not copied again to grow.
    Piece NextLine(std::string& Line);
    // Bytes of the response taken so far, line ends included.
    std::uint64_t BytesRead() const { return bytesRead_; }
    // Past Limit bytes the message is no longer kept: joined lines stop
    // growing, and the callers stop storing.
    std::uint64_t Limit = UINT64_MAX;
    bool OverLimit() const { return bytesRead_ > Limit; }
    // The size the server announced for the response (LIST, the RETR reply);
    // 0 when not known. Only a hint: the text may be longer or shorter.
    std::uint64_t Expected = 0;

private:
    TSocketBase& socket_;
    std::size_t handedOut_ = 0;  // bytes of the last piece, consumed at the next call
    bool atLineStart_ = true;
    std::uint64_t bytesRead_ = 0;
    // The time-out covers one line, or one piece of a long line: a server
    // that drips a byte at a time cannot hold the run for ever.
    std::optional<TSocketBase::Clock::time_point> deadline_;
};
