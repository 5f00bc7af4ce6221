// The band display's source over a multiband block: the curves of the
// block's current layout, the record's band count and monitor flags, and the
// display's own layout after a settings change.
#include "params/Multiband3BandsSource.h"

#include "dsp/HelperJobs.h"
#include "dsp/Multiband3.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Record : Multiband3Settings {
    ~Record() { release(); }
};

TEST(Multiband3BandsSource, ShowsTheCurvesOfTheCurrentLayoutAndLaysOutAfterAChange) {
    testsupport::ThreadFrame t;
    t.useRealWindows(12, 4096, 2048, 48000.0f);
    Record record;
    record.init(kMainMultiband3Construction);
    record.curveSharpening = 0.0f;
    record.curveScale = 2.0f;
    record.monitor[1] = true;
    Multiband3 block(0, &record, 30, false, 0, 0);
    Multiband3BandsSource source(block);

    std::vector<float> planes(2 * Audio::kPlaneFloats, 100.0f);
    chain::HelperJobs jobs;
    reset_ss(t.pool);
    block.process(t.buffers, jobs, t.frame, planes.data(), 2, nullptr, nullptr);

    EXPECT_TRUE(source.takeDisplayChanged());
    EXPECT_FALSE(source.takeDisplayChanged());
    EXPECT_EQ(source.bandCount(), 5);
    EXPECT_EQ(source.curvePointCount(), 4096);
    EXPECT_FLOAT_EQ(source.frequencyScale(), 48000.0f);
    EXPECT_FLOAT_EQ(source.curveNormaliser(), 2.0f);
    EXPECT_FALSE(source.optionOn());
    EXPECT_TRUE(source.bandHighlighted(1));
    EXPECT_FALSE(source.bandHighlighted(2));
    EXPECT_FALSE(source.bandHighlighted(9));
    EXPECT_EQ(source.bandCurve(9), nullptr);
    for (int k = 0; k <= 2048; k += 97) {
        float sum = 0.0f;
        for (int b = 0; b < source.bandCount(); ++b)
            sum += source.bandCurve(b)[k] * source.bandGainCurve(b)[k];
        EXPECT_NEAR(sum, 2.0f, 1e-4f) << "bin " << k;
    }

    // Three bands: the display lays out by itself, at the block's size and rate.
    record.bandCount = 3;
    source.updateBandLayout();
    EXPECT_TRUE(source.takeDisplayChanged());
    EXPECT_EQ(source.bandCount(), 3);
    EXPECT_EQ(block.layout().curves().bandCount, 3);
    EXPECT_EQ(source.curvePointCount(), 4096);
    float sum = 0.0f;
    for (int b = 0; b < 3; ++b)
        sum += source.bandCurve(b)[300];
    EXPECT_NEAR(sum, 2.0f, 1e-4f);
}

} // namespace
