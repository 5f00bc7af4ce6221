#pragma once
// Settings record of the eight-band FFT multiband (the input and microphone
// noise gates and the highs' eight-band split).

#include <cstdint>

/// Eight-band multiband record; setDefaults writes its defaults (the fields
/// it leaves alone belong to the block and the parameter passes).
/// Construction time only.
struct EightBandMultiband2Settings {
    static constexpr int kBands = 8;

    bool enabled = false;
    bool mode = false; ///< the chain passes its inverse as the block's mode
    float p1[kBands] = {};
    float p2[kBands] = {};
    float p3[kBands] = {};
    float p4[kBands] = {};
    // (the block's further per-band fields: not written by the defaults)
    bool item7[2] = {};
    float item8[4] = {};
    bool item9[3] = {};
    float item10 = 0.0f;
    bool item11 = false;
    float item12[3] = {};
    bool item13[3] = {};
    float item14[2] = {};
    float item15 = 0.0f;                         ///< not written by the defaults
    float crossoverFrequencies[kBands - 1] = {}; ///< Hz
    float bandGains[kBands] = {};
    float item18 = 0.0f;
    std::int32_t item18Ints[2] = {};

    // ---- read by the processing chain only ----
    float levels[3] = {}; ///< the highs' split runs when the third is above 1.0

    void setDefaults();
};
