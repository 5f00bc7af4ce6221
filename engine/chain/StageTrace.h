#pragma once
// A record of the stage labels and order points one chain thread passed.

#include <cstdint>

namespace chain {

/// What a chain thread stored in its stage-label slot and which order points
/// it passed, in order. Fixed capacity, no allocation: a thread with a trace
/// attached writes it on the processing path (diagnostics and tests).
/// An observer, when set, hears every label as the thread stores it (the
/// benchmarks time the stages with it); it must not allocate, lock or block.
struct StageTrace {
    static constexpr int kCapacity = 512;
    using Observer = void (*)(void* context, const char* label);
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
    void addOrderPoint(std::int32_t id) {
        if (count < kCapacity) {
            entries[count++] = {nullptr, id};
        }
    }

    Entry entries[kCapacity];
    int count = 0;
    Observer observer = nullptr;
    void* observerContext = nullptr;
};

} // namespace chain
