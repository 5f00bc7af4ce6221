#pragma once
// A record of the stage labels and order points one chain thread passed.

#include <cstdint>

namespace chain {

/// What a chain thread stored in its stage-label slot and which order points
/// it passed, in order. Fixed capacity, no allocation: a thread with a trace
/// attached writes it on the processing path (diagnostics and tests).
/// An observer, when set, hears every label as the thread stores it (the
/// benchmarks time the stages with it), and a point observer hears each order
/// point the chain waits at before and after the wait (the benchmarks time
/// the waits with it); neither may allocate, lock or block.
struct StageTrace {
    static constexpr int kCapacity = 512;
    using Observer = void (*)(void* context, const char* label);
    using PointObserver = void (*)(void* context, std::int32_t point, bool passed);
    struct Entry {
        const char* label;       ///< a stage label, or null for an order point
        std::int32_t orderPoint; ///< the order point id, or -1 for a label
    };

    void clear() { count = 0; }
    void addLabel(const char* label) {
        if (observer != nullptr) {
            observer(observerContext, label);
        }
        if (count < kCapacity) {
            entries[count++] = {label, -1};
        }
    }
    /// Before the wait at order point `id` (the wait may not be a pass).
    void beginOrderPoint(std::int32_t id) {
        if (pointObserver != nullptr) {
            pointObserver(observerContext, id, false);
        }
    }
    /// After passing order point `id` (or a wait for it).
    void addOrderPoint(std::int32_t id) {
        if (pointObserver != nullptr) {
            pointObserver(observerContext, id, true);
        }
        if (count < kCapacity) {
            entries[count++] = {nullptr, id};
        }
    }
    /// After a wait for the previous block at `id` that passes no point.
    void endWait(std::int32_t id) {
        if (pointObserver != nullptr) {
            pointObserver(observerContext, id, true);
        }
    }

    Entry entries[kCapacity];
    int count = 0;
    Observer observer = nullptr;
    PointObserver pointObserver = nullptr;
    void* observerContext = nullptr;
};

} // namespace chain
