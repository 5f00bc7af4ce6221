// The compressor records' defaults: the Compressor2 presets and what the
// first-generation defaults write into the common record by kind.
#include "engine/settings/CompressorSettings.h"
#include "engine/settings/Compressor2Settings.h"
#include "engine/settings/EightBandMultiband2Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(CompressorCommonSettingsTest, ANewRecordHasTheBandStartValuesAndATwelvePointCurve) {
    CompressorCommonSettings c;
    EXPECT_FALSE(c.enabled || c.difference);
    EXPECT_TRUE(c.f3);
    EXPECT_EQ(c.i1, 2);
    EXPECT_FLOAT_EQ(c.c8, 8192.0f);
    EXPECT_FLOAT_EQ(c.c16, 2097152.0f);
    EXPECT_FLOAT_EQ(c.gainProduct(), 1.0f);
    EXPECT_EQ(c.curve.curveLength, 12);
    EXPECT_EQ(c.curve.curveVersion, 1);
    EXPECT_EQ(c.curve.slotFftSize[0], -1);
    EXPECT_FLOAT_EQ(c.curve.curve[100], 0.0f);
    EXPECT_EQ(c.curve.bandSettings, &c.curve.defaultSettings);
}

struct PresetCase {
    bool a, b, c, d;
    // common record
    float c8, c9, c10, c11, c13, c16, c17;
    int i3;
    bool f3;
    // the record's own preset-dependent values
    bool flag4;
    float item5First, item11Last, item14First, item15First, item17First, item23Last;
};

TEST(Compressor2SettingsTest, PresetBytesChooseTheRecordAndCommonValues) {
    const PresetCase cases[] = {
        {false, false, false, false, 8192, 0.5f,   30, 75, 1000, 2097152,
         512,   0,     true,  false, 50,   130072, 12, 1,  1,    0.25f},
        {true, false, false, false, 32768, 0,      4,  2.5f, 1000, 2050000,
         0,    5,     false, true,  50,    130072, 12, 0,    1,    0.25f},
        {false, true, false, false, 21344.451f, 0,      1680, 2625, 1000, 2050000,
         512,   9,    false, true,  45,         130072, 10,   1,    1,    1.0f},
        {false, false, true, false, 8192, 0.5f,   30, 75, 1000, 2097152,
         512,   0,     true, false, 50,   130072, 12, 1,  20,   0.25f},
        {false, false, false, true, 8192, 0,    1680, 2625, 2, 2050000,
         32,    9,     false, true, 45,   1024, 12,   1,    1, 0.25f},
        // a then d: d overwrites what both write, c8 stays a's.
        {true, false, false, true, 32768, 0,    1680, 2625, 2, 2050000,
         32,   9,     false, true, 45,    1024, 12,   0,    1, 0.25f},
    };
    for (const PresetCase& p : cases) {
        SCOPED_TRACE(testing::Message() << p.a << p.b << p.c << p.d);
        CompressorCommonSettings common;
        Compressor2Settings r;
        r.prepare(&common, p.a, p.b, p.c, p.d);
        r.setDefaults();
        EXPECT_FLOAT_EQ(common.c8, p.c8);
        EXPECT_FLOAT_EQ(common.c9, p.c9);
        EXPECT_FLOAT_EQ(common.c10, p.c10);
        EXPECT_FLOAT_EQ(common.c11, p.c11);
        EXPECT_FLOAT_EQ(common.c13, p.c13);
        EXPECT_FLOAT_EQ(common.c16, p.c16);
        EXPECT_FLOAT_EQ(common.c17, p.c17);
        EXPECT_EQ(common.i3, p.i3);
        EXPECT_EQ(common.f3, p.f3);
        EXPECT_EQ(r.item1[3], p.flag4);
        EXPECT_TRUE(r.item1[4]);
        EXPECT_EQ(r.item3[8], !p.b);
        EXPECT_FLOAT_EQ(r.item5[0], p.item5First);
        EXPECT_FLOAT_EQ(r.item11[3], p.item11Last);
        EXPECT_FLOAT_EQ(r.item14[0], p.item14First);
        EXPECT_FLOAT_EQ(r.item15[0], p.item15First);
        EXPECT_FLOAT_EQ(r.item17[0], p.item17First);
        EXPECT_FLOAT_EQ(r.item23[1], p.item23Last);
        EXPECT_FLOAT_EQ(r.item18[1], 0.7943282f);
        EXPECT_EQ(r.item9Int, 1);
        EXPECT_EQ(r.common, &common);
    }
}

TEST(CompressorSettingsTest, KindAndNdFlagChooseTheCommonValues) {
    struct Case {
        int kind;
        bool nd;
        float c8, c11, c12, c13, c14, c16;
        int i3;
    };
    const Case cases[] = {
        {0, false, 16384, 250, 1, 6, 0, 2097152, 0}, {1, false, 1.5f, 50, 0, 3, 0, 2097152, 0},
        {2, false, 8192, 250, 1, 3, 0, 2097152, 0},  {2, true, 8192, 250, 0, 3, 0.5f, 2097152, 1},
        {3, true, 16384, 250, 0, 1, 0, 24525, 0},    {-1, true, 16384, 250, 0, 3, 0.5f, 2097152, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << c.nd);
        CompressorCommonSettings common;
        common.gain6 = 3.0f;
        CompressorSettings r;
        r.prepare(&common, c.kind, c.nd);
        r.setDefaults();
        EXPECT_FLOAT_EQ(common.gain6, 1.0f);
        EXPECT_FLOAT_EQ(common.c8, c.c8);
        EXPECT_FLOAT_EQ(common.c9, 1.0f);
        EXPECT_FLOAT_EQ(common.c10, 4.0f);
        EXPECT_FLOAT_EQ(common.c11, c.c11);
        EXPECT_FLOAT_EQ(common.c12, c.c12);
        EXPECT_FLOAT_EQ(common.c13, c.c13);
        EXPECT_FLOAT_EQ(common.c14, c.c14);
        EXPECT_FLOAT_EQ(common.c16, c.c16);
        EXPECT_EQ(common.i3, c.i3);
        EXPECT_FLOAT_EQ(r.item8, c.nd ? 1.0f : 0.0f);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_TRUE(r.lastFlag && r.item14 && r.item16);
        EXPECT_EQ(r.item12, 3);
    }
    // Without a common record only the record itself is written.
    CompressorSettings lone;
    lone.setDefaults();
    EXPECT_FLOAT_EQ(lone.item4, 25.0f);
}

TEST(EightBandMultiband2SettingsTest, DefaultsPerBandAndCrossovers) {
    EightBandMultiband2Settings s;
    s.enabled = s.mode = true;
    s.setDefaults();
    EXPECT_FALSE(s.enabled || s.mode);
    EXPECT_FLOAT_EQ(s.p1[7], 32.768f);
    EXPECT_FLOAT_EQ(s.p2[1], 0.0000125f);
    EXPECT_FLOAT_EQ(s.p2[5], 0.00015f);
    EXPECT_FLOAT_EQ(s.p3[2], 0.1f);
    EXPECT_FLOAT_EQ(s.p4[1], 20.0f);
    EXPECT_FLOAT_EQ(s.p4[2], 1.5f);
    EXPECT_FLOAT_EQ(s.crossoverFrequencies[0], 175.0f);
    EXPECT_FLOAT_EQ(s.crossoverFrequencies[6], 11000.0f);
    EXPECT_EQ(s.item18Ints[1], 7);
}

} // namespace
