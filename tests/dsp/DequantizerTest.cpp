/*
 * Runs a dequantizer over synthetic tones that have been rounded to a coarse grid, and checks how
 * closely the rounding is undone, which passes run and how many, and that results stay
 * reproducible. A test fills the planes with windowed, quantised samples, resets the scratch pool
 * and calls the wrapper, which overwrites the planes in place, so inputs needed later are copied
 * or measured beforehand. A dequantizer carries state from block to block, so tests that compare
 * sequences start each one with a fresh object. Options are reached through a pointer to the
 * settings record, so changing that record between calls changes the next block.
 */
#include "dsp/DeclipperWrapper.h"

#include "DspTestSupport.h"
#include "dsp/HelperJobs.h"
#include "dsp/OverlapWindows.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kN = 4096;
constexpr int kPlane = Audio::kPlaneFloats;

// A 441 Hz sine of amplitude 12,000, about 108.8 samples per period, so successive periods meet
// the quantising grid at different points.
float truth(int k) { return 12000.0f * std::sin(6.2831853f * 441.0f * k / kRate + 0.3f); }

/// Rounds to the grid of a `bits`-bit signal in sample units of ±32,768.
float quantise(float v, float bits) {
    // 8 bits give a step of 65536 / 256 = 256, 11 bits a step of 32 and 16 bits a step of 1. At 8
    // bits the value 300 becomes round(1.17) * 256 = 256, and no value moves by more than half a
    // step.
    const float step = 65536.0f / std::exp2(bits);
    return std::round(v / step) * step;
}

class DequantizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, 1024, kRate);
        // The second channel starts at kPlane, not at kN. The 64 extra floats past both planes
        // take part in the whole-vector comparisons, so a stray write there would show as a
        // difference.
        planes.assign(2 * kPlane + 64, 0.0f);
    }

    const float* window() const { return tf.windows->outputWindow(); }

    // The samples are rounded before the window is applied, so at position k the grid shrinks with
    // the window: a step of 256 becomes 128 where the window is 0.5. The window is looked up at
    // each call, so a test that installs another one must do so before loading.
    void loadQuantisedSine(float bits) {
        settings.bits = bits;
        for (int k = 0; k < kN; ++k)
            planes[k] = quantise(truth(k), bits) * window()[k];
    }

    // The pool is reset first because a block that finds no free scratch buffer comes back
    // unprocessed.
    void run(int channels) {
        reset_ss(tf.pool);
        wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), object, channels);
    }

    /// Error energy against the unquantised sine away from the window flanks.
    double staircaseError() const {
        double e = 0.0;
        // Dividing by the window undoes it, which would blow up rounding noise where the window
        // nears zero. The 1024 samples at each end are therefore skipped, leaving 1024 to 3071.
        for (int k = 1024; k < kN - 1024; ++k) {
            const double d = planes[k] / window()[k] - truth(k);
            e += d * d;
        }
        return e;
    }

    testsupport::ThreadFrame tf;
    // Declared before the object that is given its address, so that it is constructed first and
    // destroyed last.
    DequantizerSettings settings;
    Declip<2> object{&settings};
    DeclipperWrapper<2> wrapper;
    chain::HelperJobs jobs;
    std::vector<float> planes;
};

TEST_F(DequantizerTest, AQuantisedSineLosesMostOfItsStaircaseError) {
    for (float bits : {8.0f, 16.0f}) {
        SCOPED_TRACE(bits);
        loadQuantisedSine(bits);
        const double before = staircaseError();
        run(1);
        const double after = staircaseError();
        std::printf("%g bits: staircase error energy %.4g quantised, %.4g dequantised\n", bits,
                    before, after);
        // At least 70 percent of the error energy must go. The limit is relative because the error
        // scales with the step squared, making the 8-bit figure roughly 65,536 times the 16-bit
        // one.
        EXPECT_LT(after, 0.3 * before);
    }
}

// Built on demand, a dequantizer has no engines and returns its blocks as
// they came until it is given a record that switches it on; from then on it
// gives the results of one built whole, block for block.
TEST_F(DequantizerTest, EnginesBuiltOnDemandGiveTheResultsOfADequantizerBuiltWhole) {
    Declip<2> onDemand{&settings, true};
    DeclipperWrapper<2> onDemandWrapper;
    DequantizerSettings wanted;
    onDemand.provideEngines(wanted);
    EXPECT_EQ(onDemand.engine[0], nullptr) << "built for a record that keeps it off";
    loadQuantisedSine(8.0f);
    const std::vector<float> in = planes;
    {
        // A separate object and wrapper take this block, so that the pair compared below still has
        // no history when its first block arrives.
        Declip<2> idle{&settings, true};
        DeclipperWrapper<2> idleWrapper;
        reset_ss(tf.pool);
        idleWrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), idle, 1);
        EXPECT_EQ(planes, in);
    }
    wanted.enabled = 1;
    onDemand.provideEngines(wanted);
    ASSERT_TRUE(onDemand.engine[0] && onDemand.engine[1]);
    // The same input is given four times. Both dequantizers must have seen equally many blocks at
    // each comparison, since a difference in carried state could otherwise pass for a difference
    // in construction.
    for (int b = 0; b < 4; ++b) {
        planes = in;
        run(1);
        std::vector<float> whole = planes;
        planes = in;
        reset_ss(tf.pool);
        onDemandWrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), onDemand, 1);
        // Comparing bytes is stricter than comparing floats: even 0.0 against -0.0 would fail.
        ASSERT_EQ(std::memcmp(planes.data(), whole.data(), planes.size() * sizeof(float)), 0)
            << "block " << b;
        // Without this check, two dequantizers that both returned their input untouched would
        // count as agreeing.
        ASSERT_NE(planes, in) << "nothing was dequantized";
    }
}

TEST_F(DequantizerTest, SixteenBitsUnderAFullWindowStayInsideTheirCells) {
    // No overlap: the window is 1 everywhere, so every cell is ±0.5.
    tf.useRealWindows(12, kN, 0, kRate);
    // This choice leaves the 256, 512 and 1024 frame passes off, as the test of block sizes below
    // shows.
    settings.blockSizes = 0;
    loadQuantisedSine(16.0f);
    const std::vector<float> before(planes);
    run(1);
    float worst = 0.0f;
    bool changed = false;
    for (int k = 0; k < kN; ++k) {
        worst = std::max(worst, std::fabs(planes[k] - before[k]));
        changed = changed || planes[k] != before[k];
    }
    EXPECT_TRUE(changed);
    // At 16 bits the step is 1, so a sample may move half a step either way. Floats between 8192
    // and 16384 lie about 0.001 apart, and the extra 0.002 allows for two such spacings.
    EXPECT_LE(worst, 0.5f + 0.002f); // float spacing at 12,000
}

TEST_F(DequantizerTest, BlockSizesChooseTheFramePasses) {
    struct Case {
        int blockSizes;
        bool frames256, frames512, frames1024;
    };
    const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {2, true, true, true}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.blockSizes);
        // A new object for each case keeps cache lengths left by an earlier case from being
        // mistaken for passes that ran in this one. A cache length of kN is taken as the sign that
        // a pass ran.
        Declip<2> fresh(&settings);
        settings.blockSizes = tc.blockSizes;
        loadQuantisedSine(8.0f);
        reset_ss(tf.pool);
        wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), fresh, 1);
        const Declip1Ch<2>& e = *fresh.engine[0];
        EXPECT_EQ(e.cacheLength[0] == kN, tc.frames256);
        EXPECT_EQ(e.cacheLength[1] == kN, tc.frames512);
        EXPECT_EQ(e.cacheLength[2] == kN, tc.frames1024);
    }
}

// The expected count is the number of powers of stepReduction needed to come down to 1 - quality,
// less one, with a ceiling of 40. For 0.50 and 0.60, 0.6 is above 0.5 and 0.36 is below it, so one
// further pass. For 0.999 and 0.99 some 688 powers would be needed, so the ceiling applies.
TEST_F(DequantizerTest, PassesPerFrameFollowQualityAndStepReduction) {
    struct Case {
        float quality, stepReduction;
        int steps;
    };
    // Defaults: 0.71^5 is the first power at or below 0.2, so four more passes;
    // 0.25 against 1 - 0.75 is the boundary (both exact in binary).
    const Case cases[] = {{0.80f, 0.71f, 4}, {0.75f, 0.25f, 0}, {0.80f, 0.10f, 0},
                          {0.50f, 0.60f, 1}, {0.999f, 0.99f, 40}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.stepReduction);
        settings.quality = tc.quality;
        settings.stepReduction = tc.stepReduction;
        loadQuantisedSine(8.0f);
        run(1);
        EXPECT_EQ(object.steps, tc.steps);
    }
}

TEST_F(DequantizerTest, WithoutScratchBuffersTheBlockPassesThroughCounted) {
    loadQuantisedSine(8.0f);
    const std::vector<float> before(planes);
    reset_ss(tf.pool);
    // Claims until the pool returns null. The wrapper is then called directly, because run() would
    // reset the pool and free the buffers again.
    while (claim_ss(tf.pool)) {
    }
    wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), object, 1);
    EXPECT_EQ(wrapper.passThroughCount.load(), 1u);
    EXPECT_EQ(planes, before);
}

// Figures recorded on a fixed input: two channels of quantised tones (8 bits
// on the left, 11 on the right), three consecutive blocks, for each choice
// of frame sizes; a change in the passes' arithmetic shows here.
TEST_F(DequantizerTest, TheRebuiltBlocksKeepTheirResultsForEachChoiceOfFrames) {
    struct Case {
        int blockSizes;
        float reference[3][2][3]; ///< block, channel: RMS, samples 1500 and 2600
    };
    const Case cases[] = {
        {0,
         {{{5770.15723f, -7063.89307f, -1564.33301f}, {4353.34277f, 2289.28174f, -255.983215f}},
          {{5770.08545f, -5760.43018f, 979.649658f}, {4353.36719f, -4948.1333f, 5651.74268f}},
          {{5771.36572f, 5461.25879f, 229.053711f}, {4352.91064f, -4861.86377f, 6979.08496f}}}},
        {1,
         {{{5770.15674f, -7064.68262f, -1564.03418f}, {4353.34277f, 2289.28271f, -255.983673f}},
          {{5770.08447f, -5758.64062f, 978.908447f}, {4353.36719f, -4948.13232f, 5651.74219f}},
          {{5771.36475f, 5460.28564f, 230.858337f}, {4352.91064f, -4861.86279f, 6979.08496f}}}},
        {2,
         {{{5770.15674f, -7064.76221f, -1563.82703f}, {4353.34277f, 2289.28052f, -255.981613f}},
          {{5770.08447f, -5759.54004f, 979.172302f}, {4353.3667f, -4948.13232f, 5651.7417f}},
          {{5771.36475f, 5461.52539f, 229.595901f}, {4352.91016f, -4861.8623f, 6979.08154f}}}},
    };
    const auto tones = [](int channel, int i) {
        const double w = 6.2831853 * i / double(kRate);
        return channel == 0 ? 9000.0 * std::sin(220.0 * w) + 4000.0 * std::sin(1370.0 * w + 1.0)
                            : 7000.0 * std::sin(331.0 * w + 0.5) + 2500.0 * std::sin(5150.0 * w);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSizes);
        settings.blockSizes = c.blockSizes;
        settings.bits = 8.0f;
        // State carries over the three blocks of a case but must not leak into the next case,
        // whose reference figures assume a fresh start.
        Declip<2> block{&settings};
        for (int b = 0; b < 3; ++b) {
            // Blocks advance by 3072 samples, which is kN less the 1024 overlap, so each block
            // repeats the last 1024 samples of the one before as in a continuous stream.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < kN; ++k)
                    planes[ch * kPlane + k] = quantise(static_cast<float>(tones(ch, k + 3072 * b)),
                                                       ch == 0 ? 8.0f : 11.0f) *
                                              window()[k];
            reset_ss(tf.pool);
            wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), block, 2);
            for (int ch = 0; ch < 2; ++ch) {
                const float* x = planes.data() + ch * kPlane;
                double sum = 0.0;
                for (int i = 0; i < kN; ++i)
                    sum += double(x[i]) * x[i];
                const float got[3] = {static_cast<float>(std::sqrt(sum / kN)), x[1500], x[2600]};
                for (int v = 0; v < 3; ++v) {
                    const float want = c.reference[b][ch][v];
                    // The relative part dominates for large values, about 0.59 at 5770, while the
                    // fixed 0.01 keeps the limit workable for values near zero.
                    EXPECT_NEAR(got[v], want, 1e-4f * std::fabs(want) + 1e-2f)
                        << "block " << b << " channel " << ch << " value " << v;
                }
            }
        }
    }
}

// The plain path, the four-lane and the eight-lane forms give the same floats
// for each choice of frame sizes: quantised tones through successive blocks,
// compared bit for bit.
TEST_F(DequantizerTest, EveryWidthGivesThePlainResultsBitForBit) {
    initialiseVectorPaths(true, true);
    // Width 0 is the plain path, 1 the four-lane and 2 the eight-lane form. The last is left out
    // where the machine lacks AVX2, and its results entry then stays empty and uncompared.
    const int widths = dsptest::Avx2PathScope::available() ? 3 : 2;
    for (int blockSizes : {0, 1, 2}) {
        SCOPED_TRACE(blockSizes);
        settings.blockSizes = blockSizes;
        std::vector<std::uint32_t> results[3];
        for (int width = 0; width < widths; ++width) {
            const dsptest::VectorPathScope vector(width >= 1);
            const dsptest::Avx2PathScope avx2(width == 2);
            // Each width starts from a fresh object and sees the same three blocks, so any
            // differing bit comes from the arithmetic path and not from history.
            Declip<2> block{&settings};
            std::vector<float> got;
            for (int b = 0; b < 3; ++b) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < kN; ++k)
                        planes[ch * kPlane + k] =
                            quantise(truth(k + 2048 * b) * (ch ? 0.6f : 1.0f), ch ? 11.0f : 8.0f) *
                            window()[k];
                reset_ss(tf.pool);
                wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), block, 2);
                got.insert(got.end(), planes.begin(), planes.begin() + 2 * kPlane);
            }
            results[width] = dsptest::bitsOf(got);
        }
        dsptest::expectWidthsGivePlainBits(results, widths);
    }
}

} // namespace
