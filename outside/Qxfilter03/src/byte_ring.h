// A ring of bytes: the buffer between a connection's I/O thread and its reader. The connection
// reserves it once at its limit; its memory is touched only as far as it ever fills. A push
// beyond the room still fits: the ring then grows (by doubling) rather than lose bytes.
//
// One writer and one reader may also copy outside their lock: the writer takes a span of free
// room (`WriteSpan`), fills it unlocked and then `Commit`s it; the reader takes a span of held
// bytes (`ReadSpan`), copies them out unlocked and then `Consume`s them. The span calls and the
// commits are made under the owner's lock; the ring never moves or grows while a span is out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qxf {

class ByteRing {
public:
    ByteRing() = default;
    explicit ByteRing(size_t capacity) { Reserve(capacity); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }

    // Room for at least `capacity` bytes from now on; what the ring holds is kept.
    void Reserve(size_t capacity) {
        if (capacity > capacity_) Resize(capacity);
    }

    void Push(const uint8_t* data, size_t n) {
        if (size_ + n > capacity_) Grow(size_ + n);
        size_t tail = (head_ + size_) % capacity_;
        size_t first = n < capacity_ - tail ? n : capacity_ - tail;
        std::memcpy(store_.get() + tail, data, first);
        std::memcpy(store_.get(), data + first, n - first);
        size_ += n;
    }

    size_t Pop(uint8_t* out, size_t n) {
        if (n > size_) n = size_;
        if (n == 0) return 0;
        size_t first = n < capacity_ - head_ ? n : capacity_ - head_;
        std::memcpy(out, store_.get() + head_, first);
        std::memcpy(out + first, store_.get(), n - first);
        head_ = (head_ + n) % capacity_;
        size_ -= n;
        // An empty ring starts again at its front: a reader that keeps up touches only the
        // front of the ring, whatever its limit.
        if (size_ == 0 && writing_ == 0) head_ = 0;
        return n;
    }

    // Up to two pieces of the ring, in order.
    struct Span {
        uint8_t* first = nullptr;
        size_t first_size = 0;
        uint8_t* second = nullptr;
        size_t second_size = 0;
    };

    size_t room() const { return capacity_ - size_; }

    // The room for the next `n` bytes (at most `room()`); the ring keeps it until `Commit`.
    Span WriteSpan(size_t n) {
        if (n > room()) n = room();
        if (n == 0) return {};
        writing_ = n;
        return SpanAt((head_ + size_) % capacity_, n);
    }

    // The first `n` bytes of the span taken last now hold data.
    void Commit(size_t n) {
        if (n > writing_) n = writing_;
        size_ += n;
        writing_ = 0;
    }

    // The next `n` held bytes (at most `size()`); they stay held until `Consume`.
    Span ReadSpan(size_t n) {
        if (n > size_) n = size_;
        if (n == 0) return {};
        reading_ = true;
        return SpanAt(head_, n);
    }

    // Drops the first `n` held bytes (those of the span taken last).
    void Consume(size_t n) {
        reading_ = false;
        if (n > size_) n = size_;
        if (n == 0) return;
        head_ = (head_ + n) % capacity_;
        size_ -= n;
        // As in Pop; not while the writer fills room computed from the old front.
        if (size_ == 0 && writing_ == 0) head_ = 0;
    }

    // Whether a reader's span is out: the ring must not move now.
    bool reading() const { return reading_; }

private:
    // `n` bytes of the store from `start` on, wrapping at its end.
    Span SpanAt(size_t start, size_t n) const {
        Span span;
        span.first = store_.get() + start;
        span.first_size = n < capacity_ - start ? n : capacity_ - start;
        span.second = store_.get();
        span.second_size = n - span.first_size;
        return span;
    }

    void Grow(size_t needed) {
        size_t capacity = capacity_ == 0 ? 65536 : capacity_;
        while (capacity < needed) capacity *= 2;
        Resize(capacity);
    }

    void Resize(size_t capacity) {
        // Left uninitialised: pages of a large ring become resident only as they are used.
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        size_t n = size_;
        if (n) Pop(bigger.get(), n);
        store_ = std::move(bigger);
        capacity_ = capacity;
        head_ = 0;
        size_ = n;
    }

    std::unique_ptr<uint8_t[]> store_;
    size_t capacity_ = 0;
    size_t head_ = 0;
    size_t size_ = 0;
    size_t writing_ = 0;     // room handed to the writer, not yet committed
    bool reading_ = false;   // bytes handed to the reader, not yet consumed
};

}  // namespace qxf
