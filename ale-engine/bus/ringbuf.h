// A fixed-size ring of values (audio sample blocks, float samples) that
// overwrites its oldest element when full. One slot stays free, so `n_slots` - 1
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
    explicit ringbuf(int n) : n_slots(n < 1 ? 1 : n) {
        items = static_cast<T*>(std::calloc(static_cast<size_t>(n_slots), sizeof(T)));
        if (!items) throw std::bad_alloc();
    }
    ~ringbuf() { std::free(items); }
    ringbuf(const ringbuf&) = delete;
    ringbuf& operator=(const ringbuf&) = delete;

    void write(T item) {
        items[head] = item;
        head = (head + 1) % n_slots;
        if (head == tail) tail = (tail + 1) % n_slots;  // full: the oldest is lost
    }

    bool read(T& item) {
        if (head == tail) return false;
        item = items[tail];
        tail = (tail + 1) % n_slots;
        return true;
    }

    bool empty() const { return head == tail; }
    bool full() const { return (head + 1) % n_slots == tail; }
    unsigned size() const {
        if (head > tail) return head - tail;
        if (head < tail) return n_slots + head - tail;
        return 0;
    }
    int count() const { return n_slots; }
    void clear() { head = tail; }

private:
    T* items = nullptr;
    int head = 0;
    int tail = 0;
    int n_slots;  // not "slots": Qt defines that word as a macro
};

}  // namespace tavrel
