// The hard limiter: windowed and oversampled peaks in channel mode, the 16x
// multiplex in multiplex mode, the spread of a reduction, and its edge cases.
#include "dsp/HardLimit.h"

#include "dsp/Mpx.h"
#include "dsp/OutputFilter.h"
#include "DspTestSupport.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kRate = 48000.0f;

/// The signal interpolated by 2^factorOrder through zero padding of its
/// spectrum, at full level (the reference the limiter's measurement must meet).
std::vector<float> interpolated(const float* x, int order, int factorOrder) {
    const int n = 1 << order, m = n << factorOrder;
    std::vector<float> s(m + 2, 0.0f), out(m), work(platform::fftWorkSize());
    platform::fftForward(platform::fftSpec(order), x, s.data(), work.data());
    s[n] = s[n + 1] = 0.0f; // the source Nyquist bin has no unique interpolation
    platform::fftInverse(platform::fftSpec(order + factorOrder), s.data(), out.data(), work.data());
    for (float& v : out) v *= static_cast<float>(1 << factorOrder);
    return out;
}

class HardLimitTest : public ::testing::Test {
protected:
    HardLimitTest()
        : filter(-14, 0, 2, false), limiter(&settings), mpx(std::make_unique<Mpx>()) {
        mpx->rate = 4 * kRate;
        for (int i = 0; i < Mpx::kMaxSamples; ++i) {
            const double p = 2 * M_PI * 38000.0 * i / (4 * kRate);
            mpx->sine38[i] = mpx->sine38Half[i] = static_cast<float>(std::sin(p));
            mpx->cosine38[i] = mpx->cosine38Half[i] = static_cast<float>(std::cos(p));
        }
    }
    /// A frame of 2^order samples without window object (both windows 1.0).
    void plainFrame(int order) {
        t.frame.windows = nullptr;
        t.frame.setGeometry(order, 1 << order, (1 << order) / 2, 1.0f, kRate);
    }
    /// Stereo programme: two tones per channel, partly shared.
    std::vector<float> programme(int length, float amplitude) const {
        std::vector<float> p(2 * kPlane, 0.0f);
        for (int i = 0; i < length; ++i) {
            const float a = std::sin(2 * M_PI * 997.0 * i / kRate);
            const float b = std::sin(2 * M_PI * 13100.0 * i / kRate + 0.3);
            const float c = std::sin(2 * M_PI * 5123.0 * i / kRate);
            p[i] = amplitude * (0.6f * a + 0.4f * b);
            p[kPlane + i] = amplitude * (0.6f * a - 0.3f * c);
        }
        return p;
    }
    /// A 4,096-sample stereo frame as the chain hands it over in channel
    /// mode (analysis-windowed), the ceilings at 0.9 with oversampled peaks:
    /// the left channel well under the ceiling, with `halfRate` added at half
    /// the rate, the right four times as loud and over it.
    std::vector<float> channelModeFrame(float halfRate) {
        t.useRealWindows(12, 4096, 2048, kRate);
        limiter.oversampledPeaks = true;
        limiter.ceilingPos = limiter.ceilingNeg = 0.9f;
        const float* a = t.frame.windowSetEntry(0);
        std::vector<float> p = programme(4096, 12000.0f);
        for (int i = 0; i < 4096; ++i) {
            p[i] = (p[i] + ((i & 1) ? -halfRate : halfRate)) * a[i];
            p[kPlane + i] *= 4.0f * a[i];
        }
        return p;
    }
    bool run(std::vector<float>& p, int channels, bool multiplex) {
        return limiter.process(t.buffers, t.frame, p.data(), &filter, channels, multiplex,
                               mpx.get(), &toggle, 100.0f);
    }
    /// Runs a 2,048-sample frame of 100 with twice the ceiling at `at` (in
    /// the frame's estimate of the output) and checks that the reduction
    /// recovers at `slope` in output terms; returns the samples checked.
    int recoveryFrom(int at, float slope) {
        const float* a = t.frame.windowSetEntry(0);
        const float* v = t.frame.windowSetEntry(1);
        std::vector<float> p(2 * kPlane, 0.0f);
        for (int i = 0; i < 2048; ++i) p[i] = 100.0f;
        p[at] = 2.0f * 32768.0f * a[at];
        run(p, 1, false);
        EXPECT_NEAR(p[at] / (a[at] * 32768.0f), 1.0f, 1e-3f);
        int checked = 0;
        // Each pass hands a gain on one sample late: the rise into sample i
        // is the slope of sample i - 1.
        for (int i = at + 2; i < 2048 && p[i] < 99.99f; ++i) {
            const float share = a[i - 1] * v[i - 1];
            if (share < 1.0f / 4096.0f) continue;
            const float rise = (p[i] - p[i - 1]) / 100.0f;
            if (std::fabs(rise * share - slope) > 2e-3f * slope) {
                ADD_FAILURE() << "sample " << i << " recovers by " << rise * share << ", not " << slope;
                return -1;
            }
            ++checked;
        }
        return checked;
    }
    /// The largest |composite| / 2 of `p` at 16x, built as the limiter builds it.
    float compositePeak(const std::vector<float>& p, int order) {
        const int n = 1 << order;
        std::vector<float> l = interpolated(p.data(), order, 2);
        std::vector<float> r = interpolated(p.data() + kPlane, order, 2);
        mpx->generate(3, l.data(), r.data(), n, 4, false);
        const std::vector<float> c = interpolated(l.data(), order + 2, 2);
        float m = 0.0f;
        for (float v : c) m = std::max(m, std::fabs(v) * 0.5f);
        return m;
    }

    testsupport::ThreadFrame t;
    OutputFilter filter;
    HardLimitSettings settings;
    HardLimit limiter;
    std::unique_ptr<Mpx> mpx;
    std::uint8_t toggle = 0;
};

// Channel mode: every windowed sample ends within its ceiling (positive and
// negative apart), and with oversampled peaks so does the 4x interpolation.
TEST_F(HardLimitTest, ChannelModeHoldsTheWindowedAndOversampledPeaks) {
    t.useRealWindows(11, 2048, 1024, kRate);
    const float* w = t.frame.windowSetEntry(1);
    for (const bool oversampled : {false, true}) {
        SCOPED_TRACE(oversampled);
        limiter.oversampledPeaks = oversampled;
        limiter.ceilingPos = 0.8f;
        limiter.ceilingNeg = 0.6f;
        std::vector<float> p = programme(2048, 60000.0f);
        const std::vector<float> in = p;
        // The peak gains run at every vector width: the plain path's floats.
        std::vector<float> plain = p;
        {
            const dsptest::VectorPathScope scope(false);
            run(plain, 2, false);
        }
        run(p, 2, false);
        EXPECT_EQ(p, plain);
        for (int c = 0; c < 2; ++c) {
            float* ch = p.data() + c * kPlane;
            for (int i = 0; i < 2048; ++i) {
                ASSERT_LE(w[i] * ch[i], 0.8f * 32768.0f * 1.0001f) << c << " " << i;
                ASSERT_GE(w[i] * ch[i], -0.6f * 32768.0f * 1.0001f) << c << " " << i;
                ASSERT_LE(std::fabs(ch[i]), std::fabs(in[c * kPlane + i]) * 1.000001f);
            }
            if (oversampled) {
                const std::vector<float> up = interpolated(ch, 11, 2);
                for (int i = 0; i < 4 * 2048; ++i) {
                    ASSERT_LE(w[i / 4] * up[i], 0.8f * 32768.0f * 1.01f) << i;
                    ASSERT_GE(w[i / 4] * up[i], -0.6f * 32768.0f * 1.01f) << i;
                }
            }
        }
        EXPECT_EQ(limiter.skippedCount(), 0u);
    }
}

// The output is the overlap-add of the limited frames (each frame the
// analysis-windowed programme, each added with the synthesis window): a
// steady programme half again above full scale, the same in every frame,
// comes out within the ceiling between the frames' centres too, in both
// modes. A limiter that held only each frame's own share of the output
// (the synthesis-windowed frame) would let the crossings of two frames
// through at 1.5 times the ceiling.
TEST_F(HardLimitTest, TheOverlapAddOfTheLimitedFramesStaysWithinTheCeiling) {
    constexpr int kLength = 2048, kHop = 1024, kFrames = 8;
    t.useRealWindows(11, kLength, kLength - kHop, kRate);
    const float* a = t.frame.windowSetEntry(0);
    const float* v = t.frame.windowSetEntry(1);
    const auto tone = [](int i) {
        return 1.5f * 32768.0f *
               static_cast<float>(0.7 * std::sin(2 * M_PI * 997.0 * i / kRate) +
                                  0.3 * std::sin(2 * M_PI * 15013.0 * i / kRate));
    };
    for (const bool multiplex : {false, true}) {
        SCOPED_TRACE(multiplex);
        std::vector<float> out(kHop * (kFrames + 1), 0.0f);
        for (int k = 0; k < kFrames; ++k) {
            std::vector<float> p(2 * kPlane, 0.0f);
            for (int i = 0; i < kLength; ++i)
                p[i] = p[kPlane + i] = a[i] * tone(k * kHop + i);
            run(p, 2, multiplex);
            for (int i = 0; i < kLength; ++i)
                out[k * kHop + i] += v[i] * p[i];
        }
        // Where two limited frames overlap: from the second frame's start
        // to the last frame's first half.
        float peak = 0.0f;
        for (int i = kHop; i < kFrames * kHop; ++i)
            peak = std::max(peak, std::fabs(out[i]));
        EXPECT_LE(peak, 32768.0f * 1.0005f);
        EXPECT_GT(peak, 32768.0f * 0.97f) << "the programme is limited, not lost";
    }
}

// Multiplex mode: the multiplex of the output, built at 16x, stays within r
// x the ceiling (to within the inter-sample steps of the gain).
TEST_F(HardLimitTest, MultiplexModeHoldsTheSixteenTimesComposite) {
    for (const int order : {10, 12}) {
        SCOPED_TRACE(order);
        plainFrame(order);
        const int n = 1 << order;
        const float r = std::pow(0.9993f, std::sqrt(std::max(13.0f - order, 1.0f)));
        std::vector<float> p = programme(n, 50000.0f);
        ASSERT_GT(compositePeak(p, order), 1.5f * 32768.0f);
        run(p, 2, true);
        EXPECT_LE(compositePeak(p, order), r * 32768.0f * 1.005f);
        EXPECT_GT(compositePeak(p, order), 0.9f * 32768.0f);
    }
}

// A block within the ceilings keeps gain 1 in channel mode and r in multiplex
// mode; a single peak of twice the ceiling gets gain 0.5 and the gain recovers
// by the slope per sample on both sides; ceilings below 0.5 act as 0.5.
TEST_F(HardLimitTest, GainsOfQuietBlocksAndOfASinglePeak) {
    struct Case {
        int order;
        bool multiplex;
        float gain;
    };
    for (const Case c : {Case{12, false, 1.0f}, Case{12, true, 0.9993f}, Case{11, true, 0.99901f},
                         Case{10, true, 0.99879f}}) {
        SCOPED_TRACE(testing::Message() << c.order << " " << c.multiplex);
        plainFrame(c.order);
        const int n = 1 << c.order;
        std::vector<float> p = programme(n, 8000.0f);
        const std::vector<float> in = p;
        run(p, 2, c.multiplex);
        for (int i = 0; i < n; i += 7) {
            ASSERT_NEAR(p[i], in[i] * c.gain, 1e-5f * 8000.0f) << i;
            ASSERT_NEAR(p[kPlane + i], in[kPlane + i] * c.gain, 1e-5f * 8000.0f) << i;
        }
    }

    plainFrame(10);
    const float slope = 17.64f / kRate;
    for (const float ceiling : {0.5f, 0.2f}) {
        // The spread passes over the gains that stay where they are in
        // groups on the vector paths, one by one on the plain one: the same
        // floats.
        std::vector<float> p(2 * kPlane, 0.0f);
        for (int i = 0; i < 1024; ++i) p[i] = 1000.0f;
        p[500] = 2.0f * 0.5f * 32768.0f;
        p[1021] = 0.9f * 32768.0f;
        limiter.ceilingPos = ceiling;
        std::vector<float> plain = p;
        {
            const dsptest::VectorPathScope scope(false);
            run(plain, 1, false);
        }
        run(p, 1, false);
        EXPECT_EQ(p, plain);
        EXPECT_FLOAT_EQ(p[500], 0.5f * 32768.0f);
        // Each pass takes the smaller of two neighbours' gains, so the
        // neighbours of the peak hold 0.5 and the rise starts from there.
        for (const int k : {1, 10, 100}) {
            EXPECT_NEAR(p[500 - k] / 1000.0f, 0.5f + (k - 1) * slope, 1e-5f) << k;
            EXPECT_NEAR(p[500 + k] / 1000.0f, 0.5f + (k - 1) * slope, 1e-5f) << k;
        }
    }
}

// One channel in multiplex mode stands for equal channels; channel mode
// clears the multiplex's quadrature mark, and the flag comes back.
TEST_F(HardLimitTest, MonoMultiplexAndTheQuadratureMark) {
    plainFrame(11);
    std::vector<float> mono = programme(2048, 70000.0f);
    std::copy(mono.begin(), mono.begin() + kPlane, mono.begin() + kPlane);
    std::vector<float> stereo = mono;
    run(mono, 1, true);
    run(stereo, 2, true);
    for (int i = 0; i < 2048; ++i) ASSERT_FLOAT_EQ(mono[i], stereo[i]) << i;

    mpx->quadraturePresent.store(true);
    limiter.quadratureFlag = true;
    EXPECT_TRUE(run(stereo, 2, false));
    EXPECT_FALSE(mpx->quadraturePresent.load());
}

// The quadrature part of the multiplex takes the block's gain once, not once
// per channel.
TEST_F(HardLimitTest, TheQuadraturePartTakesTheGainOnce) {
    plainFrame(10);
    mpx->clipperQuadrature = true;
    limiter.quadratureFlag = true;
    std::vector<float> p = programme(1024, 8000.0f); // quiet: the gain is r everywhere
    for (int i = 0; i < 4096; ++i) mpx->quadrature[i] = 100.0f;
    mpx->quadraturePresent.store(true);
    run(p, 2, true);
    ASSERT_TRUE(mpx->quadraturePresent.load());
    for (int i = 0; i < 4096; i += 5) ASSERT_NEAR(mpx->quadrature[i], 100.0f * 0.99879f, 1e-3f) << i;
}

} // namespace

// A reduction recovers by the slope factor per sample in what the frame adds
// to the output (its share a x v of the overlap-add), so where a frame's
// sample weighs less the gain comes back faster, up to the frame's edges;
// the shares below the floor recover by at most a whole gain per sample.
TEST_F(HardLimitTest, AReductionRecoversAtTheSlopeInOutputTermsUpToTheFrameEdges) {
    const float slope = 17.64f / kRate;
    for (const int overlap : {1024, 1536}) {
        SCOPED_TRACE(overlap);
        t.useRealWindows(11, 2048, overlap, kRate);
        const float* a = t.frame.windowSetEntry(0);
        const float* v = t.frame.windowSetEntry(1);
        // Near the edge: the first sample whose share is four times the floor.
        int edge = 0;
        while (a[edge] * v[edge] < 4.0f / 4096.0f) ++edge;
        for (const int at : {edge, 300, 1024}) {
            SCOPED_TRACE(at);
            EXPECT_GT(recoveryFrom(at, slope), 0);
        }
    }
}

// Channel mode hands the spectrum its interpolation took on to a filter of
// the same samples, and takes the one a filter left of its output, only
// where that spectrum is still the samples': a channel the limit reduced has
// to be transformed again. Either way the filter and the limit come out as
// they do transforming the samples themselves.
TEST_F(HardLimitTest, AChannelsSpectrumPassesOnOnlyWhileItsSamplesStayAsTheyWere) {
    std::vector<float> p = channelModeFrame(0.0f);
    std::vector<float> ref = p;
    OutputFilter plain(-14, 0, 2, false);
    HardLimit plainLimiter(&settings);
    plainLimiter.oversampledPeaks = true;
    plainLimiter.ceilingPos = plainLimiter.ceilingNeg = 0.9f;
    std::uint8_t plainToggle = 0;
    for (OutputFilter* f : {&filter, &plain}) {
        f->sampleRate = kRate;
        f->setFftOrder(12);
        f->settings->cutoffHz = 15000.0f;
    }
    auto expectClose = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR(a[c * kPlane + i], b[c * kPlane + i], 0.05f) << c << " " << i;
    };

    run(p, 2, false);
    plainLimiter.process(t.buffers, t.frame, ref.data(), &plain, 2, false, mpx.get(),
                         &plainToggle, 100.0f);
    ASSERT_TRUE(limiter.keptSpectrum(0));
    ASSERT_FALSE(limiter.keptSpectrum(1));
    expectClose(p, ref);

    const bool kept[2] = {limiter.keptSpectrum(0), limiter.keptSpectrum(1)};
    filter.processChannels(t.buffers, p.data(), 2, &toggle, kept, true);
    plain.processChannels(t.buffers, ref.data(), 2, &plainToggle);
    expectClose(p, ref);

    const bool inSlots[2] = {true, true};
    const std::uint64_t before = limiter.transforms[14];
    limiter.process(t.buffers, t.frame, p.data(), &filter, 2, false, mpx.get(), &toggle, 50.0f,
                    inSlots);
    plainLimiter.process(t.buffers, t.frame, ref.data(), &plain, 2, false, mpx.get(),
                         &plainToggle, 50.0f);
    expectClose(p, ref);
    // The filter changed the left channel's spectrum: it is measured again.
    EXPECT_EQ(limiter.transforms[14], before + 2);
}

// A filter that leaves every bin the interpolation keeps as it was (a cut-off
// above half the rate clears only the top bin) hands back the spectrum the
// first run measured: a channel that run left unreduced is left so without
// a second measurement, a reduced one is measured again.
TEST_F(HardLimitTest, ASpectrumTheFilterLeftAsItWasIsNotMeasuredTwice) {
    // The left channel has something at half the rate for the filter to take.
    std::vector<float> p = channelModeFrame(300.0f);
    filter.sampleRate = kRate;
    filter.setFftOrder(12);
    filter.settings->cutoffHz = 100500.0f;
    run(p, 2, false);
    const bool kept[2] = {limiter.keptSpectrum(0), limiter.keptSpectrum(1)};
    // The filter takes the left channel's top bin out without transforming
    // it, the right channel's by its transforms: as a filter without
    // spectra in hand does.
    OutputFilter plain(-14, 0, 2, false);
    plain.sampleRate = kRate;
    plain.setFftOrder(12);
    plain.settings->cutoffHz = 100500.0f;
    std::vector<float> ref = p;
    plain.processChannels(t.buffers, ref.data(), 2, nullptr);
    filter.processChannels(t.buffers, p.data(), 2, &toggle, kept, true);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_NEAR(p[i], ref[i], 0.01f) << i;
        ASSERT_NEAR(p[kPlane + i], ref[kPlane + i], 0.01f) << i;
    }
    const std::vector<float> filtered = p;
    const std::uint64_t before = limiter.transforms[14];
    const bool inSlots[2] = {true, true};
    limiter.process(t.buffers, t.frame, p.data(), &filter, 2, false, mpx.get(), &toggle, 50.0f,
                    inSlots);
    EXPECT_EQ(limiter.transforms[14], before + 1);
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 4096, filtered.begin()));
    float peak = 0.0f;
    for (int i = 0; i < 4096; ++i) {
        peak = std::max(peak, std::fabs(t.frame.windowSetEntry(1)[i] * p[kPlane + i]));
    }
    EXPECT_LE(peak, 0.9f * 32768.0f * 1.0001f);
    // Changed ceilings are another measurement.
    filter.processChannels(t.buffers, p.data(), 2, &toggle, kept, true);
    limiter.ceilingPos = limiter.ceilingNeg = 0.95f;
    limiter.process(t.buffers, t.frame, p.data(), &filter, 2, false, mpx.get(), &toggle, 50.0f,
                    inSlots);
    EXPECT_EQ(limiter.transforms[14], before + 3);
}

// The recovery slopes are kept between runs of the same window: a second
// run on that window at another rate (another slope factor) recovers at its
// own factor, and a third back at the first rate at the first one again.
TEST_F(HardLimitTest, ARunAtAnotherRateOnTheSameWindowRecoversAtItsOwnSlope) {
    for (const float rate : {48000.0f, 32000.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        t.useRealWindows(11, 2048, 1024, rate);
        EXPECT_GT(recoveryFrom(600, 17.64f / rate), 10);
    }
}

// The filter takes the top bin out of a spectrum in hand without its
// transforms only where its rule clears that bin alone: at the bound (the
// transition from half the rate) and beside it (from one and two bins below,
// where the rule lowers the bin below too) it gives what its transforms
// give. The spectrum it leaves as the limiter measured it is handed back
// once, and only for the transform length it was made at.
TEST_F(HardLimitTest, TheFiltersTopBinShortcutHoldsOnlyWhereTheRuleClearsTheTopBinAlone) {
    const struct {
        const char* what;
        float cutoffHz;
        float transitionHz; ///< negative: the automatic transition
    } cases[] = {
        {"a cut-off far above half the rate", 100500.0f, -1.0f},
        {"a transition from exactly half the rate", 24000.0f, 24000.0f},
        {"a transition from the bin below half the rate", 24000.0f, 23990.0f},
        {"a transition from two bins below half the rate", 24000.0f, 23980.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> p = channelModeFrame(300.0f);
        OutputFilter with(-14, 0, 2, false), plain(-14, 0, 2, false);
        for (OutputFilter* f : {&with, &plain}) {
            f->sampleRate = kRate;
            f->setFftOrder(12);
            f->settings->cutoffHz = c.cutoffHz;
            f->settings->transitionHz = c.transitionHz;
        }
        limiter.process(t.buffers, t.frame, p.data(), &with, 2, false, mpx.get(), &toggle, 100.0f);
        const bool kept[2] = {limiter.keptSpectrum(0), limiter.keptSpectrum(1)};
        ASSERT_TRUE(kept[0]) << "the left channel is under its ceiling";
        std::vector<float> ref = p;
        plain.processChannels(t.buffers, ref.data(), 2, nullptr);
        std::uint8_t order = 0;
        with.processChannels(t.buffers, p.data(), 2, &order, kept, true);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_NEAR(p[i], ref[i], 0.01f) << i;
            ASSERT_NEAR(p[kPlane + i], ref[kPlane + i], 0.01f) << i;
        }
        EXPECT_FALSE(with.takeRepeatedSpectrum(11, 0)) << "made at another length";
        EXPECT_TRUE(with.takeRepeatedSpectrum(12, 0)) << "the bins below the top two are as measured";
        EXPECT_FALSE(with.takeRepeatedSpectrum(12, 0)) << "handed back a second time";
    }
}
