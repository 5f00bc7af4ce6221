#pragma once
// The 4x interpolation of a multiplex waveform display.
//
// A multiplex sampled at 192 kHz shows its 19 kHz pilot and 57 kHz RDS carrier
// as a handful of points per cycle; the waveform display draws it from a ring
// filled at four times the rate. Input samples are collected in 256-sample
// blocks that overlap by 32; each block is tapered, transformed, cut above
// bin 126, zero-padded to 1,024 points and transformed back, and consecutive
// blocks are crossfaded over 128 output samples. Each block of 224 new input
// samples thus yields 896 output samples.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/// A ring of display samples written by the analyser and read by a view.
struct DisplayRing {
    float* data = nullptr;
    std::int32_t length = 0;
    std::int32_t position = 0;
    /// Times the writer wrapped from the end to the start.
    std::uint32_t wraps = 0;
    /// Set by the reader while it copies; the writer then skips its write.
    std::atomic<std::uint8_t> readerLocked{0};
};

/// The buffers of one waveform display's interpolator. Audio worker only.
class MpxWaveInterpolator {
public:
    static constexpr int kBlock = 256;
    static constexpr int kOverlap = 32;
    static constexpr int kOutput = 1024;
    static constexpr int kCrossfade = 128;
    /// Output samples written per block.
    static constexpr int kOutputPerBlock = 896;

    /// Builds the buffers and windows (the taper windows start as all ones and
    /// the crossfade as a linear fade; the display sets its own). Not for
    /// audio threads.
    MpxWaveInterpolator();

    /// Collects one input sample; a full block runs fftOverlapAddBlock.
    /// Samples outside (−32769, 32768) restart the in-range count at 1 and are
    /// still stored.
    void push(float sample);

    std::array<std::array<float, kBlock>, 2> block{};
    std::array<std::vector<float>, 2> spectrum; ///< kOutput + 2 floats each
    std::vector<float> work;
    std::array<std::array<float, kOverlap>, 2> taper{};       ///< rising, falling
    std::array<std::array<float, kCrossfade>, 2> crossfade{}; ///< A (previous), B (current)
    int current = 0;
    int fill = kOverlap;
    /// Samples in a row inside the 16-bit range, the last included: the
    /// collect thread counts them, a display reader reads them.
    std::atomic<std::uint32_t> inRangeCount{0};
    /// Where the interpolated samples go; null = nowhere.
    DisplayRing* target = nullptr;
};

/// The interpolation step of one full block (see the file comment).
void fftOverlapAddBlock(MpxWaveInterpolator& interpolator);

/// Copies `count` floats from `source[start…]` into `ring` at `*position` and
/// advances `*position` by `count` (the caller keeps the range inside the
/// ring), a vector of floats at a time at the widths the vector flags allow.
void appendFloatsAligned(int count, int start, std::int32_t* position, const float* source,
                         float* ring);
/// The same one float at a time (the plain path).
void appendFloats(int count, int start, std::int32_t* position, const float* source, float* ring);
