/*
 * Fills a first-generation compressor record: prepare stores the inputs, and setDefaults writes
 * fixed values into the record, where only item8 depends on the ND flag. The kind matters solely
 * for the common record, so without that pointer it has no effect.
 */
#include "engine/settings/CompressorSettings.h"
#include "engine/settings/RecordFields.h"

using settings::assign;

void CompressorSettings::prepare(CompressorCommonSettings* commonRecord, int kindValue, bool nd) {
    common = commonRecord;
    kind = kindValue;
    ndFlag = nd;
    lastFlag = true;
}

void CompressorSettings::setDefaults() {
    const int k = kind;
    const bool n = ndFlag;
    assign(item3, {false, false, false});
    item4 = 25.0f;
    assign(item5, {1.0f, 0.0f});
    item6 = false;
    assign(item7, {2.0f, 1.5f, 1.0f, 4.0f});
    item8 = n ? 1.0f : 0.0f;
    assign(item9, {1.0f, 1.0f});
    item10 = 0.0f;
    assign(item11, {0.03f, 10.0f, 1.5678f, 160.0f});
    item12 = 3;
    assign(item13, {70.0f, 0.0f, 1.0f, 1.0f});
    item14 = true;
    assign(item15, {0.0f, 1.25f, 1.5f, 1.0f});
    item16 = true;
    assign(item17, {1.0f, 0.5f, 0.0166f, 2.0f, 1.0f});
    assign(item18, {0.05f, 0.4f, 0.1f, 1.0f});
    assign(item19, {0.00001f, 1.0f});
    item20 = 1.0f;

    if (!common) {
        return;
    }
    CompressorCommonSettings& c = *common;
    c.gain6 = 1.0f;
    // Kinds 3 and -1 fall through to the same 16384 as kind 0.
    c.c8 = k == 0 ? 16384.0f : k == 1 ? 1.5f : k == 2 ? 8192.0f : 16384.0f;
    c.c9 = 1.0f;
    c.c10 = 4.0f;
    c.c11 = k == 1 ? 50.0f : 250.0f;
    // Kind 3 ignores the ND flag here and for c14, but not for c12: with the flag on it gets i3 0,
    // c14 0 and c12 0.
    c.i3 = k == 3 ? 0 : (n ? 1 : 0);
    c.c12 = k == 1 ? 0.0f : (n ? 0.0f : 1.0f);
    c.c13 = k == 3 ? 1.0f : k == 0 ? 6.0f : 3.0f;
    c.c14 = k == 3 ? 0.0f : (n ? 0.5f : 0.0f);
    c.c16 = k == 3 ? 24525.0f : 2097152.0f;
}
