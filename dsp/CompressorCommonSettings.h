#pragma once
// The common record of a compressor: what the first-generation and the
// second-generation compressor of one band share.

#include "dsp/EqCurve.h"

#include <cstdint>

/// The operator-level controls of a compressor, shared by the first- and the
/// second-generation compressor of one band: its switches, levels, time
/// terms, detector weighting and curve. A band of a Multiband3Settings owns
/// one; the stand-alone compressors' controls are separate records of the
/// processing settings. A new record (construct it, or placement-new it over
/// an old one) holds the values a band's controls start with. The fields from
/// `enabled` through `gainRangeDb` are the header the second-generation
/// compressor compares for changes. The first-generation compressor knows the
/// fields by their record positions (F1..F3, I1, I3, C1..C18), given beside
/// each name.
struct CompressorCommonSettings {
    bool enabled = false;            ///< F1, on: the compressor runs
    bool inputOption = false;        ///< F2, diff: difference listening, passed to the stage before the block
    bool saturatingDetector = true;  ///< F3, detectorCap: limit before compress (saturating detector)
    std::int32_t i1 = 2;             ///< I1, type12: compressor type, 1 first generation, 2 second
    float levelScale = 1.0f;         ///< C1, densityDrive; a gain factor
    float timeDivisor = 1.0f;        ///< C2, totalMultiplier: release-term divisor
    float attackTime = 1.0f;         ///< C3 (first generation: attackTimeScale)
    float releaseTime = 1.0f;        ///< C4 (first generation: releaseTimeScale)
    float controlLevel = 1.0f;       ///< C5, amplification; a gain factor
    float outputTrimA = 1.0f;        ///< C6, amplificationOut; a gain factor
    float outputTrimB = 1.0f;        ///< C7, bandGain
    float threshold = 8192.0f;       ///< C8, threshold
    float driveDb = 0.5f;            ///< C9, knee
    float attackTimeScale = 30.0f;   ///< C10, attackMs
    float releaseTimeScale = 75.0f;  ///< C11, releaseMs
    std::int32_t mode = 0;           ///< I3, detectionType: detection mode 0..10
    float detectorMix = 0.0f;        ///< C12, feedback
    float ratio = 1000.0f;           ///< C13, ratio
    float channelLink = 1.0f;        ///< C14, channelSeparation
    // C15, four bytes: detector weighting. A: both loudness-weighting stages,
    // B: its presence stage, C: its low stage, D: the weighting curve.
    std::uint8_t weightingFlagA = 0;
    std::uint8_t weightingFlagB = 0; ///< itu1770Head: presence weighting
    std::uint8_t weightingFlagC = 0; ///< itu1770Bass: bass weighting
    std::uint8_t weightingFlagD = 0; ///< peqOn: sidechain curve on
    float detectorLimit = 2097152.0f; ///< C16, clip: 2.05e6 or more switches the peak limiter off
    float gateTop = 512.0f;           ///< C17, gate
    float gainRangeDb = 0.0f;         ///< C18
    /// peq: the detector weighting curve: 12 points requested, values cleared,
    /// change counter 1.
    EqCurve weightingCurve;

    // ---- read by the processing chain only ----
    float values[9] = {}; ///< the nine values the band compressors take over from the wideband one

    CompressorCommonSettings();

    /// The compressor's overall gain: the three gain factors levelScale x
    /// controlLevel x outputTrimA (C1 x C5 x C6).
    float gainProduct() const { return levelScale * controlLevel * outputTrimA; }
};
