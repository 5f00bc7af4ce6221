#pragma once
// Settings record of the clipper (Clip): the values its block reads.

#include "dsp/ClipWords.h"
#include "dsp/EqCurve.h"

#include <cstdint>

/// Clipper record. The instance writes the record's head fields and its
/// equaliser curve itself; setDefaults writes the rest. Construction time
/// only. The clipper pages' further settings (hole punch protection, the
/// pre-limiter, the bass delay, limit-instead and others) are saved, loaded
/// and shown from their parameters: no part of the clipper reads them, so
/// the record holds no copy.
struct ClipSettings : ClipWords {
    std::int32_t extraPassesNormal = 0; ///< clip passes beyond two (the clipping strictness)
    // the fold-back depth (the base's foldDepth), then
    float levelFloor = 0.0f;     ///< lower bound of the low-band level factor
    bool preClipEnabled = false; ///< the deep-bass clip before the multiband pass
    // that clip's band ramp, threshold (full-scale units) and passes
    float preClipLowHz = 0.0f;
    float preClipHighHz = 0.0f;
    float preClipLevel = 0.0f;
    std::int32_t preClipPasses = 0;
    bool preClipQuadratic = false; ///< its band through the squared-ramp low-pass
    bool postClipEnabled = false;  ///< the clip of the band after the multiband pass
    // that clip's band ramp, threshold and passes
    float postClipLowHz = 0.0f;
    float postClipHighHz = 0.0f;
    float postClipLevel = 0.0f;
    std::int32_t postClipPasses = 0;
    // The treble, mid and upper-bass thresholds (the base's
    // trebleThresholdScale, midThresholdScale, upperBassThresholdScale), the
    // soft saturation level (softSaturationLevel) and the harmonic
    // allowance's gain, fundamental range and envelope headroom
    // (harmonicMaskGain, harmonicBaseHz, harmonicEnvelopeHeadroom) are the
    // base's words.
    // The record's equaliser curve and the further settings the instance
    // gives the record itself (their initialisers here); the default routine
    // leaves them alone.
    EqCurve curve;
    // The block's choices.
    bool shortFrames = false; ///< sub-frames of 128 instead of 256
    // The engines' words of the same names are the base's (dsp/ClipWords.h),
    // the octave spread's switch, full and end frequencies, gain and ceiling
    // among them.

    /// Writes the defaults.
    void setDefaults();
};
