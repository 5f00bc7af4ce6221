#pragma once
// A writer of the instance ring for the workers' tests, by the writer's
// contract: 2F interleaved samples from the write position, the block-start
// marker and description at the first position, the low-latency mark on every
// position when asked, then the write position and both workers' wake-ups.

#include "audio_io/InstanceRing.h"

#include <vector>

namespace ringtest {

inline void writeBlock(InstanceRing& ring, const std::vector<float>& main,
                       const std::vector<float>* second, int sampleRate, bool lowLatency) {
    const int w = ring.writePos.load();
    const int count = static_cast<int>(main.size());
    InstanceRing::BlockInfo& info = ring.blockInfo[w];
    info.secondInput = second != nullptr;
    info.frames = count / 2;
    info.channels = 2;
    info.sampleRate = sampleRate;
    for (int i = 0; i < count; ++i) {
        const int p = (w + i) & InstanceRing::kMask;
        ring.samples[p] = main[static_cast<std::size_t>(i)];
        if (second != nullptr) {
            ring.secondInput[p] = (*second)[static_cast<std::size_t>(i)];
        }
        ring.blockStart[p] = 0;
        ring.lowLatency[p] = lowLatency ? 1 : 0;
    }
    ring.blockStart[w] = 1;
    ring.writePos.store((w + count) & InstanceRing::kMask);
    ring.workerWake[0].signal();
    ring.workerWake[1].signal();
}

inline std::vector<float> ramp(int count, float start) {
    std::vector<float> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[static_cast<std::size_t>(i)] = start + static_cast<float>(i);
    }
    return v;
}

} // namespace ringtest
