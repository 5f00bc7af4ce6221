#pragma once
// A ring of past samples the wave display tests fill: the renderers read the
// samples just before the write position (less the 256 samples a trigger of
// 0 keeps back), so `show` puts a picture of `count` samples exactly there.

#include <cmath>
#include <functional>
#include <vector>

#include "params/DisplaySources.h"

namespace gui::test {

struct FakeRing : PastSampleRing {
    explicit FakeRing(std::int32_t n = 1 << 16) : data(static_cast<std::size_t>(n), 0.0f) {}
    std::int32_t length() const override { return static_cast<std::int32_t>(data.size()); }
    float samplesPerSecond() const override { return rate; }
    std::int32_t factor() const override { return 1; }
    std::int32_t writePosition(int) const override { return write; }
    float sample(std::int32_t i) const override { return data[static_cast<std::size_t>(i)]; }
    void requestLength(std::int32_t) override {}
    void beginRead(int) override {}
    void endRead(int) override {}
    bool resizing() const override { return false; }
    std::int64_t takeWrittenSinceCheck() override { return 0; }
    PastSampleViewState& viewState(int) override { return state; }

    /// Sample i (0 .. count - 1) of the picture a renderer reads next.
    void show(std::int32_t count, const std::function<float(std::int32_t)>& f) {
        for (std::int32_t i = 0; i < count; ++i)
            at(write - 256 - count + i) = f(i);
    }
    /// Moves the write position on by `n` samples of `f`.
    void advance(std::int32_t n, const std::function<float(std::int32_t)>& f) {
        for (std::int32_t i = 0; i < n; ++i)
            at(write - 256 + i) = f(i);
        write += n;
    }
    float& at(std::int64_t i) {
        const auto n = static_cast<std::int64_t>(data.size());
        return data[static_cast<std::size_t>(((i % n) + n) % n)];
    }

    std::vector<float> data;
    std::int32_t write = 1 << 15;
    float rate = 48000.0f;
    PastSampleViewState state;
};

/// A full-scale-relative tone of `cycles` per `count` samples.
inline std::function<float(std::int32_t)> tone(float amplitude, double cycles, std::int32_t count) {
    return [=](std::int32_t i) {
        return amplitude * static_cast<float>(std::sin(2.0 * M_PI * cycles * i / count));
    };
}

} // namespace gui::test
