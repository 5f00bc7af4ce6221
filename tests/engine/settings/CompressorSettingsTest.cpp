// The compressor records' defaults: the Compressor2 presets.
#include "engine/settings/Compressor2Settings.h"
#include "engine/settings/EightBandMultiband2Settings.h"

#include <gtest/gtest.h>

namespace {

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
