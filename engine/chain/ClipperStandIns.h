#pragma once
// Pass-through stand-ins of the clipping, limiting and FM output blocks the
// chain calls: the pass clipper and its engines, the multiplex generator and the BS.412 limiter (see StandInBlock.h).

#include "dsp/BS412.h"
#include "dsp/Clip2Ch.h"
#include "dsp/FinalClipper.h"
#include "dsp/HardLimit.h"
#include "dsp/OverlapFrame.h"
#include "engine/Mpx.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

class OutputFilter;
class EmphasisP;

namespace chain {

/// Multiplex generator as the clippers and limiters see it (the thread's own
/// generator, which the framework's pilot and RDS preparation fills).
using Mpx = ::Mpx;

/// Pass clipper. The chain sets the per-call fields (in this order) before a
/// call; channel 1's work may go to the helper (the clipper's job code).
class Clip : public StandInBlock {
public:
    Clip(const void* settings, std::int32_t jobCode, int flag, int flag2) : jobCode(jobCode) {}

    /// Clips `in` (in place; the chain takes the result from there) and
    /// writes it into `out`, against `reference`; returns whether the
    /// composite mode ran. The stand-in copies `in` to `out`.
    virtual bool process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame,
                         float* workBuffer, float* in, float* out, const float* reference,
                         bool drive, int channels, bool flag, Mpx* mpx, int flag2, int flag3,
                         int pass);
    /// Clips `planes` in place against `reference`.
    virtual void clipSignal(FftBuffers& fft, HelperJobs& jobs, int fftOrder, float* workBuffer,
                            float* planes, const float* reference, int flag, int flag2,
                            int channels, int a, int b, int c, float x, float y, float z, float w) {
        countCall();
    }
    /// One channel's clipper run (helper jobs 40 and 42).
    virtual void processChannel(int channel) {}
    /// The two-channel engine's pending job (helper job 41).
    virtual void runPendingJob() {}

    std::int32_t jobCode;
    // Per-call fields, in field order.
    bool multibandFlag = false;
    bool clipSwitch = false;
    float clipValue = 0.0f;
    bool firstPass = false;
    bool firstPassOption = false;
    std::int32_t clipInteger = 0;
    bool secondOption = false;
    bool smartOption = false;
    bool stereoPreClip = false;
    float ratioA = 1.0f;
    float ratioB = 1.0f;
    bool bandLimitInForce = false;
    float cutoff = 100000.0f;
    bool preEmphasisInForce = false;
    std::int32_t emphasisMode = 0;
    std::int32_t sharedDynamicsSetting = 0;
    // What the engines report.
    bool compositeMode = false;       ///< its composite engine works on this block
    bool compositeNotClipped = false; ///< the composite engine left the composite to Clip2Ch
    float compositeOutputGain = 1.0f; ///< the composite engine's output gain
};

/// The composite clipper engine is the real block (dsp/Clip2Ch.h).
using ::Clip2Ch;

/// The final clipper and the hard limiter are the real blocks
/// (dsp/FinalClipper.h, dsp/HardLimit.h).
using ::FinalClipper;
using ::HardLimit;

/// The BS.412 multiplex power limiter as the chain calls it: stage 412-1
/// (process) and 412-2 (limitPower) of the limiter, which keeps the
/// measurement the framework's collect feeds (`meter`); each stage publishes
/// its values into the display record.
class BS412 : public ::BS412Limiter {
public:
    explicit BS412(const Bs412Settings* s) : ::BS412Limiter(s) {}
    virtual void process(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame,
                         float* workBuffer, float* interleaved, ::EmphasisP* preEmphasis,
                         ::EmphasisP* deEmphasis);
    void limitPower(const OverlapFrame& frame, float* interleaved) override;
    /// Stage calls so far (any thread; relaxed).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }
    bool flag = false;
    std::int32_t windowValue = 0;
    Bs412Display display;

private:
    std::atomic<std::uint32_t> calls_{0};
};

} // namespace chain
