/* A ring of untyped pointers with overwrite of the oldest. One slot stays
 * free, so `slots` - 1 pointers fit. The ring does not own what it points to:
 * a write that overwrites returns the lost pointer so its owner can free it.
 * No lock of its own: owners call it under their own mutex. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ringbuf_c {
    void** items;
    int head; /* slot the next write fills */
    int tail; /* oldest stored pointer */
    int slots;
} ringbuf_c;

int ringbuf_c_create(ringbuf_c* rb, int slots); /* 0, or -1 when allocation fails */
int ringbuf_c_destroy(ringbuf_c* rb);
int ringbuf_c_isempty(const ringbuf_c* rb);
int ringbuf_c_size(const ringbuf_c* rb);
void* ringbuf_c_write(ringbuf_c* rb, void* item); /* the overwritten pointer, or NULL */
void* ringbuf_c_read(ringbuf_c* rb);              /* the oldest pointer, or NULL */

#ifdef __cplusplus
}
#endif
