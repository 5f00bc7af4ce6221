#pragma once
// The processing blocks the chain holds and calls: the real blocks of dsp/
// and engine/ under their own names, the chain's own form of the BS.412
// limiter, and the stereo enhancer's values the chain derives from the
// eleven-band multiband's record.

#include "dsp/BS412.h"
#include "dsp/BassBoost.h"
#include "dsp/BassClipper.h"
#include "dsp/Clip.h"
#include "dsp/Clip2Ch.h"
#include "dsp/Compressor2.h"
#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "dsp/FinalClipper.h"
#include "dsp/FmHiss.h"
#include "dsp/HardLimit.h"
#include "dsp/HighInYourFace.h"
#include "dsp/Multiband2.h"
#include "dsp/Multiband3.h"
#include "dsp/OverlapFrame.h"
#include "dsp/PhaseEqualizer.h"
#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"
#include "dsp/Pnr.h"
#include "dsp/Singleband.h"
#include "dsp/SmartDeesser.h"
#include "dsp/Stereo.h"
#include "dsp/StereoBoostWrapper.h"
#include "dsp/StereoDelay.h"
#include "dsp/Virezizudedu.h"
#include "dsp/VoiceDetection.h"
#include "dsp/ZiduVoVizaVeru.h"
#include "engine/Mpx.h"
#include "engine/OrderSlots.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"

#include <atomic>
#include <cstdint>

class EmphasisP;
struct FftBuffers;

namespace chain {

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

/// The enhancer's values for one block, from the eleven-band multiband's
/// record: band j (from 0) merges that record's bands 2j and 2j + 1 (the
/// sum of their maximum volumes, the means of their speeds; its eleventh
/// band is not used), and the stereo values are taken as they stand.
inline StereoBoostSettings stereoBoostValues(const Multiband2Settings& mb) {
    StereoBoostSettings v;
    for (int j = 0; j < StereoBoostSettings::kBands; ++j) {
        auto sum = [&](const float* column) { return column[2 * j] + column[2 * j + 1]; };
        v.bands[j][StereoBoostSettings::kMaximumVolume] = sum(mb.threshold);
        v.bands[j][StereoBoostSettings::kAttackSpeed] = sum(mb.release) * 0.5f;
        v.bands[j][StereoBoostSettings::kDecaySpeed] = sum(mb.attack) * 0.5f;
    }
    v.strength = mb.levelReference;
    v.maxIncrease = mb.maxRatio;
    v.multiply = mb.widthFactor;
    v.notBelowOriginal = mb.widenOnly;
    return v;
}

} // namespace chain
