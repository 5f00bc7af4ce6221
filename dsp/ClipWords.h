#pragma once
// The configuration words the clipper's settings record and its
// single-channel engine share, with their defaults written once: the record
// (ClipSettings) starts from them, the engine (Clip1Ch) starts and resets to
// them, and the clipper block copies the record's words into its engines
// before every block. The engine's words that no page sets are its own
// (Clip1ChOwnWords, dsp/Clip1Ch.h).

#include <cstdint>

/// The shared words. Plain values; whoever holds them owns them (the
/// record the settings synchronisation writes, the engine its owner writes).
struct ClipWords {
    // The block entry and the clip loop's pre-passes.
    std::int32_t sweepPrePasses = 2;
    std::int32_t earlyPrePasses = 2;
    std::int32_t sweepStartPass = 2;
    bool compositeMidOnly = true;
    float densityTarget = 1.0f;
    // Routes, merges, densities and per-pass limits.
    float levelCeiling = 0.94f;
    float limitBoostCeiling = 1.0f;
    float upperBassThresholdScale = 1.0f;
    bool highBandSplit = true;
    bool bandSplitEnable = false;
    float toneLowGain = 0.0f;
    float toneMidGain = 0.0f;
    float toneHighGain = 0.0f;
    bool measureHfDensity = true;
    bool measureHfRatio = true;
    bool densityWeighting = true;
    float floorLiftDrive = 1.0f;
    bool eqCurveEnabled = false;
    float shortLimitHeadroom = 0.2f;
    float mediumLimitHeadroom = 0.2f;
    float floorLiftShort = 1.0f;
    float floorLiftLong = 1.0f;
    float floorLiftDepth = 1.0f;
    float harmonicMaskGain = 0.0f;
    float foldDepth = 0.1f;
    bool sweepClip = false;
    float softSaturationLevel = 0.0f;
    bool snapshotPass = false; ///< one more pre-pass blended with the emphasis response
    bool passSpreadAbove3k = false;
    bool shortCrossfadeOverride = true;
    bool raiseTwoTimesPasses = true;
    bool adaptiveMidThreshold = false;
    bool lowOrderFrames = true;
    std::int32_t fullBandPasses = 4;
    std::int32_t midClipPasses = 3;
    bool oversampleDistortion = false;
    // The bands.
    float midThresholdScale = 1.0f;
    float trebleThresholdScale = 2.0f;
    // The ceilings.
    float harmonicBaseHz = 160.0f;
    float harmonicEnvelopeHeadroom = 1.0f;
    bool octaveSpread = false;
    float octaveSpreadFullHz = 0.0f;
    float octaveSpreadEndHz = 0.0f;
    float octaveSpreadGain = 0.0f;
    float octaveSpreadCeiling = 1.0f;
    // The bass stage.
    std::int32_t bassClipPasses = 2;
};
