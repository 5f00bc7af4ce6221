#pragma once
// Settings record of the eight-band FFT multiband (the input and microphone
// noise gates and the highs' eight-band split).

#include "dsp/Multiband2Settings.h"

/// Eight-band multiband record: the block's fields (dsp/Multiband2Settings.h).
/// setDefaults writes its defaults (the fields it leaves alone belong to the
/// block and the parameter passes). Construction time only.
struct EightBandMultiband2Settings : Multiband2Record<8> {
    static constexpr int kBands = 8;

    void setDefaults();
    /// A noise gate's band thresholds from its level (the page's linear
    /// value): level x 409.6 in each of bands 1 to 7, at least 0.1 (a
    /// level that is no number too).
    void gateAt(float level);
};
