#include "engine/settings/EightBandMultiband2Settings.h"

void EightBandMultiband2Settings::setDefaults() {
    enabled = false;
    mode = false;
    const float p2Head[3] = {0.00015f, 0.0000125f, 0.000075f};
    const float p3Head[3] = {0.2f, 0.025f, 0.1f};
    const float p4Head[2] = {1.5f, 20.0f};
    for (int b = 0; b < kBands; ++b) {
        p1[b] = 1.0f * 32.768f;
        p2[b] = b < 3 ? p2Head[b] : 0.00015f;
        p3[b] = b < 3 ? p3Head[b] : 0.2f;
        p4[b] = b < 2 ? p4Head[b] : 1.5f;
    }
    item7[0] = item7[1] = false;
    item8[0] = item8[1] = item8[2] = 1.0f;
    item8[3] = 0.0007f;
    item9[0] = true;
    item9[1] = item9[2] = false;
    item10 = 24000.0f;
    item11 = false;
    item12[0] = 1.0f;
    item12[1] = 3.0f;
    item12[2] = 1.0f;
    item13[0] = item13[1] = item13[2] = true;
    item14[0] = 0.3f;
    item14[1] = 0.0f;
    const float crossovers[kBands - 1] = {175, 350, 700, 1400, 2750, 5500, 11000};
    for (int b = 0; b < kBands - 1; ++b) {
        crossoverFrequencies[b] = crossovers[b];
    }
    for (float& g : bandGains) {
        g = 1.0f;
    }
    item18 = 1.0f;
    item18Ints[0] = 4;
    item18Ints[1] = 7;
}
