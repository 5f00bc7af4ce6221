#pragma once
// The hard limiter: the last peak limiter of the main chain's channels.
//
// It computes one gain per base-rate sample that brings every peak under the
// ceiling, spreads each reduction over time with a linear recovery in both
// directions (so a reduction starts before its peak), and multiplies the
// channels by it. A peak is measured on the frame's estimate of the output
// sample (the sample over the frame's analysis window), so that the
// overlap-add of the limited frames stays under the ceiling where two frames
// cross as well as at a frame's centre. In channel mode each channel is limited on its own samples,
// optionally measured on a 4x interpolated copy (peaks between samples); in
// multiplex mode the peaks are those of the stereo multiplex at 16x and one
// gain serves both channels and the multiplex's quadrature component.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

class Mpx;
class OutputFilter;
struct FftBuffers;
struct OverlapFrame;

/// The chain's hard-limit record (the limiter itself has none): the
/// difference listening switch and the first frequency value the chain hands
/// to every call (the page's limit speed).
struct HardLimitSettings {
    bool enabled = false;    ///< the chain runs the limiter only when set
    bool difference = false;
    float frequency = 50.0f; ///< below 100 the chain runs the limiter a second time, with 50
};

/// The hard limiter block. The chain keeps three per chain thread; each is
/// used by its thread only. Construction allocates (not for the audio
/// threads); process does not.
class HardLimit : public Audio {
public:
    /// Floats of the work area: the 4x channels, or the 16x multiplex of a
    /// 4,096-sample frame.
    static constexpr int kWorkFloats = 65568;
    static constexpr int kUpFloats = 16896; ///< the 4x left channel; the right follows it
    static constexpr int kMaxLength = 4096;

    explicit HardLimit(const HardLimitSettings* settings);
    ~HardLimit() override;

    /// Clears the base counters and the chain's control fields, sets both
    /// ceilings and `spare` to 1.0. The slope cache stays.
    void reset() override;

    /// Limits the first frame.length samples of `channels` planes (4,224
    /// floats apart) in place. `filter` interpolates (its channel slots 0 and
    /// 1); `multiplexMode` measures the peaks on `mpx`'s multiplex at 16x;
    /// `channelOrderToggle` is flipped twice. `frequency` is not read here.
    /// Returns `quadratureFlag`. A call without its scratch buffer, work area
    /// or interpolation, or with a frame out of range, leaves the block as it
    /// is and is counted (skippedCount). In channel mode channel c is
    /// interpolated through `filter`'s slot c; `spectraInSlots[c]` says the
    /// filter's last processChannels filtered channel c's very samples and
    /// left their spectrum there, which then stands for the transform.
    virtual bool process(FftBuffers& fft, const OverlapFrame& frame, float* planes,
                         ::OutputFilter* filter, int channels, bool multiplexMode, ::Mpx* mpx,
                         std::uint8_t* channelOrderToggle, float frequency,
                         const bool* spectraInSlots = nullptr);

    /// Whether the last process left channel c's samples as they were and its
    /// filter's slot c holds their forward transform: a filter of the same
    /// samples may take it (OutputFilter::processChannels' `fromSlots`).
    bool keptSpectrum(int c) const { return c >= 0 && c < 2 && kept_[c]; }

    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }
    std::uint32_t skippedCount() const { return skipped_.load(std::memory_order_relaxed); }

    const HardLimitSettings* settings;
    // Control fields the chain writes before each call.
    bool oversampledPeaks = false; ///< channel mode: measure peaks on the 4x interpolated channel
    bool enabled = false;          ///< not read here
    float reduction = 0.0f;        ///< not read here
    bool stereoPreClip = false;    ///< not read here
    float ceilingPos = 1.0f;       ///< ceiling factor of positive peaks (below 0.5 counts as 0.5)
    float ceilingNeg = 1.0f;       ///< ceiling factor of negative peaks (below 0.5 counts as 0.5)
    bool quadratureFlag = false;   ///< with the generator's clipper flag: keep the quadrature part
    float spare = 1.0f;            ///< not read here

    /// The key `slopes` was computed for: v[0], v[1], w[0], the slope factor
    /// and the frame length.
    float slopeKey[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    float slopes[Audio::kPlaneFloats] = {};
    /// Transforms of the interpolations, per order: the benchmarks' FFT floor.
    std::uint64_t transforms[17] = {};

private:
    /// `in` at 2^factorOrder times its rate into `out`; with `unscale` set,
    /// without the inverse transform's 1/N, which it gives there for the
    /// caller to fold into a product of its own.
    bool interpolate(::OutputFilter* filter, FftBuffers& fft, const float* in, int order,
                     float* out, int factorOrder, int slot, float* unscale = nullptr,
                     bool inSlot = false);

    float* work_ = nullptr;
    std::atomic<std::uint32_t> calls_{0};
    std::atomic<std::uint32_t> skipped_{0};
    bool kept_[2] = {};
    float lastRunKey_[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};
