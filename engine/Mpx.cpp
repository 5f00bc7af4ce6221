#include "engine/Mpx.h"

#include "engine/OrderSlots.h"

#include <cmath>

Mpx::~Mpx() = default;

void Mpx::generate(int part, float* first, const float* second, int frames, int factor,
                   bool flag) {
    (void)part;
    (void)flag;
    generateCalls.fetch_add(1, std::memory_order_relaxed);
    if (!first || frames <= 0 || factor <= 0)
        return;
    const int n = std::min(frames * factor, kMaxSamples);
    std::uint64_t bad = 0;
    for (int i = 0; i < n; ++i) {
        const float v = first[i] + (second ? second[i] : first[i]);
        if (std::isfinite(v)) {
            first[i] = v;
        } else {
            first[i] = 0.0f;
            ++bad;
        }
    }
    if (bad)
        nonFiniteSamples.fetch_add(bad, std::memory_order_relaxed);
}

void Mpx::lowpassDifference(int part) {
    (void)part;
}

void Mpx::feedCodec(const float* left, const float* right, int length, int overlap,
                    bool moreThanHalf, const float* crossfade) {
    if (!codec)
        return;
    // The codec takes the blocks one at a time and in block order.
    if (orders && thread >= 0)
        orders->passOrderPoint(thread, kCodecFeedPoint);
    codec->feed(left, right, length, overlap, moreThanHalf, crossfade);
    codecFeeds.fetch_add(1, std::memory_order_relaxed);
    if (codecFeedCounter)
        codecFeedCounter->fetch_add(1, std::memory_order_relaxed);
    if (orders && thread >= 0)
        orders->announce(thread, kCodecDonePoint);
}
