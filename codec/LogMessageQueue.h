#pragma once
// The logger's lock-free queue: a pool of 257 nodes, one of which is always
// the queue's dummy, so 256 records can wait at once. Any number of threads
// push; only the logger thread pops. Head, tail, free-list head and every
// node's link are 32-bit words holding a node index in the low 16 bits and a
// change counter in the high 16 bits, updated only by compare-and-swap, so a
// node reused between a read and a swap is noticed.

#include <array>
#include <atomic>
#include <cstdint>

namespace codec::QuadrelLogger {

/// One log record: the unit queued and handed to the sinks.
struct LogRecord {
    static constexpr std::size_t kTextSize = 512;
    std::int32_t level = 0;
    char text[kTextSize] = {};   ///< at most 511 characters, ending in a newline
    std::int64_t timeMicros = 0; ///< wall-clock microseconds since the epoch
};

class LogMessageQueue {
public:
    static constexpr std::uint32_t kNodeCount = 257;
    static constexpr std::uint32_t kCapacity = kNodeCount - 1;

    LogMessageQueue();
    ~LogMessageQueue();
    LogMessageQueue(const LogMessageQueue&) = delete;
    LogMessageQueue& operator=(const LogMessageQueue&) = delete;

    /// Copies the record into a free node and appends it; false (record not
    /// queued) when no node is free. Never blocks or allocates; any thread.
    bool push(const LogRecord& record);
    /// Takes the oldest record and returns its node to the free list; false
    /// when the queue is empty. The logger thread only.
    bool pop(LogRecord& record);

private:
    struct alignas(64) Node {
        std::atomic<std::uint32_t> link{0};
        LogRecord record;
    };

    std::uint32_t takeFree();
    void giveFree(std::uint32_t node);
    bool remove(LogRecord* record);

    std::array<Node, kNodeCount> nodes_;
    alignas(64) std::atomic<std::uint32_t> head_{0};
    alignas(64) std::atomic<std::uint32_t> tail_{0};
    alignas(64) std::atomic<std::uint32_t> free_{0};
};

} // namespace codec::QuadrelLogger
