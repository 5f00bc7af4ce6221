// Phase equaliser: a flat curve is a pure delay by the look-ahead; a curve's
// delay shows as the group delay at its frequencies; the FFT and the
// tap-by-tap paths agree.
#include "dsp/PhaseEqualizer.h"

#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct PeRig {
    explicit PeRig(bool onDemand = false) {
        t.useRealWindows(12, 4096, 1024, 48000.0f);
        block = std::make_unique<PhaseEqualizer>(&settings, onDemand);
    }
    std::vector<float> run(const std::vector<float>& in, int frames) {
        auto out = frametest::runFramesOverlapAdd(
            t.frame, 1, {in}, frames,
            [&](float* planar) {
                reset_ss(t.pool);
                block->process(t.buffers, t.frame, planar, &toggle, 1);
            },
            t.windows->outputWindow());
        return out[0];
    }
    frametest::ThreadFrame t;
    PhaseEqualizerSettings settings;
    std::unique_ptr<PhaseEqualizer> block;
    std::uint8_t toggle = 0;
};

std::vector<float> noise(int n, unsigned seed) {
    return frametest::gaussianNoise(n, seed);
}

TEST(PhaseEqualizer, AFlatCurveIsOneUnitTapAndDelaysByTheLookAhead) {
    struct Case {
        float quality;
        int lookAhead; ///< round(16 × quality)
    };
    for (const Case c : {Case{1.0f, 16}, Case{2.0f, 32}, Case{0.5f, 8}}) {
        SCOPED_TRACE(c.quality);
        for (std::uint8_t slow : {0, 1}) {
            PeRig rig;
            rig.settings.lookaheadQuality = c.quality;
            rig.settings.forceTraditional = slow;
            const int frames = 12;
            const auto in = noise(frames * 3072 + 4096, 3);
            const auto out = rig.run(in, frames);
            EXPECT_EQ(rig.block->lookAheadSamples(), c.lookAhead);
            EXPECT_EQ(rig.block->tapCount(), 16 + c.lookAhead); // longer look-ahead, more taps
            int units = 0;
            for (int j = 0; j < rig.block->tapCount(); ++j) {
                const float v = rig.block->taps()[j];
                if (std::fabs(v - 1.0f) < 1e-4f)
                    ++units;
                else
                    ASSERT_NEAR(v, 0.0f, 1e-4f) << j;
            }
            EXPECT_EQ(units, 1);
            for (int i = 4096 + c.lookAhead; i < frames * 3072; ++i)
                ASSERT_NEAR(out[i], in[i - c.lookAhead], 0.05f) << "slow " << int(slow) << " " << i;
        }
    }
}

/// Group delay in samples at `hz`, from the phase of `out` against `in` at
/// two neighbouring frequencies.
double groupDelay(const std::vector<float>& in, const std::vector<float>& out, int from, double hz) {
    auto phase = [&](const std::vector<float>& x, double f) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * f / 48000.0;
        for (std::size_t i = from; i < out.size(); ++i) {
            re += x[i] * std::cos(w * i);
            im -= x[i] * std::sin(w * i);
        }
        return std::atan2(im, re);
    };
    const double df = 5.0;
    double d = (phase(out, hz + df) - phase(in, hz + df)) - (phase(out, hz) - phase(in, hz));
    while (d > M_PI)
        d -= 2 * M_PI;
    while (d < -M_PI)
        d += 2 * M_PI;
    return -d / (2 * M_PI * df / 48000.0);
}

TEST(PhaseEqualizer, ACurveDelaysItsFrequencies) {
    // One bell: 1 ms at 1 kHz, no delay far below and far above.
    PeRig rig;
    rig.settings.curve.curveEnabled = 1;
    rig.settings.curve.bandGains[0] = 1.0f;
    rig.settings.curve.bandFrequencies[0] = 1000.0f;
    rig.settings.curve.bandWidths[0] = 1.0f;
    const int frames = 200;
    std::vector<float> in(frames * 3072 + 4096, 0.0f);
    for (std::size_t i = 0; i < in.size(); ++i)
        for (double f : {60.0, 65.0, 1000.0, 1005.0, 12000.0, 12005.0})
            in[i] += 1000.0f * static_cast<float>(std::sin(2 * M_PI * f * i / 48000.0 + f));
    const auto out = rig.run(in, frames);
    const int la = rig.block->lookAheadSamples();
    EXPECT_GT(la, 16);
    EXPECT_NEAR(groupDelay(in, out, 48000, 60.0), la, 4.0);
    EXPECT_NEAR(groupDelay(in, out, 48000, 1000.0), la + 48.0, 6.0);
    EXPECT_NEAR(groupDelay(in, out, 48000, 12000.0), la, 4.0);
    EXPECT_EQ(rig.block->designCount(), 1u); // designed once, on the first call
}

TEST(PhaseEqualizer, AConstantDelayCurveKeepsTheProgramme) {
    // The equaliser delays frequencies against each other: a delay common to
    // the whole curve is left out of the response (it would only add
    // latency), and the programme comes out whole after the look-ahead.
    PeRig rig;
    rig.settings.curve.curveEnabled = 1;
    rig.settings.curve.bandGains[10] = 2.0f; // low shelf up to 20 kHz: 2 ms nearly everywhere
    rig.settings.curve.bandFrequencies[10] = 20000.0f;
    const int frames = 60;
    std::vector<float> in(frames * 3072 + 4096, 0.0f);
    for (std::size_t i = 0; i < in.size(); ++i)
        for (double f : {300.0, 305.0, 3000.0, 3005.0})
            in[i] += 1000.0f * static_cast<float>(std::sin(2 * M_PI * f * i / 48000.0 + f));
    const auto out = rig.run(in, frames);
    const int la = rig.block->lookAheadSamples();
    double pin = 0, pout = 0;
    for (std::size_t i = 48000; i < out.size(); ++i) {
        pin += double(in[i]) * in[i];
        pout += double(out[i]) * out[i];
    }
    EXPECT_NEAR(10 * std::log10(pout / pin), 0.0, 1.0); // nothing lost
    EXPECT_NEAR(groupDelay(in, out, 48000, 300.0), la, 4.0);
    EXPECT_NEAR(groupDelay(in, out, 48000, 3000.0), la, 4.0);
}

// Built on demand, the block has no convolution state and passes its frames
// through until it is given a record that switches it on; from then on it
// gives the output of a block built whole.
TEST(PhaseEqualizer, AConvolutionBuiltOnDemandGivesTheOutputOfABlockBuiltWhole) {
    PeRig whole, onDemand(true);
    PhaseEqualizerSettings wanted;
    onDemand.block->provideConvolution(wanted);
    EXPECT_EQ(onDemand.block->convolution, nullptr) << "built for a record that keeps it off";
    const int frames = 8;
    const auto in = noise(frames * 3072 + 4096, 5);
    std::vector<float> frame(in.begin(), in.begin() + 4224);
    const std::vector<float> before = frame;
    reset_ss(onDemand.t.pool);
    onDemand.block->process(onDemand.t.buffers, onDemand.t.frame, frame.data(), &onDemand.toggle, 1);
    EXPECT_EQ(frame, before);
    wanted.enabled = 1;
    onDemand.block->provideConvolution(wanted);
    ASSERT_NE(onDemand.block->convolution, nullptr);
    for (PeRig* rig : {&whole, &onDemand}) {
        rig->settings.curve.curveEnabled = 1;
        rig->settings.curve.bandGains[0] = 1.0f;
        rig->settings.curve.bandFrequencies[0] = 1000.0f;
    }
    const auto a = whole.run(in, frames);
    const auto b = onDemand.run(in, frames);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    EXPECT_EQ(onDemand.block->tapCount(), whole.block->tapCount());
}

} // namespace
