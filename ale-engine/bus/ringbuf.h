// A fixed-size ring of values (audio sample blocks, float samples) that
// overwrites its oldest element when full. One slot stays free, so `slots` - 1
// elements fit. No lock of its own: owners call it under their buffer mutex.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace tavrel {

template <typename T>
class ringbuf {
    static_assert(std::is_trivially_copyable<T>::value,
                  "ringbuf stores elements in zero-filled C memory");

public:
    explicit ringbuf(int n) : slots(n < 1 ? 1 : n) {
        items = static_cast<T*>(std::calloc(static_cast<size_t>(slots), sizeof(T)));
        if (!items) throw std::bad_alloc();
    }
    ~ringbuf() { std::free(items); }
    ringbuf(const ringbuf&) = delete;
    ringbuf& operator=(const ringbuf&) = delete;

    void write(T item) {
        items[head] = item;
        head = (head + 1) % slots;
        if (head == tail) tail = (tail + 1) % slots;  // full: the oldest is lost
    }

    bool read(T& item) {
        if (head == tail) return false;
        item = items[tail];
        tail = (tail + 1) % slots;
        return true;
    }

    bool empty() const { return head == tail; }
    bool full() const { return (head + 1) % slots == tail; }
    unsigned size() const {
        if (head > tail) return head - tail;
        if (head < tail) return slots + head - tail;
        return 0;
    }
    int count() const { return slots; }
    void clear() { head = tail; }

private:
    T* items = nullptr;
    int head = 0;
    int tail = 0;
    int slots;
};

}  // namespace tavrel
