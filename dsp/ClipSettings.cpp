#include "dsp/ClipSettings.h"

namespace {

template <typename T, int N> void assign(T (&to)[N], const T (&from)[N]) {
    for (int i = 0; i < N; ++i)
        to[i] = from[i];
}

} // namespace

void ClipSettings::setDefaults(bool tail) {
    extraPassesNormal = 6;
    if (tail) {
        item1Tail = 15;
    }
    foldDepth = 0.1f;
    assign(item2Flags, {false, true});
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
    assign(item6, {80.0f, 220.0f, 0.91f, 2.4f, 1.5f, 1.0f, 0.75f, 2.0f, 4.0f, 0.2786395f});
    item7[0] = 0.01f;
    item7[1] = 0.25f;
    trebleThresholdScale = 1.42f;
    midThresholdScale = 1.19f;
    upperBassThresholdScale = 1.0f;
    item7[2] = 0.25f;
    item7[3] = 70.0f;
    item7[4] = 0.0f;
    item8Flag = true;
    item8 = 1.5f;
    softSaturationLevel = 4.0f;
    assign(item9, {0.033f, 1.0f, 20.0f, 0.5f, 0.05f, 0.2f, 0.2f, 2.0f, 0.0f, 0.5f});
    harmonicMaskGain = 0.0f;
    harmonicBaseHz = 160.0f;
    harmonicEnvelopeHeadroom = 1.0f;
    assign(item10Ints, {0, 5});
    item10Flag = false;
    assign(item10Ints2, {0, 2});
    assign(item11, {40.0f, 2.25f});
    item11Flag = true;
    assign(item11B, {1.0f, 3500.0f});
    assign(item11C, {1.0f, 0.0f, 60.0f});
    assign(item12Ints, {1, 3, 1});
    assign(item13, {0.1f, 15.0f, 3.5f, 4000.0f, 0.4f});

    if (tail) {
        assign(tailFlags, {false, true});
    }
    tailInt = 8;
    assign(tailA, {1.0f, 0.95f, 1.0f});
    assign(tailZeros, {0.0f, 0.0f});
    tailB = 0.5f;
    assign(tailC, {2.0f, 1000.0f, 0.5f, 150.0f, 0.1f, 1.0f, 250.0f});
    tailE = 0.7f;
    octaveSpread = true;
    octaveSpreadFullHz = 400.0f;
    octaveSpreadEndHz = 800.0f;
    octaveSpreadGain = 0.5f;
    octaveSpreadCeiling = 2.0f;
}
