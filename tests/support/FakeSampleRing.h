/*
 * Implements PastSampleRing over plain fields: a test sets the samples, write position and written
 * count that a display reads, then checks what the display left in the request and reader counts.
 * Nothing is locked or atomic, so unsynchronised threads must not share one.
 */
#pragma once
// A ring of past samples whose contents and write position the test sets,
// for the displays that read the processing's rings.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "params/DisplaySources.h"
#include "params/ViewSlots.h"

namespace testsupport {

struct FakeRing : PastSampleRing {
    explicit FakeRing(std::int32_t n, float rate_ = 48000.0f) : data(static_cast<std::size_t>(n), 0.0f), rate(rate_) {}
    std::int32_t length() const override { return static_cast<std::int32_t>(data.size()); }
    float samplesPerSecond() const override { return rate; }
    std::int32_t factor() const override { return 1; }
    std::int32_t writePosition(int) const override { return write; }
    // No wrapping: i must already lie in [0, length()).
    float sample(std::int32_t i) const override { return data[static_cast<std::size_t>(i)]; }
    // Keeps the largest request; the data is not resized.
    void requestLength(std::int32_t n) override { requested = std::max(requested, n); }
    void beginRead(int) override { ++readers; }
    void endRead(int) override { --readers; }
    bool resizing() const override { return false; }
    // Hands over the count and zeroes it, so a second call gets 0 until the test sets it again.
    std::int64_t takeWrittenSinceCheck() override { return std::exchange(written, 0); }
    PastSampleViewState& viewState(int view) override { return states[view]; }

    std::vector<float> data;
    float rate;
    std::int32_t write = 0;
    std::int32_t requested = 0;
    int readers = 0;
    std::int64_t written = 0;
    PastSampleViewState states[kViewCount];
};

} // namespace testsupport
