#include "engine/settings/CompressorSettings.h"

void CompressorSettings::prepare(CompressorCommonSettings* commonRecord, int kindValue, bool nd) {
    common = commonRecord;
    kind = kindValue;
    ndFlag = nd;
    lastFlag = true;
}

void CompressorSettings::setDefaults() {
    const int k = kind;
    const bool n = ndFlag;
    item3[0] = item3[1] = item3[2] = false;
    item4 = 25.0f;
    item5[0] = 1.0f;
    item5[1] = 0.0f;
    item6 = false;
    item7[0] = 2.0f;
    item7[1] = 1.5f;
    item7[2] = 1.0f;
    item7[3] = 4.0f;
    item8 = n ? 1.0f : 0.0f;
    item9[0] = item9[1] = 1.0f;
    item10 = 0.0f;
    item11[0] = 0.03f;
    item11[1] = 10.0f;
    item11[2] = 1.5678f;
    item11[3] = 160.0f;
    item12 = 3;
    item13[0] = 70.0f;
    item13[1] = 0.0f;
    item13[2] = 1.0f;
    item13[3] = 1.0f;
    item14 = true;
    item15[0] = 0.0f;
    item15[1] = 1.25f;
    item15[2] = 1.5f;
    item15[3] = 1.0f;
    item16 = true;
    item17[0] = 1.0f;
    item17[1] = 0.5f;
    item17[2] = 0.0166f;
    item17[3] = 2.0f;
    item17[4] = 1.0f;
    item18[0] = 0.05f;
    item18[1] = 0.4f;
    item18[2] = 0.1f;
    item18[3] = 1.0f;
    item19[0] = 0.00001f;
    item19[1] = 1.0f;
    item20 = 1.0f;

    if (!common) {
        return;
    }
    CompressorCommonSettings& c = *common;
    c.gain6 = 1.0f;
    c.c8 = k == 0 ? 16384.0f : k == 1 ? 1.5f : k == 2 ? 8192.0f : 16384.0f;
    c.c9 = 1.0f;
    c.c10 = 4.0f;
    c.c11 = k == 1 ? 50.0f : 250.0f;
    c.i3 = k == 3 ? 0 : (n ? 1 : 0);
    c.c12 = k == 1 ? 0.0f : (n ? 0.0f : 1.0f);
    c.c13 = k == 3 ? 1.0f : k == 0 ? 6.0f : 3.0f;
    c.c14 = k == 3 ? 0.0f : (n ? 0.5f : 0.0f);
    c.c16 = k == 3 ? 24525.0f : 2097152.0f;
}
