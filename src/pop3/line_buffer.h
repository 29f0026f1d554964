#pragma once
// Lines of text kept in one buffer with an index of where each begins: a
// captured message costs its bytes and four bytes a line, not a heap string
// per line. Reading outside the list raises EListError "List index out of
// bounds (N)", as TStringList does.
//
// The text grows with realloc: a large block is moved by the kernel's page
// tables (mremap) instead of being copied, so a buffer of N bytes never holds
// N bytes twice on its way up, whether or not its size was known beforehand.
//
// Copies share their bytes until one of them changes (copy on write): a
// message's Body taken over from its RawLines costs no second copy.

#include "platform/exception.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

class TLineBuffer {
public:
    std::int64_t Count() const { return data_ ? static_cast<std::int64_t>(data_->starts.size()) - 1 : 0; }
    bool Empty() const { return Count() == 0; }
    // Bytes of text held, line ends not counted.
    std::size_t TextBytes() const { return data_ ? data_->text.Size() : 0; }

    std::string_view operator[](std::int64_t index) const
    {
        if (index < 0 || index >= Count())
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        return Line(static_cast<std::size_t>(index));
    }

    void Add(std::string_view line)
    {
        Append(line);
        EndLine();
    }
    // Building a line from pieces: Append any number of times, then EndLine.
    void Append(std::string_view piece)
    {
        Data& data = Mutable();
        if (piece.size() > kMaxTextBytes - data.text.Size())
            throw EListError("Line buffer full (" + std::to_string(kMaxTextBytes) + " bytes)");
        data.text.Append(piece);
    }
    void EndLine()
    {
        Data& data = Mutable();
        data.starts.push_back(static_cast<std::uint32_t>(data.text.Size()));
    }
    // Room for Bytes of text taken at once: pages are only touched as text
    // arrives, so room reserved and not filled costs address space only.
    void Reserve(std::size_t Bytes) { Mutable().text.Reserve(std::min(Bytes, kMaxTextBytes)); }
    // A buffer no one else shares keeps its room for the next message, up to
    // a few MB: fresh memory for every message costs a page fault per page.
    void Clear()
    {
        if (data_ && data_.use_count() == 1 && data_->text.Capacity() <= kKeptCapacity) {
            data_->text.Clear();
            data_->starts.assign(1, 0);
        } else {
            data_.reset();
        }
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const_iterator() = default;
        const_iterator(const TLineBuffer* lines, std::size_t index) : lines_(lines), index_(index) {}
        std::string_view operator*() const { return lines_->Line(index_); }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const TLineBuffer* lines_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, static_cast<std::size_t>(Count())}; }

    // The lines as strings, for comparisons in tests and small callers.
    std::vector<std::string> Items() const { return {begin(), end()}; }
    bool operator==(const TLineBuffer& other) const
    {
        return Count() == other.Count() && std::equal(begin(), end(), other.begin());
    }

    // The index holds 32-bit offsets: no more text than they can address.
    static constexpr std::size_t kMaxTextBytes = UINT32_MAX;

private:
    static constexpr std::size_t kKeptCapacity = 4U * 1024U * 1024U;

    // Bytes in one malloc block, grown by realloc.
    class TextBlock {
    public:
        TextBlock() = default;
        TextBlock(const TextBlock& other) { Append(other.View()); }
        TextBlock& operator=(const TextBlock&) = delete;
        ~TextBlock() { std::free(block_); }

        std::size_t Size() const { return size_; }
        std::size_t Capacity() const { return capacity_; }
        std::string_view View() const { return {block_, size_}; }
        void Clear() { size_ = 0; }
        void Reserve(std::size_t Wanted)
        {
            if (Wanted <= capacity_)
                return;
            void* grown = std::realloc(block_, Wanted);
            if (grown == nullptr)
                throw std::bad_alloc();
            block_ = static_cast<char*>(grown);
            capacity_ = Wanted;
        }
        void Append(std::string_view Piece)
        {
            if (Piece.empty())
                return;
            if (Piece.size() > capacity_ - size_)
                Reserve(std::max(size_ + Piece.size(), std::max<std::size_t>(2 * capacity_, 256)));
            std::memcpy(block_ + size_, Piece.data(), Piece.size());
            size_ += Piece.size();
        }

    private:
        char* block_ = nullptr;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    struct Data {
        TextBlock text;
        // Line i is text[starts[i], starts[i + 1]); the last entry is where
        // the line under construction begins. A deque grows in small blocks:
        // millions of short lines never copy the index or leave the freed
        // halves of a doubled array behind in the heap.
        std::deque<std::uint32_t> starts{0};
    };
    std::shared_ptr<Data> data_;  // null: no lines

    std::string_view Line(std::size_t index) const
    {
        const std::uint32_t from = data_->starts[index];
        return data_->text.View().substr(from, data_->starts[index + 1] - from);
    }
    Data& Mutable()
    {
        if (!data_)
            data_ = std::make_shared<Data>();
        else if (data_.use_count() > 1)
            data_ = std::make_shared<Data>(*data_);
        return *data_;
    }
};
