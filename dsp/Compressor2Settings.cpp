/*
 * Fills a compressor settings record with defaults chosen by four independent preset flags. The
 * flags and a borrowed pointer to the operator controls are stored first; the defaults are then
 * derived from them, so that order matters. Most values are common to all flag combinations, while
 * the rest branch on one flag or a group of them. The last step writes through the pointer into
 * the shared controls, so whoever else holds that record sees the change.
 */
#include "dsp/Compressor2Settings.h"

#include <cstdint>

namespace {

/// What a preset writes into the controls; a negative threshold leaves the
/// threshold as it is.
struct ControlsPreset {
    float threshold, driveDb, attackTimeScale, releaseTimeScale;
    std::int32_t mode;
    float ratio, gateTop;
};

void applyControlsPreset(CompressorCommonSettings& k, const ControlsPreset& p) {
    if (p.threshold >= 0.0f)
        k.threshold = p.threshold;
    k.driveDb = p.driveDb;
    k.attackTimeScale = p.attackTimeScale;
    k.releaseTimeScale = p.releaseTimeScale;
    k.mode = p.mode;
    // The detector, link and limit values written here are the same for each preset, so they are
    // constants and not part of ControlsPreset.
    k.detectorMix = 1.0f;
    k.saturatingDetector = false;
    k.ratio = p.ratio;
    k.channelLink = 1.0f;
    k.detectorLimit = 2050000.0f;
    k.gateTop = p.gateTop;
}

} // namespace

void Compressor2Settings::prepare(CompressorCommonSettings* controlsRecord, bool a, bool b, bool c,
                                  bool d) {
    common = controlsRecord;
    ratioByLevel = true;
    presetA = a;
    presetB = b;
    presetC = c;
    presetD = d;
}

// Leaves ratioByLevel and the processing chain's fields, such as curveTable, as they are, so a
// reused record keeps their old contents.
void Compressor2Settings::setDefaults() {
    const bool a = presetA, b = presetB, c = presetC, d = presetD;
    const bool bd = b || d;
    const bool abd = a || b || d;

    attackShapeOn = attackCapOn = true;
    altCurve = abd;
    secondRatio = false;
    extraBandOn = true;
    keepFullRate = a || b;
    useOwnerDrive = false;

    useControlsLevel = true;
    gainsOnly = false;
    allowReducedRate = true;
    midSide = true;
    lookaheadGateOff = true;
    unityOutputLimit = !b;
    attackShapeIndex = 0;
    levelReleaseLimitOn = false;

    attackWeight = releaseWeight = 1.0f;
    releaseBoostGainSetting = 0.0f;
    releaseLimitDb = bd ? 45.0f : 50.0f;
    curveOptionsSetting = 0;
    attackLimitTermSetting = 0.1f;
    // 6 dB is a working limit; 50 dB passes the 49 test in attackUnlimited and so means no limit.
    attackLimitDb = bd ? 6.0f : 50.0f;
    releaseIndexMix = 0.0f;
    overshootGainSetting = overshootLimitSetting = 1.0f;
    holdMs = abd ? 15.0f : 0.0f;
    smoothingHz = 200.0f;
    detectorScaleSetting = 0.05f;
    releaseBoostSmoothingSetting = 0.025f;
    lookaheadMs = 4.0f;
    applyDivisor = 1.0f;
    gateSmoothingExponent = 4.0f;
    gateThresholdSetting = 0.0f;
    levelScale = 1.0f;
    detectorKindSetting = 1;
    // 99 lies above the active range (below 32), so the tolerance works for presets b and d only.
    linkToleranceDb = bd ? 2.0f : 99.0f;
    peakFactorSetting = bd ? 1.5f : 1.0f;
    secondRatioValue = 1.0f;
    kneeDb = 12.0f;
    thresholdScale = d ? 1024.0f : 130072.0f;
    gainsOnlyLevel = d ? 4.0f : 0.0f;
    extraFloorDb = b ? 10.0f : 12.0f;
    extraCeilDb = b ? 16.0f : 18.0f;
    extraThresholdDb = a ? 0.0f : 1.0f;
    extraGainFactor = 2.0f;
    attackDivisor = c ? 20.0f : 1.0f;
    startLevel = 1.0f;
    detectorBase = 0.7943282f; // -2 dB
    releaseCurveSetting = 0.125f;
    sideDetectorMix = 0.25f;
    sideGain = sideScaleA = sideScaleB = 1.0f;
    subBandSpread = subBandSpreadUp = subBandSpreadDown = 1.0f;
    subBandGainUpDb = 1.5f;
    subBandGainDownDb = 0.5f;
    lookaheadSetting = 0;
    // Reaches the 99.999 mark, which turns the hold off.
    holdSeconds = 100.0f;
    decayASetting = decayBSetting = 2.0f;
    transientSetting = 0.0f;
    releaseLimitHigh = 0.5f;
    releaseLimitLow = b ? 1.0f : 0.25f;
    releaseLimitDepth = 2.5f;
    idleLevelDiv = idleDriftRateSetting = 0.5f;
    idleDriftDb = idleBlendSeconds = linkOption = 0.0f;
    principalAttackTerm = principalReleaseTerm = 1.0f;

    // Without controls the record still has its full defaults; only the preset's control values
    // are skipped.
    if (!common) {
        return;
    }
    // The controls of presets a, b and d; a later preset overwrites an
    // earlier one, and preset d keeps the threshold it finds.
    constexpr ControlsPreset kPresetA{32768.0f, 0.0f, 4.0f, 2.5f, 5, 1000.0f, 0.0f};
    constexpr ControlsPreset kPresetB{21344.451f, 0.0f, 1680.0f, 2625.0f, 9, 1000.0f, 512.0f};
    constexpr ControlsPreset kPresetD{-1.0f, 0.0f, 1680.0f, 2625.0f, 9, 2.0f, 32.0f};
    if (a)
        applyControlsPreset(*common, kPresetA);
    if (b)
        applyControlsPreset(*common, kPresetB);
    // With b and d both set, the threshold stays at b's 21344.451 while the ratio goes from 1000
    // to 2 and gateTop from 512 to 32.
    if (d)
        applyControlsPreset(*common, kPresetD);
}
