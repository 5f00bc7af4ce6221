#pragma once
// The chain step that runs the declipper (Kind 1) or the dequantizer (Kind 2)
// on a block: window choice, the settings copied into the engines, one
// engine per channel (channel 0 on the calling chain thread, channel 1 on
// its helper), the result written back, meters and, for the declipper, the
// scope data of its displays.

#include "dsp/Audio.h"
#include "dsp/Declip.h"
#include "dsp/Dequantizer.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

namespace chain {
class HelperJobs;
}

/// Largest frame the wrapper's own arrays take.
inline constexpr int kWrapperMaxLength = 4096;

/// The declipper's scope: what the display pages draw of the last block.
struct DeclipperScope {
    static constexpr int kLength = 2368;
    enum Array { InputL, InputR, DetiltedL, DetiltedR, UpperVeilL, UpperVeilR, LowerVeilL,
                 LowerVeilR, OutputL, OutputR, RebuiltL, RebuiltR, kArrays };
    std::int32_t scopeLength = 2;
    float scopeOffset = 0.0f;
    float data[kArrays][kLength];
};

/// Runs a Declip<Kind> object on one block. Built once per chain; used by the
/// chain thread of the block, which writes the per-call flags before every
/// call. process() claims four scratch buffers of the frame's pool; a block
/// that cannot have them, or that has no window tables, passes through
/// unchanged and is counted in `passThroughCount`. No allocation.
template <int Kind> class DeclipperWrapper : public Audio {
public:
    DeclipperWrapper();
    ~DeclipperWrapper() override;

    /// Flags, meters and (declipper) scope cleared; `alternateWindows` kept.
    void reset() override;

    /// Repairs `channels` planes (4,224 floats apart) of `frame.length`
    /// samples in place. `workBuffer` is the thread's work buffer (the
    /// dequantizer's accumulators, 4,224 floats per channel). Chain thread.
    void process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                 float* workBuffer, float* planes, Declip<Kind>& engine, int channels);

    // Written by the chain before every call.
    std::uint8_t passThrough = 0;      ///< output the block as it arrived
    std::uint8_t alternateWindows = 0; ///< repair under the alternate window pair
    std::uint8_t liftWindow = 0;       ///< an earlier step processed the block: lift the window
    std::uint8_t parallel = 0;         ///< channel 1 may run on the helper
    std::int32_t qualityLevel = 0;     ///< the instance's CPU quality level (declipper)

    alignas(64) float liftedWindow[kWrapperMaxLength + 160];
    alignas(64) float liftedInverse[kWrapperMaxLength + 160];
    DeclipperScope* scope = nullptr;   ///< declipper only; null when it could not be made
    /// One new-data flag per view, raised (release) after every block's
    /// scope data; the wave displays take them.
    std::atomic<std::uint8_t> viewNewData[31] = {};
    std::uint8_t scopeHeld = 0;
    float inputPeak[2] = {0.0f, 0.0f};
    float outputPeak[2] = {0.0f, 0.0f};
    std::uint8_t meterNewData = 0;
    std::uint8_t meterRestart = 1;
    /// Channel 0's marks of the last block (1 kept, 0 rebuilt), read by the
    /// chain's mark ring after the step.
    std::uint8_t marks[kWrapperMaxLength] = {};
    /// Input peaks (A) and output peaks (B) per channel; the meter update
    /// sets `taken`, which restarts the peaks at the next block.
    PairDisplay display;
    std::atomic<std::uint32_t> passThroughCount{0}; ///< blocks passed through unprocessed
    std::atomic<std::uint32_t> helperFailures{0};   ///< channels passed through for a failed helper
};

extern template class DeclipperWrapper<1>;
extern template class DeclipperWrapper<2>;
