#include "pop3/message_reader.h"

#include <algorithm>
#include <cstring>

namespace {
// A line that is not complete in the buffer is handed out in pieces once this
// much of it is there, so that the buffer never has to hold a whole long line.
constexpr std::size_t kPieceBytes = 64 * 1024;
// A line this long takes the room for the rest of the message at once...
constexpr std::size_t kReservedLine = 1024 * 1024;
// ...and gives back what it did not use when it ends up no longer than this.
constexpr std::size_t kShrunkLine = 16 * 1024 * 1024;
}  // namespace

TMessageReader::~TMessageReader()
{
    // What was handed out is read; a message left unfinished by a failure is
    // not, and the connection is gone or given up in that case anyway.
    if (handedOut_ > 0 && socket_.Connected())
        socket_.Consume(handedOut_);
}

TMessageReader::Piece TMessageReader::Next(std::string_view& Text)
{
    socket_.Consume(handedOut_);
    handedOut_ = 0;
    for (;;) {
        const std::string_view data = socket_.BufferedData();
        if (const void* lf = std::memchr(data.data(), '\n', data.size())) {
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - data.data()) + 1;
            handedOut_ = length;
            bytesRead_ += length;
            std::string_view line = data.substr(0, length);
            if (atLineStart_) {
                if (line == ".\r\n") {
                    // Whatever comes next is the next reply's: take the line now.
                    socket_.Consume(length);
                    handedOut_ = 0;
                    return Piece::MessageEnd;
                }
                if (line.front() == '.')
                    line.remove_prefix(1);
            }
            // Only the line end goes: a bare LF, or a CR LF.
            line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            atLineStart_ = true;
            deadline_.reset();
            Text = line;
            return Piece::LineEnd;
        }
        if (data.size() >= kPieceBytes) {
            // A CR at the end may belong to the line end: keep it for later.
            std::size_t length = data.size();
            if (data.back() == '\r')
                --length;
            handedOut_ = length;
            bytesRead_ += length;
            std::string_view piece = data.substr(0, length);
            if (atLineStart_ && piece.front() == '.')
                piece.remove_prefix(1);
            atLineStart_ = false;
            deadline_.reset();
            Text = piece;
            return Piece::Partial;
        }
        if (!socket_.ReceiveMore(&deadline_))
            return Piece::ConnectionClosed;
    }
}

TMessageReader::Piece TMessageReader::NextLine(std::string& Line)
{
    Line.clear();
    const std::uint64_t lineStart = bytesRead_;
    bool reserved = false;
    std::string_view piece;
    Piece got = Next(piece);
    while (got == Piece::Partial) {
        if (!OverLimit()) {
            if (!reserved && Line.size() >= kReservedLine) {
                reserved = true;
                const std::uint64_t bound = std::min(Expected, Limit);
                if (bound > lineStart)
                    Line.reserve(static_cast<std::size_t>(bound - lineStart));
            }
            Line.append(piece);
        }
        got = Next(piece);
    }
    if (got == Piece::LineEnd)
        Line.append(piece);  // at most one piece, even past the limit
    // Room the line did not use goes back while giving it back is cheap, so
    // that many long lines never each keep the rest of a message's room.
    if (reserved && Line.size() <= kShrunkLine && Line.capacity() / 2 > Line.size())
        Line.shrink_to_fit();
    return got;
}
