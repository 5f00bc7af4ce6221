/*
 * Fills a compressor's settings in two steps: prepare stores the construction values, and
 * setDefaults then derives the record's own fields and part of the linked parameter record from
 * them, overwriting earlier tuning in both.
 */
#include "dsp/CompressorSettings.h"

// Keeps the pointer without copying or owning the record, so that record must outlive this one;
// changing the kind here alters no default until setDefaults runs again.
void CompressorSettings::prepare(CompressorCommonSettings* paramsRecord, int kind, bool direct) {
    params = paramsRecord;
    instanceKind = kind;
    directGain = direct;
}

void CompressorSettings::setDefaults() {
    const int k = instanceKind;
    const bool d = directGain;
    releaseHoldMs = 25.0f;
    dynamicRise = 1.0f;
    constantTo1 = 0.0f;
    fastAttackOn = false;
    fastAttackRatio = 2.0f;
    fastAttackMs = 1.5f;
    fastReleaseSpeedup = 1.0f;
    fastMinimumDrop = 4.0f;
    lookaheadMs = d ? 1.0f : 0.0f;
    attackGamma = releaseGamma = 1.0f;
    upTravelFactor = 0.0f;
    limiterAttackDistortion = 0.03f;
    rmsBlockSizeMs = 10.0f;
    peakSmoothingMs = 1.5678f;
    peakBassHz = 160.0f;
    peakBassPow = 3;
    clipReleaseMs = 70.0f;
    continuousRelease = 0.0f;
    attackSpeed = holdTimeScale = 1.0f;
    slewLimitOn = true;
    steadinessOffset = 0.0f;
    directGainDepth = 1.0f;
    useRiseLevel = true;
    riseScale = 1.0f;
    riseOffset = 0.5f;
    windowSeconds = 0.0166f;
    spreadFactor = 2.0f;
    backwardSlopeDb = 1.0f;
    forwardSlopeDb = 0.05f;
    peakWeight = 0.4f;
    baseReduction = 0.1f;
    maxBoost = 1.0f;
    trackRate = 0.00001f;
    riseLimit = 1.0f;
    bandDepth = 1.0f;

    // The record's own fields are complete by now, so a null pointer skips just the linked part.
    if (!params) {
        return;
    }
    CompressorCommonSettings& c = *params;
    c.outputTrimA = 1.0f;
    // Kind -1 matches no test and takes the final 16384; with the direct flag it ends with ratio
    // 3, mode 1 and link 0.5.
    c.threshold = k == 0 ? 16384.0f : k == 1 ? 1.5f : k == 2 ? 8192.0f : 16384.0f;
    c.driveDb = 1.0f;
    c.attackTimeScale = 4.0f;
    c.releaseTimeScale = k == 1 ? 50.0f : 250.0f;
    // Kind 3 is tested first, so it gets mode 0 even with the direct flag set.
    c.mode = k == 3 ? 0 : (d ? 1 : 0);
    c.detectorMix = k == 1 ? 0.0f : (d ? 0.0f : 1.0f);
    c.ratio = k == 3 ? 1.0f : k == 0 ? 6.0f : 3.0f;
    c.channelLink = k == 3 ? 0.0f : (d ? 0.5f : 0.0f);
    c.detectorLimit = k == 3 ? 24525.0f : 2097152.0f;
}
