// IIR high-pass: corner quantisation, the design table, continuity across
// overlapping frames, and recovery from a diverged state.
#include "dsp/OutputFilterIIR.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/WindowMakers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace {

TEST(OutputFilterIIRTest, CornerQuantisation) {
    struct Case {
        double x;
        int c;
    } cases[] = {{-50, 5}, {0, 5}, {7.4, 5}, {7.6, 10}, {97.6, 100}, {91.875, 90},
                 {104, 100}, {105, 110}, {209, 200}, {211, 220}, {410, 400}, {579, 560},
                 {580, 600}, {5000, 600}};
    for (const Case& c : cases) EXPECT_EQ(OutputFilterIIR::quantiseCorner(c.x), c.c) << c.x;
}

// Response of a design at frequency f (Hz at 44.1 kHz).
double responseDb(const double* d, int order, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / 44100.0);
    std::complex<double> h = d[0];
    for (int s = 0; s < order / 2; ++s) {
        const double b = d[1 + 2 * s], a = d[2 + 2 * s];
        h *= (1.0 - 2.0 * z1 + z1 * z1) / (1.0 + a * z1 + b * z1 * z1);
    }
    return 20 * std::log10(std::abs(h));
}

TEST(OutputFilterIIRTest, DesignTableMatchesTheRule) {
    const double* d = OutputFilterIIR::design(2, 5);
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d[0], 0.999691514947719, 1e-12);
    EXPECT_NEAR(d[1], 0.9993831419609577, 1e-12);
    EXPECT_NEAR(d[2], -1.999382917829919, 1e-12);
    EXPECT_EQ(OutputFilterIIR::design(3, 5), nullptr);
    EXPECT_EQ(OutputFilterIIR::design(4, 7), nullptr);
    for (int order : {2, 4, 6, 8}) {
        for (int c : {5, 100, 600}) {
            const double* p = OutputFilterIIR::design(order, c);
            ASSERT_NE(p, nullptr);
            EXPECT_NEAR(responseDb(p, order, 22050.0), 0.0, 1e-9) << order << " " << c;
            // The band edge (1.01·c + step/5) ends the pass band, whose ripple
            // stays between 0 and +0.1 dB (unit gain at half the rate).
            const double step = c < 100 ? 5 : c < 200 ? 10 : c < 400 ? 20 : 40;
            const double edge = 1.01 * c + step / 5;
            EXPECT_NEAR(responseDb(p, order, edge), 0.0, 1e-6) << order << " " << c;
            double peak = -1;
            for (double f = edge; f < 22050; f *= 1.01) peak = std::max(peak, responseDb(p, order, f));
            EXPECT_LE(peak, 0.1 + 1e-6) << order << " " << c;
            EXPECT_GE(peak, 0.0) << order << " " << c;
            EXPECT_LT(responseDb(p, order, c / 4.0), -6.0 * order) << order << " " << c;
        }
    }
}

class OutputFilterIIRFrames : public ::testing::Test {
protected:
    static constexpr int kF = 1024, kO = 256, kH = kF - kO;
    void SetUp() override {
        crossfade.resize(kF + 320);
        ones.assign(kF + 320, 1.0f);
        makeCrossfadeWindow(crossfade.data(), kF, kO, false);
        windows.reset(new OverlapWindows);
        windows->tables[4] = ones.data();       // output
        windows->tables[5] = crossfade.data();  // input crossfade (complementary)
        windows->tables[12] = ones.data();      // tail input
        windows->tables[22] = ones.data();      // heavy-overlap normalisation
        frame.length = kF;
        frame.overlap = kO;
        frame.hop = kH;
        frame.order = 10;
        frame.sampleRate = 48000.0f;
        frame.windows = windows.get();
        filter.reset(new OutputFilterIIR(&order));
        filter->cornerHz = 100.0f;
    }
    void TearDown() override {
        for (float*& t : windows->tables) t = nullptr; // the arrays belong to the test
    }
    std::int32_t order = 4;
    std::vector<float> crossfade, ones;
    std::unique_ptr<OverlapWindows> windows;
    OverlapFrame frame;
    std::unique_ptr<OutputFilterIIR> filter;
};

// With complementary input crossfades each frame's head reconstructs the
// stream, and the state kept at the hop continues it: the first H outputs of
// every frame equal the filter run continuously over the stream.
TEST_F(OutputFilterIIRFrames, FramesContinueTheStreamAtTheHop) {
    const int frames = 8, total = kH * frames + kO;
    std::vector<float> stream(total);
    for (int i = 0; i < total; ++i)
        stream[i] = float(3000 * std::sin(0.001 * i) + 2000 * std::sin(0.2 * i) + 1000);
    OutputFilterIIR reference(&order);
    reference.cornerHz = 100.0f;
    reference.process(frame, std::vector<float>(Audio::kPlaneFloats).data(), 0, nullptr); // load design
    // The first frame has no previous overlap: its head is only faded in.
    std::vector<float> continuous(total);
    for (int i = 0; i < total; ++i) {
        const float x = i < kO ? crossfade[i] * stream[i] : stream[i];
        continuous[i] = reference.filterSample(x, reference.liveState[0]);
    }

    std::vector<float> planes(2 * Audio::kPlaneFloats);
    std::uint8_t toggle = 0;
    for (int k = 0; k < frames; ++k) {
        for (int c = 0; c < 2; ++c)
            std::copy(stream.begin() + k * kH, stream.begin() + k * kH + kF,
                      planes.begin() + c * Audio::kPlaneFloats);
        filter->process(frame, planes.data(), 2, &toggle);
        if (k == 0) continue; // the first head has no previous overlap
        for (int i = 0; i < kH; ++i) {
            ASSERT_NEAR(planes[i], continuous[k * kH + i], 2e-2) << k << " " << i;
            ASSERT_NEAR(planes[Audio::kPlaneFloats + i], continuous[k * kH + i], 2e-2) << k << " " << i;
        }
    }
    EXPECT_EQ(toggle, 0); // eight calls
}

TEST_F(OutputFilterIIRFrames, DivergedStateRestartsFromRest) {
    std::vector<float> planes(2 * Audio::kPlaneFloats, 0.0f);
    planes[10] = std::numeric_limits<float>::infinity();
    filter->process(frame, planes.data(), 1, nullptr);
    for (double v : filter->liveState[0]) EXPECT_EQ(v, 0.0);
    std::fill(planes.begin(), planes.end(), 0.0f);
    filter->process(frame, planes.data(), 1, nullptr);
    for (int i = kO; i < kH; ++i) ASSERT_TRUE(std::isfinite(planes[i])) << i;

    filter->reset();
    EXPECT_EQ(filter->filterOrder, 1);
    frame.windows = nullptr; // no window tables: the block passes
    planes[3] = 5.0f;
    filter->process(frame, planes.data(), 1, nullptr);
    EXPECT_EQ(planes[3], 5.0f);
}

} // namespace
