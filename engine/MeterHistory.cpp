/*
 * Keeps a ring that push fills and readers follow through writeIndex. The index moves only after
 * the four values are stored, and readers load it first, so the entry before it is complete when
 * they get there.
 */
#include "engine/MeterHistory.h"

void MeterHistory::push(float step, float a, float b, float c, float d) {
    timeStep.store(step, std::memory_order_relaxed);
    const int w = writeIndex.load(std::memory_order_relaxed);
    entry(0, w).store(a, std::memory_order_relaxed);
    entry(1, w).store(b, std::memory_order_relaxed);
    entry(2, w).store(c, std::memory_order_relaxed);
    entry(3, w).store(d, std::memory_order_relaxed);
    writeIndex.store(w > kEntries - 2 ? 0 : w + 1, std::memory_order_release);
}

float MeterHistory::newest(int s) const {
    const int w = writeIndex.load(std::memory_order_acquire);
    return entry(s, w == 0 ? kEntries - 1 : w - 1).load(std::memory_order_relaxed);
}

void MeterHistory::readForView(int view, float* a, float* g, float* bl, float* bg, bool peak,
                               float delay) {
    const auto wrap = [](int i) { return ((i % kEntries) + kEntries) % kEntries; };
    const int write = wrap(writeIndex.load(std::memory_order_acquire));
    const float seconds = timeStep.load(std::memory_order_relaxed);
    float* out[4] = {a, g, bl, bg};
    const auto take = [&](int i) {
        for (int s = 0; s < 4; ++s)
            *out[s] = entry(s, i).load(std::memory_order_relaxed);
    };
    if (seconds < 0.0f) {
        take(wrap(write - 1));
        return;
    }
    double back = static_cast<double>(delay) / (seconds > 1e-10f ? seconds : 1e-10f);
    // Written as a negated test so that a NaN delay becomes 0 too, like a negative one.
    if (!(back >= 0.0))
        back = 0.0;
    const int n = back > kEntries - 1 ? kEntries - 1 : static_cast<int>(back);
    // A delay of 0.055 at 0.01 seconds per entry gives n = 5; with write at 3 the target is -3,
    // wrapped to 1497.
    const int target = wrap(write - 1 - n);
    const bool tracked = view >= 0 && view < kViews;
    int i = tracked ? wrap(viewReadIndex[view].load(std::memory_order_relaxed)) : target;
    take(i);
    // Both indices are wrapped, so the walk always meets the target. From position 5 to target 8
    // it folds entries 5, 6 and 7; entry 8 opens the view's next read.
    while (i != target) {
        for (int s = 0; s < 4; ++s) {
            const float y = entry(s, i).load(std::memory_order_relaxed);
            *out[s] = peak ? (y > *out[s] ? y : *out[s]) : (y < *out[s] ? y : *out[s]);
        }
        i = i + 1 < kEntries ? i + 1 : 0;
    }
    if (tracked)
        viewReadIndex[view].store(target, std::memory_order_relaxed);
}
