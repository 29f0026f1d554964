#pragma once
// Lines of text kept in one buffer with an index of where each begins: a
// captured message costs its bytes and four bytes a line, not a heap string
// per line. Reading outside the list raises EListError "List index out of
// bounds (N)", as TStringList does.
//
// Copies share their bytes until one of them changes (copy on write): a
// message's Body taken over from its RawLines costs no second copy.

#include "platform/exception.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLineBuffer {
public:
    int Count() const { return data_ ? static_cast<int>(data_->starts.size()) - 1 : 0; }
    bool Empty() const { return Count() == 0; }
    // Bytes of text held, line ends not counted.
    std::size_t TextBytes() const { return data_ ? data_->text.size() : 0; }

    std::string_view operator[](int index) const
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
    void Append(std::string_view piece) { Mutable().text.append(piece); }
    void EndLine()
    {
        Data& data = Mutable();
        data.starts.push_back(static_cast<std::uint32_t>(data.text.size()));
    }
    // Room for Bytes of text, so that a capture of known size never holds an
    // old and a new copy of its text at once.
    void Reserve(std::size_t Bytes) { Mutable().text.reserve(Bytes); }
    // A buffer no one else shares keeps its room for the next message, up to
    // a few MB: fresh memory for every message costs a page fault per page.
    void Clear()
    {
        if (data_ && data_.use_count() == 1 && data_->text.capacity() <= kKeptCapacity) {
            data_->text.clear();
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

private:
    static constexpr std::size_t kKeptCapacity = 4U * 1024U * 1024U;
    struct Data {
        std::string text;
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
        return std::string_view(data_->text).substr(from, data_->starts[index + 1] - from);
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
