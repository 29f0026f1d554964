#include "pop3/message_reader.h"

#include <algorithm>
#include <cstring>

namespace {
// A line that is not complete in the buffer is handed out in pieces once this
// much of it is there, so that the buffer never has to hold a whole long line.
constexpr std::size_t kPieceBytes = 64 * 1024;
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
    std::string_view piece;
    Piece got = Next(piece);
    if (got == Piece::Partial) {
        const std::uint64_t bound = std::min(Expected, Limit);
        if (bound > lineStart)
            Line.reserve(static_cast<std::size_t>(bound - lineStart));
        do {
            if (!OverLimit())
                Line.append(piece);
        } while ((got = Next(piece)) == Piece::Partial);
    }
    if (got == Piece::LineEnd)
        Line.append(piece);  // at most one piece, even past the limit
    return got;
}
