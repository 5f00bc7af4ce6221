// The RF display source over a real analyser: the analyser's points land on
// the display's cells with the carrier at 128; each take clears both of the
// analyser's maxima, the display's peak hold keeps the largest of them and
// only a reset clears it.
#include "../dsp/DspTestSupport.h"
#include "dsp/FftBuffers.h"
#include "dsp/Rf.h"
#include "params/InstanceDisplaySources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    static int largestCell(const float* s) { return static_cast<int>(std::max_element(s, s + 256) - s); }

    FftBuffers buffers;
    std::unique_ptr<dsptest::AlignedFloats> second;
    std::unique_ptr<Rf> rf;
};

TEST_F(RfDisplaySourceTest, CarrierAtCell128AndTheHoldKeepsTheLargest) {
    RfSpectrum source(*rf);
    // A loud 19 kHz tone first (through the whole RF buffer): sidebands left
    // and right of the carrier.
    long n = 0;
    const auto play = [&](float amplitude) {
        for (int i = 0; i < 8 * rf->analysisHop; ++i, ++n)
            rf->pushSample(amplitude * static_cast<float>(std::sin(2.0 * M_PI * 19000.0 * n / 192000.0)));
    };
    play(0.8f * 32768.0f); // the composite in 16-bit units
    EXPECT_EQ(source.frameCounter(), 1);
    const float* a = source.spectra();
    const float* b = a + 256;
    // The strongest cell at least 15 kHz (12 points) above the carrier.
    const int sideband = static_cast<int>(std::max_element(b + 140, b + 251) - b);
    const float loud = b[sideband];
    ASSERT_GT(loud, 0.01f);
    EXPECT_EQ(a[5], 0.0f); // cells outside 6 .. 250 stay empty
    EXPECT_EQ(a[251], 0.0f);
    // The take cleared the analyser's maxima, the hold trace too.
    std::vector<float> current(Rf::kDisplayPoints, 1.0f), hold(Rf::kDisplayPoints, 1.0f);
    rf->takeSpectrum(current.data(), hold.data());
    EXPECT_EQ(*std::max_element(current.begin(), current.end()), 0.0f);
    EXPECT_EQ(*std::max_element(hold.begin(), hold.end()), 0.0f);

    // Then silence, drawn twice (the display consumes A each time): only
    // the carrier is measured, the peak hold keeps the tone's sideband.
    for (int picture = 2; picture <= 3; ++picture) {
        std::fill(source.spectra(), source.spectra() + 256, 0.0f);
        play(0.0f);
        EXPECT_EQ(source.frameCounter(), picture);
    }
    EXPECT_EQ(largestCell(a), 128);
    EXPECT_LT(a[sideband], 0.1f * loud);
    EXPECT_FLOAT_EQ(b[sideband], loud);
    EXPECT_EQ(source.frameCounter(), 3); // nothing new since

    // A reset (the right click) clears both.
    source.resetSpectra();
    EXPECT_EQ(*std::max_element(b, b + 256), 0.0f);
    EXPECT_EQ(*std::max_element(a, a + 256), 0.0f);
}

} // namespace
