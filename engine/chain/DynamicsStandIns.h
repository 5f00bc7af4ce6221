#pragma once
// Pass-through stand-ins of the multiband processors the chain calls (see
// StandInBlock.h). The second-generation compressor, the smart de-esser and
// the single-band compressor are the real blocks, named here as the chain
// knows them.

#include "dsp/Compressor2.h"
#include "dsp/Multiband2.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Singleband.h"
#include "dsp/SmartDeesser.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

/// Copies `frames` interleaved stereo pairs unless the buffers are the same.
inline void copyInterleaved(const float* in, float* out, int frames) {
    if (in != out && in && out) {
        std::memmove(out, in, sizeof(float) * 2u * static_cast<unsigned>(frames));
    }
}

/// The second-generation compressor is the real block; the chain and the
/// multiband stand-in hold it under this name.
using ::Compressor2;

/// Multiband processor. Channel 1's band work goes to the helper (job codes
/// base + 1 to base + 3).
class Multiband3 : public StandInBlock {
public:
    Multiband3(int mode, Multiband3Settings* s, int jobBase, bool secondInstance, int flag,
               int flag2);
    ~Multiband3() override;
    virtual void process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame,
                         float* planes, int channels, float* linkIn, float* linkOut);
    /// First part of a channel's band work (helper jobs base + 1 and base + 3).
    virtual void processChannel(int channel, int flag) {}
    /// Second part of a channel's band work (helper jobs base + 2 and base + 3).
    virtual void processCoupledBands(int channel) {}
    /// Empties the gain histograms of every band (its compressor's and the
    /// band display's), their countdowns and medians. Any thread.
    void clearDisplayHistory();

    Multiband3Settings* settings;
    int jobBase;
    int bandMode;
    bool multibandFlag = false;
    bool difference = false;
    float frequencyLimit = 0.0f;
    std::int32_t sharedDynamicsSetting = 0;
    bool startupPeriodActive = false;
    float speechAmount = 0.0f;
    bool differenceAllowed = true;
    float level = 0.0f;
    bool extraBand = false;
    bool bandGainFlag[kMaxMultibandBands] = {};
    Compressor2* wideband = nullptr; ///< the master compressor: bands[1]
    Compressor2* bands[kMaxMultibandBands] = {};
    Multiband3Display display;
};

/// The FFT multibands are the real blocks (dsp/Multiband2.h): seven bands
/// for the noise gates and the highs' split, ten bands for stage "MB2".
using ::Multiband2x11;
using ::Multiband2x8;

/// The smart de-esser is the real block (dsp/SmartDeesser.h).
using ::SmartDeesser;

/// The single-band compressor is the real block (dsp/Singleband.h).
using ::Singleband;

} // namespace chain
