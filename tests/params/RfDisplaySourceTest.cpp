// The RF display source over a real analyser: the analyser's points land on
// the display's cells with the carrier at 128, the held maxima survive the
// takes of the display and only a reset clears them.
#include "../dsp/DspTestSupport.h"
#include "dsp/FftBuffers.h"
#include "dsp/Rf.h"
#include "params/InstanceDisplaySources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class RfDisplaySourceTest : public dsptest::FftSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        second = std::make_unique<dsptest::AlignedFloats>(platform::fftWorkSize());
        rf = std::make_unique<Rf>(buffers.data, buffers.work, second->p);
        rf->sampleRate = 192000.0f;
    }
    void TearDown() override {
        rf.reset();
        buffers.release();
    }
    void analyse() {
        for (int i = 0; i < rf->analysisHop; ++i)
            rf->pushSample(0.0f); // a silent composite: only the carrier
    }
    static int largestCell(const float* s) { return static_cast<int>(std::max_element(s, s + 256) - s); }

    FftBuffers buffers;
    std::unique_ptr<dsptest::AlignedFloats> second;
    std::unique_ptr<Rf> rf;
};

TEST_F(RfDisplaySourceTest, CarrierAtCell128AndTheHoldSurvivesTakes) {
    RfSpectrum source(*rf);
    analyse();
    EXPECT_EQ(source.frameCounter(), 1);
    const float* a = source.spectra();
    const float* b = a + 256;
    EXPECT_EQ(largestCell(a), 128);
    EXPECT_EQ(largestCell(b), 128);
    const float carrier = b[128];
    ASSERT_GT(carrier, 0.0f);
    EXPECT_EQ(a[5], 0.0f); // cells outside 6 .. 250 stay empty
    EXPECT_EQ(a[251], 0.0f);

    // The display consumed A; the analyser's hold is still there.
    std::fill(source.spectra(), source.spectra() + 256, 0.0f);
    analyse();
    EXPECT_EQ(source.frameCounter(), 2);
    EXPECT_EQ(largestCell(a), 128);
    EXPECT_FLOAT_EQ(b[128], carrier);
    EXPECT_EQ(source.frameCounter(), 2); // nothing new since

    // A reset (the right click) clears both, the analyser's hold too.
    source.resetSpectra();
    EXPECT_EQ(b[128], 0.0f);
    std::vector<float> current(Rf::kDisplayPoints), hold(Rf::kDisplayPoints);
    rf->takeSpectrumKeepingHold(current.data(), hold.data());
    EXPECT_EQ(*std::max_element(hold.begin(), hold.end()), 0.0f);
}

} // namespace
