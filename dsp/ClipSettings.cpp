/*
 * Assigns starting values to the clipper's own fields and some inherited words; curve, shortFrames
 * and the other base words keep what they hold.
 */
#include "dsp/ClipSettings.h"

void ClipSettings::setDefaults() {
    extraPassesNormal = 6;
    foldDepth = 0.1f;
    levelFloor = 0.71f;
    preClipEnabled = false;
    preClipLowHz = 0.0f;
    preClipHighHz = 55.0f;
    preClipLevel = 0.08f;
    preClipPasses = 1;
    preClipQuadratic = true;
    postClipEnabled = false;
    postClipLowHz = 100.0f;
    postClipHighHz = 300.0f;
    postClipLevel = 0.88f;
    postClipPasses = 1;
    // Replaces the 2.0 initialiser in ClipWords, so a record differs from freshly constructed base
    // words until this has run.
    trebleThresholdScale = 1.42f;
    midThresholdScale = 1.19f;
    upperBassThresholdScale = 1.0f;
    softSaturationLevel = 4.0f;
    harmonicMaskGain = 0.0f;
    harmonicBaseHz = 160.0f;
    harmonicEnvelopeHeadroom = 1.0f;
    octaveSpread = true;
    octaveSpreadFullHz = 400.0f;
    octaveSpreadEndHz = 800.0f;
    octaveSpreadGain = 0.5f;
    octaveSpreadCeiling = 2.0f;
}
