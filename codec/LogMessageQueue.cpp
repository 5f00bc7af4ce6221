/*
 * Passes log records from many threads to one through a linked list of pooled nodes, without
 * locks. A push takes a node from the free list, fills it, links it behind the last node and then
 * moves the tail. A removal copies the record of the node after the dummy, makes that node the new
 * dummy and frees the old one. Linking and moving the tail are separate steps, so both sides can
 * finish a tail move another thread left undone.
 */
#include "codec/LogMessageQueue.h"

namespace codec::QuadrelLogger {

namespace {
constexpr std::uint32_t kNone = LogMessageQueue::kNodeCount;

constexpr std::uint32_t indexOf(std::uint32_t word) {
    return word & 0xFFFFu;
}
constexpr std::uint32_t counterOf(std::uint32_t word) {
    return word >> 16;
}
// The counter wraps from 65,535 to 0. Counter 3 with index 256 packs to 0x00030100.
constexpr std::uint32_t pack(std::uint32_t counter, std::uint32_t index) {
    return ((counter & 0xFFFFu) << 16) | (index & 0xFFFFu);
}
} // namespace

LogMessageQueue::LogMessageQueue() {
    free_.store(pack(0, kNone));
    // The free list is last in, first out, so node 256 becomes the first dummy.
    for (std::uint32_t i = 0; i < kNodeCount; ++i)
        giveFree(i);
    const std::uint32_t dummy = takeFree();
    nodes_[dummy].link.store(pack(0, kNone));
    nodes_[dummy].record = LogRecord{};
    head_.store(pack(0, dummy));
    tail_.store(pack(0, dummy));
}

LogMessageQueue::~LogMessageQueue() {
    while (remove(nullptr)) {
    }
}

std::uint32_t LogMessageQueue::takeFree() {
    std::uint32_t top = free_.load();
    for (;;) {
        const std::uint32_t node = indexOf(top);
        if (node == kNone)
            return kNone;
        // Another thread may take this node meanwhile and change its link; the counter in free_
        // has then moved, the swap fails and the loop retries.
        const std::uint32_t next = indexOf(nodes_[node].link.load());
        if (free_.compare_exchange_weak(top, pack(counterOf(top) + 1, next)))
            return node;
    }
}

void LogMessageQueue::giveFree(std::uint32_t node) {
    std::uint32_t top = free_.load();
    for (;;) {
        nodes_[node].link.store(top);
        // Every take raises the counter, so keeping it here still tells a
        // taker that read the old top that the list has changed.
        if (free_.compare_exchange_weak(top, pack(counterOf(top), node)))
            return;
    }
}

bool LogMessageQueue::push(const LogRecord& record) {
    const std::uint32_t node = takeFree();
    if (node == kNone)
        return false;
    Node& n = nodes_[node];
    const std::uint32_t old = n.link.load();
    // The node must already mark the end of the list when it is linked, or others would follow its
    // old free-list link.
    n.link.store(pack(counterOf(old), kNone));
    n.record = record;
    n.link.store(pack(counterOf(old) + 1, kNone));
    for (;;) {
        std::uint32_t tail = tail_.load();
        std::uint32_t next = nodes_[indexOf(tail)].link.load();
        // An unchanged tail shows that next was read from the node that was still last.
        if (tail != tail_.load())
            continue;
        if (indexOf(next) != kNone) {
            // Another push linked its node but has not moved the tail yet.
            tail_.compare_exchange_strong(tail, pack(counterOf(tail) + 1, indexOf(next)));
            continue;
        }
        if (nodes_[indexOf(tail)].link.compare_exchange_strong(next,
                                                               pack(counterOf(next) + 1, node))) {
            // The record is queued already; if this swap fails, another thread has moved the tail.
            tail_.compare_exchange_strong(tail, pack(counterOf(tail) + 1, node));
            return true;
        }
    }
}

bool LogMessageQueue::remove(LogRecord* record) {
    for (;;) {
        std::uint32_t head = head_.load();
        std::uint32_t tail = tail_.load();
        const std::uint32_t next = nodes_[indexOf(head)].link.load();
        if (head != head_.load())
            continue;
        if (indexOf(head) == indexOf(tail)) {
            if (indexOf(next) == kNone)
                return false;
            // The tail must leave the dummy before the head does, or the node it points to would
            // be freed.
            tail_.compare_exchange_strong(tail, pack(counterOf(tail) + 1, indexOf(next)));
            continue;
        }
        // Only one thread pops, so the linked node cannot be released while
        // its record is copied out.
        if (record != nullptr)
            *record = nodes_[indexOf(next)].record;
        if (head_.compare_exchange_strong(head, pack(counterOf(head) + 1, indexOf(next)))) {
            giveFree(indexOf(head));
            return true;
        }
    }
}

bool LogMessageQueue::pop(LogRecord& record) {
    return remove(&record);
}

} // namespace codec::QuadrelLogger
