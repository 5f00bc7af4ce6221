/*
 * Keeps a ring of meter readings that push fills and readForView empties at each view's own pace.
 * push writes the slot at writeIndex and then moves the index on; readForView steps back from that
 * index by the delay and folds what came since the view's previous call into one reading. Entries
 * start at -1, which a reader gets until a push replaces them.
 */
#include "params/DisplaySources.h"

MeterHistory::MeterHistory() {
    for (int i = 0; i < kEntries; ++i) {
        a[i].store(-1.0f, std::memory_order_relaxed);
        g[i].store(-1.0f, std::memory_order_relaxed);
        bl[i].store(-1.0f, std::memory_order_relaxed);
        bg[i].store(-1.0f, std::memory_order_relaxed);
    }
}

void MeterHistory::push(float va, float vg, float vbl, float vbg) {
    // The index is loaded here and stored at the end as two separate steps, so pushes must come
    // from one thread at a time.
    const int i = writeIndex.load(std::memory_order_relaxed);
    a[i].store(va, std::memory_order_relaxed);
    g[i].store(vg, std::memory_order_relaxed);
    bl[i].store(vbl, std::memory_order_relaxed);
    bg[i].store(vbg, std::memory_order_relaxed);
    // Pairs with the acquire load in readForView: a reader that sees the new index also sees the
    // four values stored before it.
    writeIndex.store(i + 1 < kEntries ? i + 1 : 0, std::memory_order_release);
}

void MeterHistory::readForView(int view, float* va, float* vg, float* vbl, float* vbg, bool peak,
                               float delay) {
    // The remainder of a negative number is negative in C++, hence the second addition: with write
    // at 0, -1 becomes kEntries - 1.
    const auto wrap = [](int i) { return ((i % kEntries) + kEntries) % kEntries; };
    const int write = writeIndex.load(std::memory_order_acquire);
    const float seconds = secondsPerEntry.load(std::memory_order_relaxed);
    const auto take = [&](int i) {
        *va = a[i].load(std::memory_order_relaxed);
        *vg = g[i].load(std::memory_order_relaxed);
        *vbl = bl[i].load(std::memory_order_relaxed);
        *vbg = bg[i].load(std::memory_order_relaxed);
    };
    if (seconds < 0.0f) {
        take(wrap(write - 1));
        return;
    }
    double back = static_cast<double>(delay) / (seconds > 1e-10f ? seconds : 1e-10f);
    // Written as a negation so that NaN also becomes 0.
    if (!(back >= 0.0))
        back = 0.0;
    // A delay of 0.5 s at 0.125 s per entry gives n = 4, so with write at 10 the target is entry
    // 5.
    const int n = back > kEntries - 1 ? kEntries - 1 : static_cast<int>(back);
    const int target = wrap(write - 1 - n);
    int i = isViewSlot(view) ? wrap(readPosition[view]) : target;
    take(i);
    const auto fold = [peak](float x, float y) { return peak ? (y > x ? y : x) : (y < x ? y : x); };
    // Starts from the entry the previous call ended on, so a call without new entries returns that
    // same reading again.
    while (i != target) {
        *va = fold(*va, a[i].load(std::memory_order_relaxed));
        *vg = fold(*vg, g[i].load(std::memory_order_relaxed));
        *vbl = fold(*vbl, bl[i].load(std::memory_order_relaxed));
        *vbg = fold(*vbg, bg[i].load(std::memory_order_relaxed));
        i = i + 1 < kEntries ? i + 1 : 0;
    }
    if (isViewSlot(view))
        readPosition[view] = target;
}
