#pragma once
// Helpers shared by the framework tests: block geometries and a frame feeder.

#include "engine/BlockDescriptor.h"
#include "engine/Framework.h"
#include "engine/FrameworkChain.h"
#include "engine/FrameworkOutputs.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace frameworktest {

/// A descriptor as the block configuration makes it: internal frame of
/// 2^order with overlap `frameOverlap`, the processing block `blockFrames`
/// (equal to the frame unless a reduced internal rate is used).
inline BlockDescriptor descriptor(int order, int frameOverlap, float inputRate, int decimation,
                                  int outputFactor = 1, int blockFrames = 0, int channels = 2) {
    BlockDescriptor d;
    d.fftOrder = order;
    d.frameLength = 1 << order;
    d.frameOverlap = frameOverlap;
    d.blockFrames = blockFrames > 0 ? blockFrames : d.frameLength;
    d.overlapFrames = frameOverlap * d.blockFrames / d.frameLength;
    d.decimation = decimation;
    d.inputBlockFrames = decimation * d.blockFrames;
    d.inputOverlapFrames = decimation * d.overlapFrames;
    d.inputRate = inputRate;
    d.processingRate = inputRate / static_cast<float>(decimation);
    d.internalRate =
        d.processingRate * static_cast<float>(d.frameLength) / static_cast<float>(d.blockFrames);
    d.outputFactor = outputFactor;
    d.outputRate = d.processingRate * static_cast<float>(outputFactor);
    d.channels = channels;
    return d;
}

/// Sets a framework up for a test: the descriptor latched, the thread
/// count, unity output gain, the chain and (optionally) the route outputs.
/// init() is left to the caller, after any further settings.
inline void prepare(Framework& fw, const BlockDescriptor& d, int threads, FrameworkChain* chain,
                    FrameworkOutputs* outputs = nullptr) {
    fw.pendingDescriptor = d;
    fw.latchIfBetweenBlocks();
    fw.threadCount = threads;
    fw.outputGain = 1.0f;
    fw.chain = chain;
    if (outputs)
        fw.outputs = outputs;
}

/// Steady-state delay of a pass-through chain in input frames.
inline int expectedDelay(const BlockDescriptor& d, int threads) {
    return d.inputBlockFrames - 1 + std::max(threads - 1, 0) * d.inputHop();
}

/// Feeds interleaved frames one at a time, in bursts of random length with a
/// short pause between bursts (the audio worker's blocks), and returns what
/// the framework gave back in their place.
inline std::vector<float> feed(Framework& fw, const std::vector<float>& input, int channels,
                               unsigned seed = 1, const std::vector<float>* second = nullptr) {
    std::vector<float> output(input.size());
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> burst(1, 700);
    const int frames = static_cast<int>(input.size()) / channels;
    int f = 0;
    while (f < frames) {
        const int n = std::min(burst(rng), frames - f);
        for (int i = 0; i < n; ++i, ++f) {
            float frame[2] = {input[f * channels], channels > 1 ? input[f * channels + 1] : 0.0f};
            float extra[2] = {0.0f, 0.0f};
            if (second) {
                extra[0] = (*second)[f * channels];
                if (channels > 1)
                    extra[1] = (*second)[f * channels + 1];
            }
            fw.submitFrame(frame, extra);
            for (int c = 0; c < channels; ++c)
                output[f * channels + c] = frame[c];
        }
        std::this_thread::yield();
    }
    return output;
}

/// Threads of this process now. The kernel lists a thread from its creation
/// on, and until shortly after it was joined.
inline int processThreads() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

/// Waits (at most 2 s) until the process has `wanted` threads; the last count.
inline int settleThreads(int wanted) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = processThreads();
    while (n != wanted && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = processThreads();
    }
    return n;
}

/// The thread count later counts are compared with. A sanitizer's runtime may
/// start a thread of its own when the process creates its first thread (the
/// ThreadSanitizer does), so one thread is started and joined first and the
/// count is taken once it has settled.
inline int baselineThreads() {
    const int alone = processThreads();
    std::thread([] {}).join();
    return settleThreads(alone);
}

/// Noise-like test signal with two channels that differ, full of detail.
inline std::vector<float> testSignal(int frames, int channels, unsigned seed = 7) {
    std::vector<float> x(std::size_t(frames) * channels);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-10000.0f, 10000.0f);
    for (auto& v : x)
        v = u(rng);
    return x;
}

/// Two tones of the given frequencies and amplitudes on every channel.
inline std::vector<float> tones(int frames, int channels, float rate, float f1, float a1, float f2,
                                float a2) {
    std::vector<float> x(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = i / double(rate);
        const float v =
            static_cast<float>(a1 * std::sin(2 * M_PI * f1 * t) + a2 * std::sin(2 * M_PI * f2 * t));
        for (int c = 0; c < channels; ++c)
            x[i * channels + c] = v;
    }
    return x;
}

/// Amplitude of the component at `freq` in x[from, to) of channel 0 (a
/// correlation with a sine and a cosine; the span should hold whole periods).
inline double amplitudeAt(const std::vector<float>& x, int channels, int from, int to, double freq,
                          double rate) {
    double s = 0, c = 0;
    for (int i = from; i < to; ++i) {
        const double ph = 2 * M_PI * freq * i / rate;
        s += x[std::size_t(i) * channels] * std::sin(ph);
        c += x[std::size_t(i) * channels] * std::cos(ph);
    }
    const double n = to - from;
    return 2.0 * std::sqrt(s * s + c * c) / n;
}

} // namespace frameworktest
