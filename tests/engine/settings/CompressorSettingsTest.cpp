// The eight-band multiband record's defaults.
#include "engine/settings/EightBandMultiband2Settings.h"

#include <gtest/gtest.h>

namespace {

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
