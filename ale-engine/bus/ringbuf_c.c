#include "ringbuf_c.h"

#include <stdlib.h>

int ringbuf_c_create(ringbuf_c* rb, int slots) {
    /* Without a slot the ring arithmetic would divide by zero. */
    if (slots < 1) {
        rb->items = NULL;
        return -1;
    }
    rb->items = (void**)calloc((size_t)slots, sizeof(void*));
    if (!rb->items) return -1;
    rb->head = 0;
    rb->tail = 0;
    rb->slots = slots;
    return 0;
}

int ringbuf_c_destroy(ringbuf_c* rb) {
    if (rb->items) free(rb->items);
    rb->items = NULL;
    return 0;
}

int ringbuf_c_isempty(const ringbuf_c* rb) { return rb->head == rb->tail ? 1 : 0; }

int ringbuf_c_size(const ringbuf_c* rb) {
    if (rb->head > rb->tail) return rb->head - rb->tail;
    if (rb->head < rb->tail) return rb->slots + rb->head - rb->tail;
    return 0;
}

void* ringbuf_c_write(ringbuf_c* rb, void* item) {
    void* lost = NULL;
    rb->items[rb->head] = item;
    rb->head = (rb->head + 1) % rb->slots;
    if (rb->head == rb->tail) {
        lost = rb->items[rb->tail];
        rb->tail = (rb->tail + 1) % rb->slots;
    }
    return lost;
}

void* ringbuf_c_read(ringbuf_c* rb) {
    void* item;
    if (rb->head == rb->tail) return NULL;
    item = rb->items[rb->tail];
    rb->tail = (rb->tail + 1) % rb->slots;
    return item;
}
