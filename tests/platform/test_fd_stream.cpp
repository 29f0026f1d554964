// The buffered descriptor writer of the part files: small pieces are
// gathered, large ones pass straight through, and the file holds every byte
// in the order given, whichever way each piece came.

#include "platform/exception.h"
#include "platform/fd_stream.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Piece(std::size_t size, char first)
{
    std::string piece(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        piece[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return piece;
}

TFd OpenForWriting(const std::string& path)
{
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.Valid())
        throw std::runtime_error("cannot open " + path);
    return fd;
}

// Pieces below, at and above the buffer's size, with part of the buffer
// filled or not when a large one comes.
TEST(FdOutBuf, KeepsEveryPieceInOrderWhateverItsSize)
{
    const std::vector<std::vector<std::size_t>> sequences = {
        {10, kFileBufferSize, 3},
        {kFileBufferSize - 1, 1, kFileBufferSize + 1, 7},
        {5, 3 * kFileBufferSize + 11, kFileBufferSize, 0, 2},
        {kFileBufferSize / 2, kFileBufferSize / 2 + 1, 200000},
        {kFileBufferSize / 2 - 1, kFileBufferSize / 2 - 1, kFileBufferSize - 16, 9, kFileBufferSize - 3},
    };
    const TempDir dir;
    for (std::size_t round = 0; round < sequences.size(); ++round) {
        SCOPED_TRACE(round);
        const std::string path = dir.Path() + "part" + std::to_string(round);
        TFd fd = OpenForWriting(path);
        TFdOutBuf buffer(fd.Get(), path);
        std::ostream stream(&buffer);
        std::string expected;
        for (std::size_t i = 0; i < sequences[round].size(); ++i) {
            const std::string piece = Piece(sequences[round][i], static_cast<char>('a' + i));
            if (i % 2 == 0)
                buffer.Write(piece);
            else
                stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            expected += piece;
            EXPECT_EQ(buffer.Written(), expected.size());
        }
        ASSERT_TRUE(stream.good());
        buffer.Finish();
        fd.Close(path);
        EXPECT_TRUE(ReadFileBytes(path) == expected);
    }
}

// A full disk: the error surfaces whether the bytes were buffered or passed
// straight through.
TEST(FdOutBuf, AFullDiskIsAFileErrorForSmallAndLargePieces)
{
    for (const std::size_t size : {std::size_t{100}, 2 * kFileBufferSize}) {
        SCOPED_TRACE(size);
        TFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(full.Valid());
        TFdOutBuf buffer(full.Get(), "/tmp/part");
        try {
            buffer.Write(std::string(size, 'x'));
            buffer.Finish();
            FAIL() << "no error";
        } catch (const EFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write file \"/tmp/part\". No space left on device");
        }

        std::ostream stream(&buffer);
        stream.write(std::string(size, 'y').data(), static_cast<std::streamsize>(size));
        stream.flush();
        EXPECT_TRUE(stream.bad());
    }
}

}  // namespace
