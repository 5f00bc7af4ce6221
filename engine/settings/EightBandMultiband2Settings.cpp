/*
 * Sets the starting values of the eight-band record and derives gate thresholds from a level. Call
 * gateAt after setDefaults, which would otherwise put every threshold back to 32.768.
 */
#include "engine/settings/EightBandMultiband2Settings.h"

void EightBandMultiband2Settings::setDefaults() {
    enabled = false;
    hearRemoved = false;
    const float releaseHead[3] = {0.00015f, 0.0000125f, 0.000075f};
    const float attackHead[3] = {0.2f, 0.025f, 0.1f};
    const float clipHead[2] = {1.5f, 20.0f};
    for (int b = 0; b < kBands; ++b) {
        threshold[b] = 1.0f * 32.768f;
        // Bands from index 3 up repeat the first band's release, attack and clip level.
        release[b] = b < 3 ? releaseHead[b] : 0.00015f;
        attack[b] = b < 3 ? attackHead[b] : 0.2f;
        clipLevel[b] = b < 2 ? clipHead[b] : 1.5f;
    }
    bandGainsOn = thresholdsScaled = false;
    knee = 1.0f;
    totalLevel = 1.0f;
    clipOn = true;
    refilterOn = lowpassOn = false;
    lowpassFrequency = 24000.0f;
    stereoOn = false;
    levelReference = 1.0f;
    maxRatio = 3.0f;
    widthFactor = 1.0f;
    widenOnly = powerShape = couplingOn = true;
    couplingStrength = 0.3f;
    lowLink = 0.0f;
    const float crossovers[kBands - 1] = {175, 350, 700, 1400, 2750, 5500, 11000};
    for (int b = 0; b < kBands - 1; ++b) {
        bandFrequency[b] = crossovers[b];
        bandGain[b] = 1.0f;
    }
    spreadLimit = 1.0f;
    spreadFirstBand = 4;
    spreadLastBand = 7;
}

void EightBandMultiband2Settings::gateAt(float level) {
    const float t = level * 409.6f;
    // Index 7 is left out and keeps its earlier threshold. Level 0.5 gives 204.8; level 0 gives
    // the floor of 0.1, and NaN fails the comparison and lands there too.
    for (int b = 0; b < kBands - 1; ++b)
        threshold[b] = t >= 0.1f ? t : 0.1f;
}
