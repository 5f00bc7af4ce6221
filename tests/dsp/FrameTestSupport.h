#pragma once
// A chain thread's frame set-up for block tests: FFT area, scratch pool and a
// main-frame window object, either built by the framework's rules or filled
// with simple tables under which overlapped frames recombine exactly.

#include "support/ThreadFrame.h"

#include <random>
#include <vector>

namespace frametest {

/// The thread resources of testsupport::ThreadFrame, plus window tables
/// simple enough that a test can predict what overlapped frames give.
class ThreadFrame : public testsupport::ThreadFrame {
public:
    /// Tables under which a stream cut into frames (hop = length − overlap)
    /// and read back from the first hop samples of each frame is unchanged:
    /// output window 1, crossfades that sum to 1 across the overlap, tail fade
    /// 1, and for overlaps above half the frame a constant crossfade of
    /// hop/length with the heavy-overlap weight that normalises each partial sum.
    void useRecombiningWindows(int order, int length, int overlap, float rate) {
        frame.setGeometry(order, length, overlap, 2.0f * overlap / length, rate);
        const int hop = length - overlap;
        float* out = windows->table(4);
        float* cross = windows->table(5);
        float* tail = windows->table(12);
        float* heavy = windows->table(22);
        for (int i = 0; i < length; ++i) {
            out[i] = 1.0f;
            tail[i] = 1.0f;
            heavy[i] = 1.0f;
            cross[i] = 1.0f;
        }
        if (!frame.wideOverlap) {
            for (int i = 0; i < overlap; ++i) {
                cross[i] = (i + 0.5f) / overlap;
                cross[hop + i] = 1.0f - (i + 0.5f) / overlap;
            }
        } else {
            const float v = static_cast<float>(hop) / length;
            for (int i = 0; i < length; ++i) {
                cross[i] = v;
                const int seen = (length - i + hop - 1) / hop; // frames that held it so far
                heavy[i] = 1.0f / (v * seen);
            }
        }
    }
};

/// Cuts `stream` into overlapping frames of the frame's geometry, runs
/// `process(planar)` on each (planes of 4,224 floats, `channels` copies
/// offset by `channelOffset` samples), and returns the first hop samples of
/// every frame's output, channel 0 then channel 1 when two.
template <typename Process>
std::vector<std::vector<float>> runFrames(const OverlapFrame& frame, int channels,
                                          const std::vector<std::vector<float>>& streams,
                                          int frameCount, Process process) {
    const int f = frame.length;
    const int hop = frame.length - frame.overlap;
    std::vector<std::vector<float>> out(channels);
    std::vector<float> planar(channels * 4224);
    for (int k = 0; k < frameCount; ++k) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < f; ++i)
                planar[c * 4224 + i] = streams[c][k * hop + i];
        process(planar.data());
        for (int c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), planar.begin() + c * 4224, planar.begin() + c * 4224 + hop);
    }
    return out;
}

} // namespace frametest

namespace frametest {

/// As runFrames, but the frames are cut and put together the way the
/// framework does: each frame arrives weighted by `inputWindow` (when given),
/// and its output's first `overlap` samples are added to the previous frame's
/// tail, the rest is written. Returns `frameCount` × hop samples per channel
/// (the last frame's tail left out).
template <typename Process>
std::vector<std::vector<float>> runFramesOverlapAdd(const OverlapFrame& frame, int channels,
                                                    const std::vector<std::vector<float>>& streams,
                                                    int frameCount, Process process,
                                                    const float* inputWindow = nullptr) {
    const int f = frame.length;
    const int ov = frame.overlap;
    const int hop = f - ov;
    std::vector<std::vector<float>> out(channels,
                                        std::vector<float>(frameCount * hop + f, 0.0f));
    std::vector<float> planar(channels * 4224);
    for (int k = 0; k < frameCount; ++k) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < f; ++i)
                planar[c * 4224 + i] =
                    streams[c][k * hop + i] * (inputWindow ? inputWindow[i] : 1.0f);
        process(planar.data());
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < f; ++i) {
                float& dst = out[c][k * hop + i];
                dst = i < ov ? dst + planar[c * 4224 + i] : planar[c * 4224 + i];
            }
    }
    for (auto& o : out)
        o.resize(frameCount * hop);
    return out;
}

} // namespace frametest

namespace frametest {

/// Gaussian noise of standard deviation `sd`, repeatable by `seed`.
inline std::vector<float> gaussianNoise(int n, unsigned seed, float sd = 1000.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, sd);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(rng);
    return x;
}

} // namespace frametest
