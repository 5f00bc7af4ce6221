#pragma once
// Settings record of the second-generation compressor (Compressor2).

#include "dsp/CompressorSettings.h"

#include <cstdint>

inline constexpr int kCompressorCurvePoints = 256;

/// Second-generation compressor record. A new record is cleared; before
/// setDefaults the caller stores the controls pointer, sets `ratioByLevel`,
/// writes the four preset bytes. Every field
/// before `common` takes part in the block's change detection. The
/// compressor reads the record every block and writes back only
/// `principalAttackTerm` and `principalReleaseTerm`. Construction time only
/// (setDefaults, prepare).
struct Compressor2Settings {
    // Flags (record item 1).
    bool attackShapeOn = false;         ///< attack shaping of the slot rates
    bool attackCapOn = false;           ///< attack cap and release knee
    bool altCurve = false;              ///< alternative curve law (knee exponents, mixes)
    bool ratioByLevel = false;          ///< curve exponent by level position; ratio selection
    bool secondRatio = false;           ///< ratio B from secondRatioValue
    bool extraBandOn = false;           ///< adds the two extra slots
    bool keepFullRate = false;          ///< blocks the look-ahead rule for the reduced rate
    bool useOwnerDrive = false;         ///< the threshold follows the owner's drive
    // The preset bytes (the record's kind): the defaults follow them, and the
    // compressor takes its output ceiling (a) and release divisor (c) from them.
    bool presetA = false;
    bool presetB = false;
    bool presetC = false;
    bool presetD = false;
    // Flags (record item 3).
    bool useControlsLevel = false;  ///< the threshold uses the controls' controlLevel
    bool gainsOnly = false;         ///< gains computed, not applied
    bool allowReducedRate = false;  ///< reduced rate in modes 1, 4, 5, 6, 8, 9
    bool midSide = false;           ///< mid/side processing
    bool lookaheadGateOff = false;  ///< no gate smoothing with look-ahead
    bool unityOutputLimit = false;  ///< output limit 1.0 in the cores
    std::uint8_t attackShapeIndex = 0; ///< index 0..5 of the attack factor table
    bool levelReleaseLimitOn = false;  ///< level-dependent release limit and release meter
    // Words.
    float attackWeight = 0.0f;
    float releaseWeight = 0.0f;
    float releaseBoostGainSetting = 0.0f;
    float releaseLimitDb = 0.0f; ///< release slope limit; below 49 the cores' lower range
    std::uint32_t curveOptionsSetting = 0; ///< bit 0, bit 1: curve options of the cores
    float attackLimitTermSetting = 0.0f;
    float attackLimitDb = 0.0f;   ///< 49 or more: no attack limit (variants A and D)
    float releaseIndexMix = 0.0f; ///< not 0: variants C and D
    float overshootGainSetting = 0.0f;
    float overshootLimitSetting = 0.0f;
    float holdMs = 0.0f;
    float smoothingHz = 0.0f;
    float detectorScaleSetting = 0.0f;
    float releaseBoostSmoothingSetting = 0.0f;
    float lookaheadMs = 0.0f;
    float applyDivisor = 0.0f;
    float gateSmoothingExponent = 0.0f;
    float gateThresholdSetting = 0.0f;
    float levelScale = 0.0f;
    std::uint32_t detectorKindSetting = 0;   ///< 1 and 2 select special detector paths
    float linkToleranceDb = 0.0f;            ///< active below 32
    float peakFactorSetting = 0.0f;
    float secondRatioValue = 0.0f;
    float kneeDb = 0.0f;
    float thresholdScale = 0.0f; ///< 130072 or more: no threshold cap
    float gainsOnlyLevel = 0.0f; ///< gains-only use: threshold and output factor (the boost pair's x)
    float extraFloorDb = 0.0f;
    float extraCeilDb = 0.0f;
    float extraThresholdDb = 0.0f;
    float extraGainFactor = 0.0f;
    float attackDivisor = 0.0f;
    float startLevel = 0.0f;
    float detectorBase = 0.0f; ///< raised to the owner's detectorExponent
    float releaseCurveSetting = 0.0f;
    float sideDetectorMix = 0.0f;
    float sideGain = 0.0f;
    float sideScaleA = 0.0f;
    float sideScaleB = 0.0f;
    float subBandSpread = 0.0f;
    float subBandSpreadUp = 0.0f;
    float subBandSpreadDown = 0.0f;
    float subBandGainUpDb = 0.0f;
    float subBandGainDownDb = 0.0f;
    std::int32_t lookaheadSetting = 0; ///< look-ahead in units of 0.5 ms
    float holdSeconds = 0.0f;          ///< 99.999 or more: no hold
    float decayASetting = 0.0f;
    float decayBSetting = 0.0f;
    float transientSetting = 0.0f;
    float releaseLimitHigh = 0.0f;
    float releaseLimitLow = 0.0f;
    float releaseLimitDepth = 0.0f;
    float idleLevelDiv = 0.0f;
    float idleDriftRateSetting = 0.0f;
    float idleDriftDb = 0.0f;
    float idleBlendSeconds = 0.0f;
    float linkOption = 0.0f;
    /// The operator-level controls (not owned; the caller stores it; the
    /// compressor calls them its controls).
    CompressorCommonSettings* common = nullptr;
    float principalAttackTerm = 0.0f;  ///< written by the compressor for slot 0
    float principalReleaseTerm = 0.0f; ///< written by the compressor for slot 0

    // ---- read and written by the processing chain only ----
    bool follow = false; ///< the mirror compressor follows the wideband one (no page sets it)
    bool singleBandFlag = false;
    /// 1: the meters read the multiband AGC's bars in place of this
    /// wideband compressor's (no page sets it).
    std::int32_t mode = 0;
    // The fields that mirror and band compressors take over from a wideband one.
    bool switches[16] = {};
    float detector[6][4] = {};
    float timing[5] = {};
    bool linkFlag = false;
    float shape[21] = {};
    std::uint32_t curveVersion[2] = {};
    float curveTable[kCompressorCurvePoints] = {}; ///< also the AGC's side-chain data

    /// Writes the record's defaults by its preset bytes, then, for presets a,
    /// b and d (in that order, a later one overwriting), part of its controls
    /// (when the pointer is set).
    void setDefaults();
    /// Stores what the caller of setDefaults stores: the controls, ratioByLevel
    /// on, the preset bytes.
    void prepare(CompressorCommonSettings* controlsRecord, bool a, bool b, bool c, bool d);
    /// A maximum ratio (secondRatioValue) acts once it stands above the
    /// controls' `ratio`: the curve then starts at the ratio and reaches the
    /// maximum kneeDb deep (the knee law); at or below it the curve keeps its
    /// law by level, which rises from no compression at the threshold to the
    /// ratio.
    void followMaximumRatio(float ratio) { ratioByLevel = !(secondRatioValue > ratio); }
    /// Variants C and D mix the level into the release index (a mix that is
    /// not a number counts as none).
    bool mixesReleaseIndex() const {
        return releaseIndexMix != 0.0f && releaseIndexMix == releaseIndexMix;
    }
    /// Variants A and D have no attack limit (a limit that is not a number
    /// counts as one).
    bool attackUnlimited() const { return attackLimitDb >= 49.0f; }
};
