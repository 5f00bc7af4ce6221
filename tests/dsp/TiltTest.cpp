// Tilt correction: coefficients of the two sections and the response.
#include "dsp/Tilt.h"

#include "platform/LastActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Checks a two-section recursive filter against closed-form coefficients, a reference computed in
// double precision, and a second instance. Most tests get their filter from makeTilt, which fills
// in the settings before calling updateCoefficients, because the coefficients are derived from
// them. Samples then go through processSample one at a time, and each channel's memory carries
// over to its next call, so the order of calls within a channel matters.
std::unique_ptr<Tilt> makeTilt(float rc, float fade, float fs = 48000.0f, bool link = true,
                               float rc2 = 5.0f) {
    auto t = std::make_unique<Tilt>();
    t->rc = rc;
    t->rc2 = rc2;
    t->useRcForRc2 = link;
    t->fadeSpeed = fade;
    t->sampleRate = fs;
    t->updateCoefficients();
    return t;
}

TEST(Tilt, InitialSettingsPassTheSignal) {
    Tilt t;
    t.sampleRate = 48000.0f;
    t.updateCoefficients();
    EXPECT_TRUE(t.singlePrecision);
    EXPECT_EQ(t.a2f, 0.0f);
    EXPECT_EQ(t.b2f, 0.0f);
    for (float x : {0.0f, 1.5f, -32768.0f, 1e6f})
        EXPECT_EQ(t.processSample(0, x), x);
}

struct CoefficientCase {
    float rc, rc2, fade;
    bool link;
    // oneOn and twoOn choose which feedback check applies to each section; a section that is off
    // must have a feedback of exactly 0.
    bool oneOn, twoOn, single;
    double c1, c2; // expected b coefficients (signed)
};

TEST(Tilt, CoefficientsFollowTheTimeConstants) {
    const CoefficientCase cases[] = {
        {0.001f, 5.0f, 0.5f, true, false, true, true, 0.0, 1.0 / 49.0},
        {0.001f, 5.0f, 1.0f, true, false, true, false, 0.0, 1.0 / 97.0},
        {-0.001f, 5.0f, 0.5f, true, false, true, true, 0.0, -1.0 / 49.0},
        // Unlinked: rc 4.4, rc2 none -> section one carries 4.4 s, two is off.
        {4.4f, 5.0f, 0.5f, false, true, false, false, 1.0 / (1.0 + 48000.0 * 4.4), 0.0},
    };
    // Linked rows expect 1 / (1 + fs * rc), which is 1/49 for 1 ms at 48 kHz; a fade of 1 doubles
    // the time constant, giving 1/97. A negative rc flips only the sign of b, so a2 is checked
    // against its magnitude.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "rc " << k.rc << " fade " << k.fade);
        auto t = makeTilt(k.rc, k.fade, 48000.0f, k.link, k.rc2);
        EXPECT_EQ(t->singlePrecision, k.single);
        EXPECT_NEAR(t->b1, k.c1, 1e-9);
        EXPECT_NEAR(t->b2, k.c2, 1e-9);
        if (k.oneOn) {
            EXPECT_NEAR(t->combinedRc, 4.4f, 1e-5);
            EXPECT_NEAR(t->a1, 1.0 - k.fade * k.c1, 1e-9);
        } else {
            EXPECT_EQ(t->a1, 0.0);
        }
        if (k.twoOn)
            EXPECT_NEAR(t->a2, 1.0 - k.fade * std::fabs(k.c2), 1e-7);
        else
            EXPECT_EQ(t->a2, 0.0);
    }
}

// With no leak the correction is the exact inverse of the discrete RC
// high-pass x[n] = y[n] - c sum(x[k], k < n): a square wave comes out square.
TEST(Tilt, UndoesAnRcHighPass) {
    const float fs = 48000.0f, rc = 0.01f;
    auto t = makeTilt(rc, 0.0f, fs);
    // With fs * rc = 480, c is 1/481. At fade 0 the section's memory holds c times the sum of past
    // inputs, exactly what the loop below subtracts.
    const double c = 1.0 / (1.0 + fs * rc);
    double sum = 0.0;
    float worst = 0.0f;
    for (int n = 0; n < 4800; ++n) {
        const float square = ((n / 480) % 2) ? -10000.0f : 10000.0f;
        const float x = static_cast<float>(square - c * sum);
        // Added only after x is formed, so the sum covers earlier samples only.
        sum += x;
        worst = std::max(worst, std::fabs(t->processSample(0, x) - square));
    }
    EXPECT_LT(worst, 0.05f);
}

// The double-precision path (leak above 0.99: both sections twice) against
// the section formula computed here.
TEST(Tilt, CascadedSectionsMatchTheirFormula) {
    auto t = makeTilt(0.002f, 1.0f, 44100.0f);
    ASSERT_FALSE(t->singlePrecision);
    // The time constant is 0.004, twice the rc passed in, because the fade is 1.
    const double c = 1.0 / (1.0 + 44100.0 * 0.004);
    const double a = 1.0 - c;
    double s[2] = {0.0, 0.0};
    for (int n = 0; n < 2000; ++n) {
        const float x = static_cast<float>(3000.0 * std::sin(n * 0.01) + ((n % 97) - 48));
        double y = x;
        for (double& m : s) {
            // The output uses the memory from before this sample, so it must be formed before m is
            // overwritten; y then becomes the second section's input.
            const double out = y + a * m;
            m = a * m + c * y;
            y = out;
        }
        ASSERT_NEAR(t->processSample(1, x), y, 1e-3 * std::max(1.0, std::fabs(y))) << n;
    }
}

TEST(Tilt, ChannelsKeepTheirOwnMemory) {
    auto t = makeTilt(0.001f, 0.5f);
    for (int n = 0; n < 100; ++n)
        t->processSample(0, 1000.0f);
    // Channel 0 is charged by now, so any shared memory would show up here as a nonzero output.
    EXPECT_EQ(t->processSample(1, 0.0f), 0.0f);
    EXPECT_GT(t->processSample(0, 0.0f), 0.0f);
}

TEST(Tilt, AThirdChannelPassesWithoutDisturbingTheSecond) {
    auto with = makeTilt(0.001f, 0.5f);
    auto without = makeTilt(0.001f, 0.5f);
    for (int n = 0; n < 200; ++n) {
        const float x = (n / 20) % 2 ? 1000.0f : -1000.0f; // a square wave on channel 1
        EXPECT_EQ(with->processSample(2, 5000.0f), 5000.0f) << n;
        EXPECT_EQ(with->processSample(1, x), without->processSample(1, x)) << n;
    }
}

TEST(Tilt, BadInputOnTheDoublePathGivesSilence) {
    auto t = makeTilt(0.002f, 1.0f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), 5e9f, -5e9f}) {
        setLastErrorText("");
        EXPECT_EQ(t->processSample(0, bad), 0.0f);
        EXPECT_EQ(lastErrorText(), "TILT: GOT NAN INPUT.");
    }
    // The memory was not touched.
    EXPECT_EQ(t->processSample(0, 0.0f), 0.0f);
}

TEST(Tilt, UpdateClearsARunawayMemory) {
    auto t = makeTilt(0.001f, 0.5f);
    t->floatState[0] = std::numeric_limits<float>::quiet_NaN();
    t->state[2][1] = 1e30;
    // Just past the limit, so it is pulled back to -3.9e27 with its sign kept, whereas 1e30 and
    // NaN are reset to 0.
    t->state[0][0] = -3.95e27;
    t->updateCoefficients();
    EXPECT_EQ(t->floatState[0], 0.0f);
    EXPECT_EQ(t->state[2][1], 0.0);
    EXPECT_EQ(t->state[0][0], -3.9e27);
}

} // namespace
