#pragma once
// Settings record of the clipper (Clip), as far as its default routine
// writes it. Fields whose meaning the clipper block reads are named; the
// others keep names by their position in the default routine.

#include "dsp/EqCurve.h"

#include <cstdint>

/// Clipper record. The instance writes the record's head fields and its
/// equaliser curve itself; setDefaults writes the rest, the fields marked
/// "tail" only when its tail flag is set. Construction time only.
struct ClipSettings {
    // 1
    std::int32_t extraPassesNormal = 0; ///< clip passes beyond two (the clipping strictness)
    std::int32_t item1Tail = 0;         ///< 15, written only with the tail flag
    // 2
    float item2 = 0.0f;
    bool item2Flags[2] = {};
    float item2Zeros[3] = {};
    bool item2Flags2[3] = {};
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
    float item7[8] = {};
    // 8
    bool item8Flag = false;
    float item8[2] = {};
    bool item8Flags[3] = {};
    float item9[13] = {};
    // 10
    std::int32_t item10Ints[2] = {};
    bool item10Flag = false;
    std::int32_t item10Ints2[2] = {};
    // 11
    float item11[2] = {};
    bool item11Flag = false;
    float item11B[2] = {};
    bool item11Flags[3] = {}; ///< item11Flags[1] is not written by the defaults
    float item11C[3] = {};
    // 12
    std::int32_t item12Ints[3] = {};
    float item12 = 0.0f;
    bool item12Flags[2] = {};
    float item13[5] = {};
    // 14: the record's equaliser curve and the further settings the
    // instance gives the record itself (their initialisers here); the default
    // routine leaves them alone.
    EqCurve curve;
    // The block's choices.
    bool shortFrames = false;    ///< sub-frames of 128 instead of 256
    bool fixedTrebleFade = true; ///< the engines' fixed treble fade edges
    float trebleFadeBaseHz = 5800.0f;
    std::int32_t sweepPrePasses = 2;
    std::int32_t earlyPrePasses = 2;
    std::int32_t sweepStartPass = 2;
    bool blendLowRamp = false;
    bool refineFlagA = false, refineFlagB = false, refineFlagC = false, refineFlagD = false;
    bool secondaryLight = false;
    bool compositeFullLevels = false;
    bool compositeMidOnly = true;
    bool neutralEngines = false;
    float densityTarget = 1.0f;
    float ceilingLevel = 1.0f;
    float ceilingProductFactor = 1.0f;
    std::uint32_t extraPassesComposite = 6;
    std::uint32_t extraPassesCompositeAlt = 6;
    bool compositeAltPasses = false;
    // The engines' words of the same names.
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
    float bassSplitStartHz = 150.0f;
    float bassSplitEndHz = 250.0f;
    float driveLevel = 1.0f;
    float highsDriveLevel = 0.5f;
    float segmentDepth = 0.75f;
    bool bassCrestAnalysis = true;
    float releaseSeconds = 0.04f;
    float releaseDecayRate = 5.0f;
    float limitRecovery = 0.5f;
    // The bands, the distortion limit and the band mix.
    bool restoreUpperSpectrum = true;
    float midThresholdScale = 1.0f;
    std::int32_t trebleRestoreMode = 2;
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
    bool smootherTableMode = false;
    bool skipBassClip = false;
    std::int32_t bassClipPasses = 2;
    float bassThresholdScale = 1.0f;
    // 15: the tail
    bool tailFlags[2] = {}; ///< written only with the tail flag
    bool tailFlag = false;
    std::int32_t tailInt = 0;
    float tailA[3] = {};
    float tailZeros[2] = {};
    float tailB = 0.0f;
    bool tailFlagsB[3] = {};
    std::uint32_t subFrameOrder = 0;     ///< largest order merged in one piece
    std::int32_t distortionAnalysis = 0; ///< passes that split off the treble
    bool tailFlagsC[4] = {};
    float tailC[7] = {};
    bool tailFlagsD[2] = {};
    std::int32_t tailIntD = 0;
    float tailD = 0.0f;
    std::int32_t tailIntE = 0;
    float tailE = 0.0f;
    bool tailFlagsE[2] = {};
    float tailF[4] = {};
    bool tailLastFlag = false;

    /// Writes the defaults; `tail` adds the integer of item 1 and the first
    /// two tail flags, which a later call without it keeps.
    void setDefaults(bool tail);
};
