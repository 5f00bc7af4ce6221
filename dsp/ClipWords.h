#pragma once
// The configuration words the clipper's settings record and its
// single-channel engine share, with their defaults written once: the record
// (ClipSettings) starts from them, the engine (Clip1Ch) starts and resets to
// them, and the clipper block copies the record's words into its engines
// before every block.

#include <cstdint>

/// The shared words. Plain values; whoever holds them owns them (the
/// record the settings synchronisation writes, the engine its owner writes).
struct ClipWords {
    // The block entry and the clip loop's pre-passes.
    std::int32_t sweepPrePasses = 2;
    std::int32_t earlyPrePasses = 2;
    std::int32_t sweepStartPass = 2;
    bool blendLowRamp = false;
    bool compositeMidOnly = true;
    float densityTarget = 1.0f;
    float ceilingLevel = 1.0f;
    // Routes, merges, densities and per-pass limits.
    float levelCeiling = 0.94f;
    float limitBoostCeiling = 1.0f;
    float upperBassThresholdScale = 1.0f;
    bool highBandSplit = true;
    bool bandSplitEnable = false;
    bool multibandFirst = false;
    bool bandSplitOutput = false;
    bool bandSplitDifference = false;
    bool outputDifference = false;
    float mergeThreshold = 0.25f;
    float mergeConcentrationFull = 1.0f;
    float mergeConcentrationStart = 0.5f;
    float tonalReduction = 0.0f;
    float tonalOffset = 1.0f;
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
    bool bassOnly = false;
    // The low-band pass.
    float bassSplitStartHz = 150.0f; ///< bass crossover start; negative: N/2
    float bassSplitEndHz = 250.0f;   ///< bass crossover end; negative: N/2
    float driveLevel = 1.0f;
    float highsDriveLevel = 0.5f; ///< drive above 5 kHz relative to driveLevel
    float segmentDepth = 0.75f;
    bool bassCrestAnalysis = true; ///< the 150-200 Hz crest analysis
    float releaseSeconds = 0.04f;  ///< release peak hold (at most 19,199 samples)
    float releaseDecayRate = 5.0f; ///< the held peak falls by 2^(−2·value) per second
    float limitRecovery = 0.5f;
    // The bands, the distortion limit and the band mix.
    bool restoreUpperSpectrum = true;
    float midThresholdScale = 1.0f;
    std::int32_t trebleRestoreMode = 2; ///< 0 none, 3 band-energy restore, other cross-fade
    float trebleThresholdScale = 2.0f;
    float trebleStartBoost = 0.0f;
    bool lowProductAutoLevel = false;
    float lowProductGain = 1.0f;
    float lowProductLowPassHz = 0.0f;
    float lowProductCoring = 0.0f;
    float bassSpreadOffset = 0.3f;
    float distortionLimitBias = 0.0f;
    float lowProductLimit = 0.05f;
    bool plainPeakWeights = false;
    float peakMaskSlope = 0.3f;
    // The ceilings.
    float highBoost = 0.0f;
    float densityFloorWeight = 0.0f;
    float densityFloor = 0.0f;
    float harmonicBaseHz = 160.0f;
    float harmonicEnvelopeHeadroom = 1.0f;
    bool octaveSpread = false;
    float octaveSpreadFullHz = 0.0f;
    float octaveSpreadEndHz = 0.0f;
    float octaveSpreadGain = 0.0f;
    float octaveSpreadCeiling = 1.0f;
    float localLevelDivisor = 500.0f;
    float peakLevelRatio = 0.5f;
    // The clip loop.
    bool fixedPreLimit = false;
    float preLimitScale = 4.0f;
    float sweepSmootherScale = 1.0f;
    float restoreLowEdgeHz = 80.0f;
    float lastFadeEndHz = 7000.0f;
    float lastFadeEndSweepHz = 7000.0f;
    float peakWidthMax = 4.0f;
    // The gain smoother and the bass stage.
    float smootherAttackMs = 1.0f;
    float smootherReleaseMs = 20.0f;
    float overshootRatioGain = 1.0f;
    float overshootRatioOffset = 0.0f;
    float overshootWindowHz = 200.0f;
    float overshootDecayMs = 50.0f;
    bool smootherTableMode = false; ///< the gain smoother's power tables
    bool skipBassClip = false;
    std::int32_t bassClipPasses = 2;
    float bassThresholdScale = 1.0f;
};
