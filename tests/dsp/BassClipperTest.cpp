// Bass clipper: the shapes below the level, the final limit through the
// clipper family, a loud tone under music, the gain meter and missing buffers.
#include "dsp/BassClipper.h"

#include "ClipTestSignals.h"
#include "DspTestSupport.h"
#include "dsp/Clip.h"
#include "dsp/ClipSettings.h"
#include "dsp/HelperJobs.h"
#include "dsp/VectorPaths.h"
#include "FrameTestSupport.h"
#include "support/ObservedClip.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr int kStride = 4224;
constexpr float kRate = 48000.0f;

/// A clipper of the clipper family that counts the clipping calls it gets.
struct CountingClip : testsupport::ObservedClip {
    template <class... Args>
    explicit CountingClip(Args&&... args) : ObservedClip(std::forward<Args>(args)...) {
        around = [this](const std::function<void()>& call) {
            ++signals;
            call();
        };
    }
    int signals = 0;
};

class BassClipperTest : public ::testing::Test {
protected:
    BassClipperTest() : clipper(std::make_unique<BassClipper>(&settings)) {
        t.useRealWindows(12, kN, 1024, kRate);
        clipSettings.setDefaults();
        clip = std::make_unique<CountingClip>(&clipSettings, -1, false, true);
    }
    /// Two planes of `left` (right at half level), weighted by the frame's
    /// window as the chain's frames arrive.
    std::vector<float> planes(const std::vector<float>& left) const {
        std::vector<float> x(2 * kStride, 0.0f);
        const float* w = t.windows->outputWindow();
        for (int i = 0; i < kN; ++i) {
            x[i] = left[i] * w[i];
            x[kStride + i] = 0.5f * left[i] * w[i];
        }
        return x;
    }
    static std::vector<float> tone(double hz, float amplitude) {
        std::vector<float> v(kN);
        for (int i = 0; i < kN; ++i)
            v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / kRate));
        return v;
    }
    std::vector<float> run(std::vector<float> x, int channels = 2) {
        reset_ss(t.pool);
        clipper->process(t.buffers, jobs, t.frame, work.data(), x.data(), channels, &toggle,
                         clip.get());
        return x;
    }
    float level() const { return settings.threshold * 32768.0f; }
    /// Both channels' band and clipped levels and gain readings.
    std::vector<float> meters() const {
        std::vector<float> m;
        for (int c = 0; c < 2; ++c)
            m.insert(m.end(), {clipper->bandLevel[c], clipper->clippedLevel[c],
                               clipper->display.gain[c].get()});
        return m;
    }
    /// A loud band under a weaker partial: the output ripples about the
    /// level while the band stays above it, which leaves valleys to fill.
    static std::vector<float> twoPartials(float level) {
        std::vector<float> two = tone(45.0, 4.0f * level);
        const std::vector<float> upper = tone(95.0, 1.5f * level);
        for (int i = 0; i < kN; ++i)
            two[i] += upper[i];
        return two;
    }

    frametest::ThreadFrame t;
    BassClipperSettings settings;
    std::unique_ptr<BassClipper> clipper;
    ClipSettings clipSettings;
    std::unique_ptr<CountingClip> clip;
    chain::HelperJobs jobs;
    std::vector<float> work = std::vector<float>(2 * kStride, 0.0f);
    std::uint8_t toggle = 0;
};

TEST_F(BassClipperTest, OnlyTheHardShapeLeavesABandBelowTheLevelUntouched) {
    // Frame windows of 1 everywhere: the level is the threshold at every
    // sample (the real windows lower it towards the frame's ends). Without
    // softening, which would give back most of a small change.
    t.useRecombiningWindows(12, kN, 1024, kRate);
    std::fill(t.windows->table(5), t.windows->table(5) + kN, 1.0f);
    settings.overshootSoftness = 0.0f;
    struct Case {
        int shape;
        bool untouched;
    };
    const std::vector<float> in = planes(tone(60.0, 0.4f * level()));
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.shape);
        settings.shape = c.shape;
        const std::vector<float> out = run(in);
        float worst = 0.0f;
        for (int i = 0; i < kN; ++i)
            worst = std::max(worst, std::fabs(out[i] - in[i]));
        if (c.untouched) {
            EXPECT_LT(worst, 0.05f);
            EXPECT_NEAR(clipper->display.gain[0].get(), 1.0f, 1e-5f);
        } else {
            EXPECT_GT(worst, 1.0f); // bent slightly
            EXPECT_LT(worst, 0.05f * level());
        }
    }
}

TEST_F(BassClipperTest, TheClipperFamilyRunsOnlyWithTheCleanup) {
    const std::vector<float> in = planes(tone(60.0, 3.0f * level()));
    run(in);
    EXPECT_EQ(clip->signals, 0);
    settings.cleanupAmount = 1.0f;
    run(in);
    EXPECT_EQ(clip->signals, 1);
    for (int i = 0; i < ScratchPool::kBufferCount; ++i)
        ASSERT_EQ(t.pool->ss_inuse[i], 0) << i;
}

TEST_F(BassClipperTest, ALoudToneUnderMusicIsHeldNearTheThresholdAndTheRestPasses) {
    // Music with a 60 Hz tone three times the clip level; no softening of
    // the overshoot, the clean-up and the final limit on. The bass band comes
    // out near the threshold (a clipped sine's fundamental is 4/pi of it),
    // the tones above the bass band keep their level.
    settings.shape = 0;
    settings.overshootSoftness = 0.0f;
    settings.cleanupAmount = 1.0f;
    std::vector<float> music = cliptest::musicWithTones(kN, kRate, 2000.0f, 3);
    const std::vector<float> bass = tone(60.0, 3.0f * level());
    const std::vector<float> mid = tone(1500.0, 3000.0f);
    for (int i = 0; i < kN; ++i)
        music[i] += bass[i] + mid[i];
    const std::vector<float> in = planes(music);
    const std::vector<float> out = run(in);
    // Un-window the middle of the frame and measure there.
    std::vector<float> plain(kN / 2);
    const float* w = t.windows->outputWindow();
    for (int i = 0; i < kN / 2; ++i)
        plain[i] = out[kN / 4 + i] / w[kN / 4 + i];
    const double bassOut = testsupport::toneAmplitude(plain.data(), kN / 2, 60.0, kRate);
    EXPECT_LT(bassOut, 1.3 * level());
    EXPECT_GT(bassOut, 0.8 * level());
    const double midOut = testsupport::toneAmplitude(plain.data(), kN / 2, 1500.0, kRate);
    EXPECT_NEAR(midOut, 3000.0, 0.12 * 3000.0);
    EXPECT_LT(clipper->display.gain[0].get(), 0.7f);
    EXPECT_GT(clipper->bandLevel[0], clipper->clippedLevel[0]);
}

TEST_F(BassClipperTest, ASilentChannelShowsNoReductionAndTheOrderAlternates) {
    std::vector<float> in = planes(tone(60.0, 3.0f * level()));
    std::fill(in.begin() + kStride, in.end(), 0.0f);
    run(in);
    EXPECT_LT(clipper->display.gain[0].get(), 0.9f);
    EXPECT_EQ(clipper->display.gain[1].get(), 1.0f);
    EXPECT_EQ(toggle, 1);
    run(in);
    EXPECT_EQ(toggle, 0);
}

// The channels are processed apart: a one-channel frame comes out as the
// first channel of a two-channel one, with the same meters, and the plane
// after it is left alone.
TEST_F(BassClipperTest, AOneChannelFrameComesOutAsTheFirstChannelOfTwo) {
    std::vector<float> in = planes(tone(60.0, 3.0f * level()));
    const std::vector<float> upper = tone(95.0, 1.5f * level());
    for (int i = 0; i < kN; ++i)
        in[kStride + i] += upper[i];
    const std::vector<float> both = run(in);
    const float meters[3] = {clipper->bandLevel[0], clipper->clippedLevel[0],
                             clipper->display.gain[0].get()};
    clipper = std::make_unique<BassClipper>(&settings);
    const std::vector<float> one = run(in, 1);
    EXPECT_TRUE(std::equal(both.begin(), both.begin() + kN, one.begin()));
    EXPECT_TRUE(std::equal(in.begin() + kStride, in.end(), one.begin() + kStride));
    EXPECT_NE(one, in);
    EXPECT_EQ(meters[0], clipper->bandLevel[0]);
    EXPECT_EQ(meters[1], clipper->clippedLevel[0]);
    EXPECT_EQ(meters[2], clipper->display.gain[0].get());
    EXPECT_EQ(0.0f, clipper->bandLevel[1]);
}

TEST_F(BassClipperTest, WithoutItsBuffersTheFramePassesAndIsCounted) {
    const std::vector<float> in = planes(tone(60.0, 3.0f * level()));
    std::vector<float> x = in;
    reset_ss(t.pool);
    claim_ss(t.pool);
    while (claim_ss(t.pool)) {
    }
    release_ss(t.pool, t.pool->buffer(0)); // one free: not enough
    settings.cleanupAmount = 1.0f;
    clipper->process(t.buffers, jobs, t.frame, work.data(), x.data(), 2, &toggle, clip.get());
    EXPECT_EQ(x, in);
    EXPECT_EQ(clipper->passThroughCount.load(), 1u);
    EXPECT_EQ(clip->signals, 0);
}

// The shapes, the softening and the harmonic clean-up give the plain forms'
// output and meters bit for bit in their vector form, on a full frame and
// one that is no multiple of four long; a loud and a quiet band reach both
// ends of each shape and of the softening table, a softness of 1 takes the
// exact softening, two loud partials leave valleys to fill, and the clean-up
// runs with its smoothed gains (without the clipper family's final limit,
// whose forms are that clipper's own). Both channels' meters are compared
// (their sums of squares run side by side, the softening in their pass), and
// a lone channel, whose band and shape serve as both, is softened once.
TEST_F(BassClipperTest, TheShapesAndTheSofteningGiveThePlainResultsInTheirVectorForm) {
    struct Case {
        int shape;
        float softness, deform, cleanup = 0.0f;
        int channels = 2;
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    const Case cases[] = {{0, 2.0f, 1.13f}, {1, 2.0f, 1.13f},       {1, 1.0f, 1.13f},
                          {2, 0.5f, 1.13f}, {3, 2.0f, 0.6f},        {3, 0.0f, 0.05f},
                          {0, 0.0f, 1.13f}, {1, 2.0f, 1.13f, 1.0f}, {1, 2.0f, 1.13f, 0.0f, 1}};
    for (const int length : {kN, 4094}) {
        t.useRealWindows(12, length, 1023, kRate);
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "length " << length << " shape " << c.shape << " softness "
                         << c.softness << " clean-up " << c.cleanup << " channels " << c.channels);
            settings.cleanupAmount = c.cleanup;
            settings.shape = c.shape;
            settings.overshootSoftness = c.softness;
            settings.deformFactor = c.deform;
            std::vector<float> out[2], meter[2];
            for (int path = 0; path < 2; ++path) {
                applyVectorSetting(path == 1);
                clipper = std::make_unique<BassClipper>(&settings);
                if (c.cleanup > 0.0f)
                    clip.reset();
                for (const float amplitude : {3.0f, 0.3f})
                    out[path] = run(planes(tone(55.0, amplitude * level())), c.channels);
                std::vector<float> two = twoPartials(level());
                out[path] = run(planes(two), c.channels);
                for (float& v : two)
                    v = -v;
                const std::vector<float> negated = run(planes(two), c.channels);
                out[path].insert(out[path].end(), negated.begin(), negated.end());
                meter[path] = meters();
            }
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(meter[0], meter[1]);
        }
    }
    applyVectorSetting(vectors);
}

// The AVX2 forms (eight samples a register: the shapes, the softening with
// its table read from registers, or computed as the squares a softness of 2
// makes it, the sums of squares beside it, the bins' gains and the valleys'
// scan) leave the output and the meters as the plain form does, on a full
// frame and one whose length leaves a tail of five; a loud and a quiet band
// reach both ends of each shape and of the softening table, two partials
// leave valleys to fill, the sine shape takes its sines eight at a time,
// and a lone channel is softened once.
TEST_F(BassClipperTest, TheAvx2FormsGiveThePlainResults) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "the processor has no AVX2";
    struct Case {
        int shape;
        float softness, deform;
        int channels = 2;
    };
    const Case cases[] = {{0, 2.0f, 1.13f}, {1, 2.0f, 1.13f}, {1, 1.0f, 1.13f},   {2, 0.5f, 1.13f},
                          {3, 2.0f, 0.6f},  {1, 0.0f, 1.13f}, {1, 2.0f, 1.13f, 1}};
    const dsptest::VectorPathScope vectors(true); // a test process has not probed the processor
    for (const int length : {kN, 4093}) {
        t.useRealWindows(12, length, 1023, kRate);
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "length " << length << " shape " << c.shape << " softness "
                         << c.softness << " channels " << c.channels);
            settings.shape = c.shape;
            settings.overshootSoftness = c.softness;
            settings.deformFactor = c.deform;
            std::vector<float> out[2], meter[2];
            for (int form = 0; form < 2; ++form) {
                const dsptest::VectorPathScope path(form == 1);
                const dsptest::Avx2PathScope avx2(form == 1);
                clipper = std::make_unique<BassClipper>(&settings);
                for (const std::vector<float>& band :
                     {tone(55.0, 3.0f * level()), tone(55.0, 0.3f * level()),
                      twoPartials(level())}) {
                    const std::vector<float> o = run(planes(band), c.channels);
                    out[form].insert(out[form].end(), o.begin(), o.end());
                }
                meter[form] = meters();
            }
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(meter[0], meter[1]);
        }
    }
}

// The valley fill hands on the band's low-pass as it was filtered when it
// raises no valley (a band below the post clip's level): the output is the
// one without the fill, bit for bit, with and without the clean-up behind
// it; two loud partials leave valleys between their clipped peaks, and come
// out otherwise.
TEST_F(BassClipperTest, AValleyFillThatRaisesNothingGivesTheOutputWithoutTheFill) {
    struct Case {
        const char* band;
        std::vector<float> left;
        float cleanup;
        bool same;
    };
    const Case cases[] = {{"quiet tone", tone(60.0, 0.4f * level()), 0.0f, true},
                          {"quiet tone, clean-up", tone(60.0, 0.4f * level()), 0.5f, true},
                          {"two loud partials", twoPartials(level()), 0.0f, false},
                          {"two loud partials, clean-up", twoPartials(level()), 0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        settings.cleanupAmount = c.cleanup;
        settings.postClipper = 1;
        std::vector<float> out[2];
        for (int valleys = 0; valleys < 2; ++valleys) {
            settings.reduceValleys = static_cast<std::uint8_t>(valleys);
            clipper = std::make_unique<BassClipper>(&settings);
            toggle = 0;
            out[valleys] = run(planes(c.left));
        }
        if (c.same)
            EXPECT_EQ(out[0], out[1]);
        else
            EXPECT_NE(out[0], out[1]);
    }
}

// A frame shorter than its transform: the clipped band's samples past the
// frame's length are read by the transforms behind the shape, so the output
// must not depend on what the scratch buffers held there before the block
// (the window is zero past the frame, so the band clips to zero there).
TEST_F(BassClipperTest, AShortFrameDoesNotReadWhatTheScratchHeldBefore) {
    struct Case {
        std::uint8_t reduceValleys, postClipper, after;
        float cleanup;
    };
    const Case cases[] = {{1, 0, 0, 0.0f}, {0, 0, 0, 0.0f}, {1, 1, 0, 0.5f}, {0, 1, 1, 0.5f},
                          {1, 1, 1, 0.5f}};
    t.useRealWindows(12, 4093, 1023, kRate);
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << "valleys " << int(c.reduceValleys) << " post "
                                        << int(c.postClipper) << " after " << int(c.after));
        settings.reduceValleys = c.reduceValleys;
        settings.postClipper = c.postClipper;
        settings.postClipAfterHarmonics = c.after;
        settings.cleanupAmount = c.cleanup;
        std::vector<float> out[2];
        for (int fill = 0; fill < 2; ++fill) {
            for (auto& buffer : t.pool->ss)
                std::fill(std::begin(buffer), std::end(buffer), fill == 0 ? 0.0f : 20000.0f);
            clipper = std::make_unique<BassClipper>(&settings);
            toggle = 0;
            out[fill] = run(planes(tone(55.0, 3.0f * level())));
        }
        EXPECT_EQ(out[0], out[1]);
    }
}

// A band that is not a number once (an undefined input sample) is softened
// without reading outside the softening table, on either path, and the next
// frame comes out as a fresh block gives it.
TEST_F(BassClipperTest, AnUndefinedSampleDoesNotStopTheNextFrame) {
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    const std::vector<float> next = planes(tone(60.0, 3.0f * level()));
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path == 1 ? "vector" : "plain");
        applyVectorSetting(path == 1);
        std::vector<float> bad = next;
        bad[1000] = std::nanf("");
        clipper = std::make_unique<BassClipper>(&settings);
        run(bad);
        const std::vector<float> after = run(next);
        clipper = std::make_unique<BassClipper>(&settings);
        EXPECT_EQ(after, run(next));
    }
    applyVectorSetting(vectors);
}

} // namespace
