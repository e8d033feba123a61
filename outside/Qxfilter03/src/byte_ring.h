// A growable ring of bytes: the buffer between a connection's I/O thread and its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qxf {

class ByteRing {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void Push(const uint8_t* data, size_t n) {
        if (size_ + n > store_.size()) Grow(size_ + n);
        size_t tail = (head_ + size_) % store_.size();
        size_t first = n < store_.size() - tail ? n : store_.size() - tail;
        std::memcpy(store_.data() + tail, data, first);
        std::memcpy(store_.data(), data + first, n - first);
        size_ += n;
    }

    size_t Pop(uint8_t* out, size_t n) {
        if (n > size_) n = size_;
        if (n == 0) return 0;
        size_t first = n < store_.size() - head_ ? n : store_.size() - head_;
        std::memcpy(out, store_.data() + head_, first);
        std::memcpy(out + first, store_.data(), n - first);
        head_ = (head_ + n) % store_.size();
        size_ -= n;
        return n;
    }

private:
    void Grow(size_t needed) {
        size_t capacity = store_.empty() ? 65536 : store_.size();
        while (capacity < needed) capacity *= 2;
        std::vector<uint8_t> bigger(capacity);
        size_t n = size_;
        Pop(bigger.data(), n);
        store_.swap(bigger);
        head_ = 0;
        size_ = n;
    }

    std::vector<uint8_t> store_;
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace qxf
