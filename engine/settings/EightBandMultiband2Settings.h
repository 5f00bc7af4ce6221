#pragma once
// Settings record of the eight-band FFT multiband (the input and microphone
// noise gates and the highs' eight-band split).

#include "dsp/Multiband2Settings.h"

/// Eight-band multiband record: the block's fields (dsp/Multiband2Settings.h)
/// and what only the chain reads. setDefaults writes its defaults (the fields
/// it leaves alone belong to the block and the parameter passes).
/// Construction time only.
struct EightBandMultiband2Settings : Multiband2Record<8> {
    static constexpr int kBands = 8;

    // ---- read by the processing chain only ----
    float levels[3] = {}; ///< the highs' split runs when the third is above 1.0

    void setDefaults();
};
