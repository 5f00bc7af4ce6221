#pragma once
// The common record of a compressor: what the first-generation and the
// second-generation compressor of one band share.

#include "dsp/EqCurve.h"

#include <cstdint>

/// The values a compressor shares with the other compressor of its band: its
/// switches, its overall gain (gain1 x gain5 x gain6) and its curve. A band of
/// a Multiband3Settings owns one; the stand-alone compressors' common records
/// are separate records of the processing settings. A new record (construct
/// it, or placement-new it over an old one) holds the values a band's common
/// record starts with.
struct CompressorCommonSettings {
    // 1: four flags
    bool enabled = false;    ///< F1: the compressor runs
    bool difference = false; ///< F2: difference listening
    bool f3 = true; ///< the first-generation compressor's detector cap
    bool f4 = false;
    // 2: two integers
    std::int32_t i1 = 2; ///< compressor type: 1 first generation, 2 second
    std::int32_t i2 = 2;
    // 3: C1 .. C7; C1, C5 and C6 are the gain factors
    float gain1 = 1.0f; ///< C1
    float c2 = 1.0f;
    float c3 = 1.0f;
    float c4 = 1.0f;
    float gain5 = 1.0f; ///< C5
    float gain6 = 1.0f; ///< C6
    float c7 = 1.0f;
    // 4: C8 .. C11
    float c8 = 8192.0f;
    float c9 = 0.5f;
    float c10 = 30.0f;
    float c11 = 75.0f;
    // 5
    std::int32_t i3 = 0;
    // 6: C12 .. C15
    float c12 = 0.0f;
    float c13 = 1000.0f;
    float c14 = 1.0f;
    /// C15: four bytes; the first-generation compressor reads [1] presence
    /// weighting, [2] bass weighting and [3] sidechain curve on.
    std::uint8_t c15[4] = {0, 0, 0, 0};
    // 7: C16 .. C18
    float c16 = 2097152.0f;
    float c17 = 512.0f;
    float c18 = 0.0f;
    // 8: the compressor's curve: 12 points requested, values cleared, change counter 1
    EqCurve curve;

    // ---- read by the processing chain only ----
    float values[9] = {}; ///< the nine values the band compressors take over from the wideband one

    CompressorCommonSettings();

    /// The compressor's overall gain, C1 x C5 x C6.
    float gainProduct() const { return gain1 * gain5 * gain6; }
};
