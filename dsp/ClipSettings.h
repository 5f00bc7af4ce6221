#pragma once
// Settings record of the clipper (Clip), as far as its default routine
// writes it. Fields whose meaning the clipper block reads are named; the
// others keep names by their position in the default routine. Values of the
// routine that no page sets and nothing reads are not kept.

#include "dsp/ClipWords.h"
#include "dsp/EqCurve.h"

#include <cstdint>

/// Clipper record. The instance writes the record's head fields and its
/// equaliser curve itself; setDefaults writes the rest, the fields marked
/// "tail" only when its tail flag is set. Construction time only.
struct ClipSettings : ClipWords {
    // 1
    std::int32_t extraPassesNormal = 0; ///< clip passes beyond two (the clipping strictness)
    std::int32_t item1Tail = 0;         ///< 15, written only with the tail flag
    // 2: the fold-back depth (the base's foldDepth), then
    bool item2Flags[2] = {};
    // 3
    float levelFloor = 0.0f;     ///< lower bound of the low-band level factor
    bool preClipEnabled = false; ///< the deep-bass clip before the multiband pass
    // 4: that clip's band ramp, threshold (full-scale units) and passes
    float preClipLowHz = 0.0f;
    float preClipHighHz = 0.0f;
    float preClipLevel = 0.0f;
    std::int32_t preClipPasses = 0;
    bool preClipQuadratic = false; ///< its band through the squared-ramp low-pass
    bool postClipEnabled = false;  ///< the clip of the band after the multiband pass
    // 5: that clip's band ramp, threshold and passes
    float postClipLowHz = 0.0f;
    float postClipHighHz = 0.0f;
    float postClipLevel = 0.0f;
    std::int32_t postClipPasses = 0;
    float item6[10] = {};
    // 7: two values, the treble, mid and upper-bass thresholds (the base's
    // trebleThresholdScale, midThresholdScale, upperBassThresholdScale),
    // then three values
    float item7[5] = {};
    // 8: a flag and a value, the soft saturation level (the base's
    // softSaturationLevel), then
    bool item8Flag = false;
    float item8 = 0.0f;
    // 9: four values, the harmonic allowance's gain, fundamental range and
    // envelope headroom (the base's harmonicMaskGain, harmonicBaseHz,
    // harmonicEnvelopeHeadroom), then six values
    float item9[10] = {};
    // 10
    std::int32_t item10Ints[2] = {};
    bool item10Flag = false;
    std::int32_t item10Ints2[2] = {};
    // 11
    float item11[2] = {};
    bool item11Flag = false;
    float item11B[2] = {};
    float item11C[3] = {};
    // 12
    std::int32_t item12Ints[3] = {};
    float item13[5] = {};
    // 14: the record's equaliser curve and the further settings the
    // instance gives the record itself (their initialisers here); the default
    // routine leaves them alone.
    EqCurve curve;
    // The block's choices.
    bool shortFrames = false;    ///< sub-frames of 128 instead of 256
    bool fixedTrebleFade = true; ///< the engines' fixed treble fade edges
    float trebleFadeBaseHz = 5800.0f;
    bool compositeFullLevels = false;
    // The engines' words of the same names are the base's (dsp/ClipWords.h).
    // 15: the tail
    bool tailFlags[2] = {}; ///< written only with the tail flag
    std::int32_t tailInt = 0;
    float tailA[3] = {};
    float tailZeros[2] = {};
    float tailB = 0.0f;
    float tailC[7] = {};
    float tailE = 0.0f;
    // then the octave spread: its switch, full and end frequencies, gain
    // and ceiling (the base's octaveSpread... words)

    /// Writes the defaults; `tail` adds the integer of item 1 and the first
    /// two tail flags, which a later call without it keeps.
    void setDefaults(bool tail);
};
