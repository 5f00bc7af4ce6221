#pragma once
// The FFT area and work buffer that a processing thread hands to every block.

#include <cstddef>

/// One pair per framework thread (and one for the processing instance's
/// streaming filters). Blocks bind it at the start of every per-block call and
/// keep nothing in it between calls.
struct FftBuffers {
    /// Interleaved stereo area: a stereo spectrum of order 16 (2^15 + 1 bins of
    /// four floats) or a stereo frame of 2^16 frames.
    static constexpr std::size_t kStereoFloats = 132096;
    /// Each channel array: a real frame of order 16 in packed form (N + 2) with slack.
    static constexpr std::size_t kChannelFloats = 65552;
    /// 1,052,800 bytes in all.
    static constexpr std::size_t kDataBytes = (kStereoFloats + 2 * kChannelFloats) * sizeof(float);

    float* data = nullptr;  ///< zeroed, 64-byte aligned, kDataBytes
    float* work = nullptr;  ///< FFT work buffer of the largest work size

    /// Allocates both areas (zeroed). False when either allocation failed;
    /// what was allocated is kept and freed by release(). Not for audio threads.
    bool allocate();
    /// Frees both areas.
    void release();

    float* stereo() const { return data; }
    float* channel(int c) const { return data ? data + kStereoFloats + c * kChannelFloats : nullptr; }
};

static_assert(FftBuffers::kDataBytes == 1052800);
