// The engine's one queue class: a named, thread-safe FIFO of byte strings
// with a sticky wake-up flag. Producers deliver and never block; the one
// consuming thread sleeps in wait() and drains with have_mail()/fetch().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace tavrel {

namespace mailbox {

class mailbox {
public:
    // A full queue drops new messages instead of blocking its producers.
    // An overflow is reported on standard error (not the log, which is a
    // mailbox too) once as it begins, "*** ERROR OVERFLOW (1000) ON MAILBOX
    // name", and once as it ends, when the consumer has taken the queue
    // down to half of this, with the number of messages dropped: a mailbox
    // that nobody reads costs one line, not one a message.
    static constexpr std::size_t capacity = 1000;

    explicit mailbox(const std::string& name);
    mailbox(const mailbox&) = delete;
    mailbox& operator=(const mailbox&) = delete;

    // Appends a copy unless the queue is full, then wakes the consumer in
    // either case. Returns false when the message was dropped.
    bool deliver(const std::string& message);
    void notify();
    void wait();
    void wait(uint32_t milliseconds);
    bool have_mail();
    // Removes the oldest message into dest. On an empty queue (two threads
    // raced for the last message) dest is left alone and false is returned.
    bool fetch(std::string& dest);

    // Number of queued messages.
    std::size_t size();
    // Drops everything queued, clears the wake flag and forgets owed
    // replies. For tests, between cases; services never need it.
    void drain();

    // A serving thread marks the request queue it consumes, so a request to a
    // service that is not running fails at once instead of waiting forever.
    void attach_consumer() { consumers.fetch_add(1); }
    void detach_consumer() { consumers.fetch_sub(1); }
    bool has_consumer() const { return consumers.load() > 0; }

    // A reply queue counts the replies still owed to requesters that gave
    // up (they were stopping, or the server went away): the server answers
    // every request it takes, in order, so each such reply arrives ahead of
    // the reply to any later request, and the requester waiting then must
    // discard it instead of taking it as its own (mailbox::request_raw).
    void owe_reply() { owed.fetch_add(1); }
    // Counts one owed reply as discarded; false when none is owed.
    bool take_owed_reply();

    // For a queue whose every message tells its consumer the same thing
    // (the database's list events: read the list again), and whose consumer
    // takes everything waiting before it acts: while a message still waits,
    // a new one adds nothing, since the consumer takes the waiting one after
    // this change and acts after taking it. However slow the consumer, the
    // queue holds one message and never overflows. Wakes the consumer in
    // either case; false when the message was taken into the waiting one.
    bool deliver_coalesced(const std::string& message);

    const std::string& get_name() const { return name; }

private:
    std::deque<std::string> queue;
    std::mutex queue_mutex;
    std::condition_variable signal_cv;
    std::mutex signal_mutex;
    int32_t signalled = 0;
    std::string name;
    // Messages dropped since the queue last overflowed (under queue_mutex).
    unsigned long overflow_dropped = 0;
    std::atomic<int> consumers{0};
    std::atomic<int> owed{0};
};

}  // namespace mailbox

}  // namespace tavrel
