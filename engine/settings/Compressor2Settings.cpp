/*
 * Fills a second-generation compressor record in two steps: prepare stores the caller's inputs,
 * then setDefaults derives the remaining values from the four preset bytes. Because setDefaults
 * leaves those inputs alone, it can run again without another prepare, as the second default pass
 * does. The common record is reached through a borrowed pointer and is changed only under presets
 * a, b or d; with c alone, or no preset, it keeps what it held.
 */
#include "engine/settings/Compressor2Settings.h"
#include "engine/settings/RecordFields.h"

#include <cstdint>

using settings::assign;

namespace {

/// What a preset writes into the common record; a negative c8 leaves c8 as it is.
struct CommonPreset {
    float c8, c9, c10, c11;
    std::int32_t i3;
    float c13, c17;
};

void applyCommonPreset(CompressorCommonSettings& k, const CommonPreset& p) {
    // Preset d passes -1 here. With b and d both set, c8 therefore stays at b's 21344.451, while
    // c13 goes from 1000 to 2 and c17 from 512 to 32.
    if (p.c8 >= 0.0f)
        k.c8 = p.c8;
    k.c9 = p.c9;
    k.c10 = p.c10;
    k.c11 = p.c11;
    k.i3 = p.i3;
    k.c12 = 1.0f;
    k.f3 = false;
    k.c13 = p.c13;
    k.c14 = 1.0f;
    k.c16 = 2050000.0f;
    k.c17 = p.c17;
}

} // namespace

void Compressor2Settings::prepare(CompressorCommonSettings* commonRecord, bool a, bool b, bool c,
                                  bool d) {
    common = commonRecord;
    item1[4] = true;
    presetA = a;
    presetB = b;
    presetC = c;
    presetD = d;
    presetFlag = false;
}

void Compressor2Settings::setDefaults() {
    const bool a = presetA, b = presetB, c = presetC, d = presetD;
    const bool bd = b || d;
    const bool abd = a || b || d;

    item1[0] = item1[1] = item1[2] = true;
    item1[3] = abd;
    // Index 4 is skipped on purpose: prepare sets it, and a write here would replace the caller's
    // value.
    item1[5] = false;
    item1[6] = true;
    item1[7] = a || b;
    item1[8] = item1[9] = false;
    const bool flags3[13] = {true,  false, true,  true,  false, true, true,
                             false, !b,    false, false, false, false};
    for (int i = 0; i < 13; ++i) {
        item3[i] = flags3[i];
    }
    assign(item4, {1.0f, 1.0f, 0.0f});
    assign(item5, {bd ? 45.0f : 50.0f, 0.0f, 0.1f, bd ? 6.0f : 50.0f});
    assign(item6, {0.0f, 1.0f, 1.0f});
    assign(item7, {abd ? 15.0f : 0.0f, 200.0f, 0.05f, 0.025f});
    assign(item8, {4.0f, 1.0f, 4.0f, 0.0f, 1.0f});
    assign(item9, {0.0f, 0.0f});
    item9Int = 1;
    item10 = bd ? 2.0f : 99.0f;
    assign(item11, {bd ? 1.5f : 1.0f, 1.0f, 12.0f, d ? 1024.0f : 130072.0f});
    item12 = d ? 4.0f : 0.0f;
    assign(item13, {20.0f, 12.5f});
    assign(item14, {b ? 10.0f : 12.0f, b ? 16.0f : 18.0f});
    assign(item15, {a ? 0.0f : 1.0f, 0.5f, a ? 6.0f : 12.0f});
    assign(item16, {2.0f, 30.0f});
    // The only values preset c changes, so b with c differs from b alone just here.
    assign(item17, {c ? 20.0f : 1.0f, c ? 4.0f : 1.0f});
    assign(item18, {1.0f, 0.7943282f, 0.125f, 0.25f}); // -2 dB
    assign(item19, {1.0f, 1.0f, 1.0f});
    assign(item20, {2097152.0f, 1.0f, 1.0f, 1.0f});
    assign(item21, {1.5f, 0.5f, 0.0f});
    assign(item22, {100.0f, 2.0f, 2.0f, 0.0f});
    assign(item23, {0.5f, b ? 1.0f : 0.25f});
    assign(item24, {2.5f, 0.5f, 0.5f, 0.0f});
    assign(item25, {0.0f, 0.0f, 0.0f});
    assign(item27, {1.0f, 1.0f});

    // The record's own fields are complete by now; a null pointer skips only the shared part.
    if (!common) {
        return;
    }
    // The common values of presets a, b and d; a later preset overwrites an
    // earlier one, and preset d keeps the c8 it finds.
    constexpr CommonPreset kPresetA{32768.0f, 0.0f, 4.0f, 2.5f, 5, 1000.0f, 0.0f};
    constexpr CommonPreset kPresetB{21344.451f, 0.0f, 1680.0f, 2625.0f, 9, 1000.0f, 512.0f};
    constexpr CommonPreset kPresetD{-1.0f, 0.0f, 1680.0f, 2625.0f, 9, 2.0f, 32.0f};
    if (a)
        applyCommonPreset(*common, kPresetA);
    if (b)
        applyCommonPreset(*common, kPresetB);
    if (d)
        applyCommonPreset(*common, kPresetD);
}
