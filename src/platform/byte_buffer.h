#pragma once
// Bytes put together in place, for text built piece by piece at speed: the
// writer asks for room, writes into it and keeps count of what it used.
// Growing copies the used bytes; nothing is ever zeroed.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

class ByteBuffer {
public:
    // Room for Size more bytes after the first Used.
    char* Room(std::size_t Used, std::size_t Size)
    {
        if (Used + Size > size_) {
            const std::size_t grown = std::max(Used + Size, size_ * 2);
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            if (Used > 0)
                std::memcpy(bigger.get(), data_.get(), Used);
            data_ = std::move(bigger);
            size_ = grown;
        }
        return data_.get() + Used;
    }

    char* Data() { return data_.get(); }
    const char* Data() const { return data_.get(); }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};
