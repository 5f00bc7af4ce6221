/*
 * Stands in for a live display ring with 131,072 samples computed once in the constructor. Readers
 * see a fixed length, rate and write position, since the resize and read-bracket calls do nothing,
 * and each view gets its own mutable state.
 */
#pragma once
// A display ring of past samples for the display benchmarks, filled once
// with what `fill` gives for each sample index.

#include "params/DisplaySources.h"
#include "params/ViewSlots.h"

#include <cstdint>
#include <vector>

namespace benchsupport {

struct SampleRing : PastSampleRing {
    template <typename Fill>
    SampleRing(Fill fill, float rate_ = 48000.0f, std::int32_t write_ = 1 << 16) : data(1 << 17), rate(rate_),
                                                                                    write(write_) {
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = fill(i);
    }
    std::int32_t length() const override { return static_cast<std::int32_t>(data.size()); }
    float samplesPerSecond() const override { return rate; }
    std::int32_t factor() const override { return 1; }
    std::int32_t writePosition(int) const override { return write; }
    // The index is not wrapped here: callers must keep i within 0 to 131071.
    float sample(std::int32_t i) const override { return data[static_cast<std::size_t>(i)]; }
    void requestLength(std::int32_t) override {}
    void beginRead(int) override {}
    void endRead(int) override {}
    bool resizing() const override { return false; }
    // Nothing is written after construction, so there are never new samples to report.
    std::int64_t takeWrittenSinceCheck() override { return 0; }
    // view must be from 0 to kViewCount - 1.
    PastSampleViewState& viewState(int view) override { return states[view]; }

    std::vector<float> data;
    float rate;
    std::int32_t write;
    PastSampleViewState states[kViewCount];
};

} // namespace benchsupport
