#pragma once
// Resamples one stream by 512/2,352 = 32/147 (176,400 Hz in, 38,400 Hz out)
// in the frequency domain.
//
// The input is cut into frames of 2,352 samples that advance by 1,764 (they
// share one 588-sample edge); each frame gets the Hann edges of its analysis
// window, a real DFT of 2,352 points, and its lowest 257 bins (0 to 19,200 Hz,
// 75 Hz apart) go back through a real inverse FFT of 512 points. The 512
// output samples get the output window's synthesis table, which turns the
// (now 128-sample) Hann edges into a product window whose overlapped edges
// add to exactly 1, a gain of 512/2,352, and are overlap-added at a hop of
// 384. Everything above the output's half rate is removed in the same step,
// so there is no separate anti-alias filter. Frame starts coincide on both
// sides: output sample k is the input at 176,400/38,400 x k, with no delay.
//
// The input's Hann edges reach the output frame sampled at the input's
// positions (centred half an input sample in), while the output window's
// synthesis table divides by Hann edges centred half an output sample in:
// 1.8 input samples apart. Left alone, the overlapped frames would not add
// to 1 but swing by +/-0.23 % at the frame rate (a 100 Hz modulation at
// -60 dB on every signal). The output gain is therefore a table: 512/2,352
// times, on the edges, the output window's Hann over the input's at the same
// instant, so every frame carries the product window exactly.
//
// Threads: write() and reset() on the owner's input thread, read() on the
// same or on one other thread (the rings' counters are atomic). Nothing is
// allocated after construction. The resampler holds a reference on the
// shared transforms for its whole life, so its 512-point inverse cannot go
// away under it.

#include "codec/CodecWindow.h"
#include "codec/FftSetup.h"
#include "codec/SlidingWindowBuffer.h"

#include "platform/Fft.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace codec {

class QuadrelContext;

class Resampler {
public:
    static constexpr std::size_t kInputFrame = 2352;
    static constexpr std::size_t kInputHop = 1764;
    static constexpr std::size_t kOutputFrame = 512;
    static constexpr std::size_t kOutputHop = 384;
    /// 512 / 2,352 in single precision: restores unit gain after the inverse
    /// (a constant c gives bin 0 = 2,352 c, divided by 512 on the way back).
    static constexpr float kGain = 0.21768707f;

    /// The gain applied to output sample j of a frame (kGain between the
    /// edges, with the window correction on them).
    float outputGain(std::size_t j) const { return outputGain_[j]; }

    /// Builds the rings, both windows, the work buffer and the DFT plan. A
    /// failed set-up is logged (level 5) and leaves the resampler inert: read()
    /// returns 0 and the input ring fills up. Not for audio threads.
    explicit Resampler(QuadrelContext& context);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    /// Appends `n` samples and, once 2,352 wait, turns one frame into 384
    /// output samples; one frame per call, so blocks must average at most
    /// 1,764 samples.
    void write(const float* samples, std::size_t n);
    /// Copies out and consumes at most `n` committed output samples; returns
    /// the count. Never pads.
    std::size_t read(float* destination, std::size_t n);
    /// Input samples that correspond to `n` output samples: n x 2,352 / 512.
    static std::uint64_t inputLength(std::uint64_t n) { return (n * 2352) >> 9; }
    /// Empties both rings and clears the output overlap, so the next frame
    /// starts from silence.
    void reset();

    /// Frames that held a NaN or infinite sample (taken as 0). Any thread reads.
    std::uint64_t nonFiniteFrames() const {
        return nonFiniteFrames_.load(std::memory_order_relaxed);
    }

    /// Whether the transforms were set up.
    bool ready() const { return ready_; }
    const SlidingWindowBuffer<4704>& inputBuffer() const { return input_; }
    const SlidingWindowBuffer<1024>& outputBuffer() const { return output_; }

private:
    void processFrame();
    void buildOutputGain();

    FftSpecsHold specs_;
    const platform::FftSpec* inverse_ = nullptr;
    platform::RealDft dft_;
    float* fftWork_ = nullptr;
    bool ready_ = false;
    std::atomic<std::uint64_t> nonFiniteFrames_{0};
    alignas(64) float frame_[kInputFrame + 2];
    alignas(64) float spectrum_[kInputFrame + 2];
    alignas(64) float outputGain_[kOutputFrame];
    SlidingWindowBuffer<4704> input_;
    SlidingWindowBuffer<1024> output_;
    CodecWindow<588, 2352> analysisWindow_;
    CodecWindow<128, 512> synthesisWindow_;
};

} // namespace codec
