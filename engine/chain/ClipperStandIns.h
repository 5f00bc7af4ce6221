#pragma once
// Pass-through stand-ins of the clipping, limiting and FM output blocks the
// chain calls: the pass clipper and its engines, the multiplex generator and the BS.412 limiter (see StandInBlock.h).

#include "dsp/BS412.h"
#include "dsp/Clip.h"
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

/// The clipper is the real block (dsp/Clip.h).
using Clip = ::Clip;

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
