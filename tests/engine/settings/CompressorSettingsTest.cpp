// The eight-band multiband record's defaults.
#include "engine/settings/EightBandMultiband2Settings.h"

#include <gtest/gtest.h>

namespace {

// Presets both flags to true, calls setDefaults and spot-checks single entries of the per-band
// arrays.
TEST(EightBandMultiband2SettingsTest, DefaultsPerBandAndCrossovers) {
    EightBandMultiband2Settings s;
    // Starting from true makes the check below fail if setDefaults leaves either flag as it was.
    s.enabled = s.hearRemoved = true;
    s.setDefaults();
    EXPECT_FALSE(s.enabled || s.hearRemoved);
    EXPECT_FLOAT_EQ(s.threshold[7], 32.768f);
    EXPECT_FLOAT_EQ(s.release[1], 0.0000125f);
    EXPECT_FLOAT_EQ(s.release[5], 0.00015f);
    EXPECT_FLOAT_EQ(s.attack[2], 0.1f);
    EXPECT_FLOAT_EQ(s.clipLevel[1], 20.0f);
    EXPECT_FLOAT_EQ(s.clipLevel[2], 1.5f);
    EXPECT_FLOAT_EQ(s.bandFrequency[0], 175.0f);
    EXPECT_FLOAT_EQ(s.bandFrequency[6], 11000.0f);
    EXPECT_EQ(s.spreadLastBand, 7);
}

} // namespace
