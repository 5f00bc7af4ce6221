#include "dsp/DeclipperWrapper.h"

#include "DspTestSupport.h"
#include "dsp/HelperJobs.h"
#include "dsp/OverlapWindows.h"
#include "platform/Fft.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kN = 4096;
constexpr int kPlane = Audio::kPlaneFloats;
constexpr double kTwoPi = 6.283185307179586;

/// One channel of a test signal, in sample units.
using Signal = std::function<float(int)>;

Signal sine(float amplitude, float hz, float phase = 0.0f) {
    return [=](int i) { return amplitude * static_cast<float>(std::sin(kTwoPi * hz * i / kRate + phase)); };
}

/// A short chord with a few harmonics each and slowly moving levels: enough
/// partials that the clipped tops are not one tone's, still a sparse spectrum.
Signal chord(float amplitude) {
    return [=](int i) {
        const double t = i / static_cast<double>(kRate);
        double v = 0.0;
        const double roots[] = {220.0, 277.18, 329.63, 110.0};
        for (int r = 0; r < 4; ++r)
            for (int h = 1; h <= 3; ++h)
                v += std::sin(kTwoPi * roots[r] * h * t + r) / (h * h) *
                     (0.8 + 0.2 * std::sin(kTwoPi * 1.7 * t + r));
        return static_cast<float>(amplitude * v / 2.2);
    };
}

float hardClip(float v, float level) { return std::clamp(v, -level, level); }

class DeclipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, 1024, kRate);
        planes.assign(2 * kPlane + 64, 0.0f);
        wrapper.qualityLevel = 2;
    }

    const float* window() const { return tf.windows->outputWindow(); }

    /// Fills the planes with the windowed, clipped signals (clip level 0: none).
    void load(const std::vector<Signal>& channels, float clip) {
        for (std::size_t c = 0; c < channels.size(); ++c)
            for (int k = 0; k < kN; ++k) {
                float v = channels[c](k);
                if (clip > 0.0f)
                    v = hardClip(v, clip);
                planes[c * kPlane + k] = v * window()[k];
            }
    }

    void run(int channels) {
        reset_ss(tf.pool);
        wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), object, channels);
    }

    /// Error energy against the unclipped signal over the samples beyond the
    /// clip level, away from the frame's window flanks.
    double clippedStretchError(const Signal& original, float clip, int channel) const {
        double e = 0.0;
        for (int k = 1024; k < kN - 1024; ++k) {
            const float truth = original(k);
            if (std::fabs(truth) <= clip)
                continue;
            const float d = planes[channel * kPlane + k] / window()[k] - truth;
            e += double(d) * d;
        }
        return e;
    }

    float peak(int channel) const {
        float p = 0.0f;
        for (int k = 1024; k < kN - 1024; ++k)
            p = std::max(p, std::fabs(planes[channel * kPlane + k] / window()[k]));
        return p;
    }

    testsupport::ThreadFrame tf;
    DeclipSettings settings;
    Declip<1> object{&settings};
    DeclipperWrapper<1> wrapper;
    chain::HelperJobs jobs;
    std::vector<float> planes;
};

TEST_F(DeclipperTest, HardClippedSignalsComeBackCloserToTheOriginal) {
    struct Case {
        const char* name;
        Signal signal;
        float clip;
    };
    // Clipped 6 dB below their peaks.
    const Case cases[] = {{"1 kHz sine", sine(20000.0f, 1000.0f), 10000.0f},
                          {"chord", chord(20000.0f), 0.0f}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        float clip = tc.clip;
        if (clip == 0.0f) {
            float p = 0.0f;
            for (int k = 0; k < kN; ++k)
                p = std::max(p, std::fabs(tc.signal(k)));
            clip = 0.5f * p;
        }
        object.reset();
        // A few blocks first, so the long-term histogram knows the clip level.
        for (int b = 0; b < 4; ++b) {
            load({tc.signal, tc.signal}, clip);
            run(2);
        }
        load({tc.signal, tc.signal}, clip);
        std::vector<float> clipped(planes);
        std::swap(planes, clipped);
        const double before = clippedStretchError(tc.signal, clip, 0);
        std::swap(planes, clipped);
        run(2);
        const double after = clippedStretchError(tc.signal, clip, 0);
        std::printf("%s: error energy in the clipped stretches %.4g clipped, %.4g declipped\n",
                    tc.name, before, after);
        EXPECT_EQ(object.accepted[0], 1);
        EXPECT_LT(after, 0.5 * before);
        EXPECT_GT(peak(0), 1.1f * clip);
        // Both channels carried the same signal and give the same result.
        for (int k = 0; k < kN; ++k)
            ASSERT_EQ(planes[k], planes[kPlane + k]) << k;
    }
}

// Built on demand, a declipper has no engines and returns its blocks as they
// came until it is given a record that switches it on; from then on it gives
// the results of one built whole, block for block.
TEST_F(DeclipperTest, EnginesBuiltOnDemandGiveTheResultsOfADeclipperBuiltWhole) {
    const Signal signal = sine(20000.0f, 1000.0f);
    Declip<1> onDemand{&settings, true};
    DeclipperWrapper<1> onDemandWrapper;
    onDemandWrapper.qualityLevel = wrapper.qualityLevel;
    DeclipSettings wanted;
    onDemand.provideEngines(wanted);
    EXPECT_EQ(onDemand.engine[0], nullptr) << "built for a record that keeps it off";
    {
        Declip<1> idle{&settings, true};
        DeclipperWrapper<1> idleWrapper;
        load({signal, signal}, 10000.0f);
        const std::vector<float> in = planes;
        reset_ss(tf.pool);
        idleWrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), idle, 2);
        EXPECT_EQ(planes, in);
    }
    wanted.enabled = 1;
    onDemand.provideEngines(wanted);
    ASSERT_TRUE(onDemand.engine[0] && onDemand.engine[1]);
    int accepted = 0;
    for (int b = 0; b < 6; ++b) {
        load({signal, chord(20000.0f)}, 10000.0f);
        std::vector<float> other = planes;
        run(2);
        std::swap(planes, other);
        reset_ss(tf.pool);
        onDemandWrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), onDemand, 2);
        ASSERT_EQ(std::memcmp(planes.data(), other.data(), planes.size() * sizeof(float)), 0)
            << "block " << b;
        accepted += object.accepted[0];
    }
    EXPECT_GT(accepted, 0) << "no block was rebuilt";
}

TEST_F(DeclipperTest, UnclippedBlocksAreReturnedExactlyAndRejected) {
    struct Case {
        const char* name;
        float amplitude;
        bool marked; ///< the analysis still marks samples (which the acceptance then refuses)
    };
    // Below the "not clipped" level nothing is marked; a loud clean sine's
    // histogram has the bump of a clip level at its peaks, so its tops are
    // marked, but rebuilding them adds neither peak nor texture.
    const Case cases[] = {{"quiet sine", 800.0f, false}, {"loud clean sine", 6000.0f, true}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        load({sine(tc.amplitude, 700.0f)}, 0.0f);
        const std::vector<float> before(planes);
        run(1);
        EXPECT_EQ(object.accepted[0], 0);
        int marked = 0;
        for (int k = 0; k < kN; ++k) {
            ASSERT_EQ(planes[k], before[k]) << k;
            marked += object.displayMarks[0][k] == 0;
        }
        EXPECT_EQ(marked > 0, tc.marked);
    }
}

TEST_F(DeclipperTest, MinimumPeakIncreaseZeroAcceptsEveryReconstruction) {
    struct Case {
        float minPeakIncrease;
        int accepted;
    };
    // A texture demand no reconstruction meets: only the switched-off test passes it.
    for (const Case tc : {Case{1.0f, 0}, Case{0.0f, 1}}) {
        SCOPED_TRACE(tc.minPeakIncrease);
        settings.minTextureIncrease = 1000.0f;
        settings.minPeakIncrease = tc.minPeakIncrease;
        load({sine(20000.0f, 1000.0f)}, 10000.0f);
        const std::vector<float> before(planes);
        run(1);
        EXPECT_EQ(object.accepted[0], tc.accepted);
        bool changed = false;
        for (int k = 0; k < kN; ++k)
            changed = changed || planes[k] != before[k];
        EXPECT_EQ(changed, tc.accepted == 1);
    }
}

// Samples the histograms cannot place (not a number, infinite, or beyond
// any integer bin) are counted in no bin: the block is still analysed and
// comes out, and the next clean block is processed as before.
TEST_F(DeclipperTest, NonFiniteAndHugeSamplesDoNotBreakTheAnalysis) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -1.0e30f}) {
        SCOPED_TRACE(bad);
        load({sine(6000.0f, 700.0f)}, 3000.0f);
        for (int k = 2000; k < 2100; ++k)
            planes[k] = bad;
        run(1);
        load({sine(6000.0f, 700.0f)}, 3000.0f);
        run(1);
        for (int k = 0; k < kN; ++k)
            ASSERT_TRUE(std::isfinite(planes[k])) << k;
    }
}

TEST_F(DeclipperTest, TheFirstAndLastSixteenSamplesAreNeverRebuilt) {
    // No overlap: the window is flat, so the block's ends are clipped too.
    tf.useRealWindows(12, kN, 0, kRate);
    settings.minPeakIncrease = 0.0f;
    settings.analogInput = 1; // widens every stretch by one sample
    load({sine(20000.0f, 1000.0f, 1.5707963f)}, 10000.0f);
    const std::vector<float> before(planes);
    run(1);
    ASSERT_EQ(object.accepted[0], 1);
    const Declip1Ch<1>& e = *object.engine[0];
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(e.keep[k], 1) << k;
        EXPECT_EQ(e.keep[kN - 1 - k], 1) << k;
    }
    int rebuilt = 0;
    for (int k = 0; k < kN; ++k)
        rebuilt += e.keep[k] == 0;
    EXPECT_GT(rebuilt, 100);
    // The kept edge of the first clipped top: the marks reach into it.
    EXPECT_NE(e.marks[1], 0);
}

TEST_F(DeclipperTest, ClipLevelsOfHistograms) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bins; ///< (bin, count)
        bool found;
    };
    // A clip level is a bump standing out of the histogram's falling floor.
    std::vector<std::pair<int, int>> clipped;
    for (int b = 0; b < 300; ++b)
        clipped.push_back({b, 40 - b / 10});
    for (int b = 300; b < 306; ++b)
        clipped.push_back({b, 400});
    const Case cases[] = {{"empty", {}, false},
                          {"excess only in bin 0", {{0, 500}}, false},
                          {"a clip bump at bins 300 to 305", clipped, true}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::int32_t h[640] = {};
        for (const auto& [bin, count] : tc.bins)
            h[bin] = count;
        float edge = 0.0f, level = 0.0f;
        Declip1Ch<1>::findClipLevels(h, 16, edge, level);
        if (!tc.found) {
            EXPECT_EQ(edge, 639.0f * 16);
            EXPECT_EQ(level, 639.0f * 16);
        } else {
            EXPECT_EQ(edge, 300.0f * 16);
            EXPECT_GE(level, 300.0f * 16);
            EXPECT_LE(level, 306.0f * 16);
        }
    }
}

TEST(DeclipperShrinkTest, EveryFiniteBinTakesTheFormulasFactorAtAndAroundTheThreshold) {
    // The shrinking factor of a bin is min(max(m − T, 0) / m × G, C) with
    // m = |bin| + 1e-10; bins at or below the threshold go to zero of their
    // own sign. The spectrum mixes groups of four bins wholly at or below
    // the threshold (magnitudes exactly at it), groups with one bin just
    // above it (power 1e6 + 1/16, the next float above the power 1e6 of the
    // magnitude 1000) and a last odd bin, against thresholds that cut none,
    // some or all of them; on the plain path and at both vector widths.
    constexpr int kBins = 33; // N = 64
    const float above = std::nextafter(1000.0f, 2000.0f);
    const float spectrumBins[kBins][2] = {
        {1000.0f, 0.0f},       {-600.0f, 800.0f},  {0.0f, -0.0f},      {-3.0f, 1.0e-3f},
        {600.0f, -800.0f},     {1000.0f, 0.25f},   {-999.0f, 20.0f},   {0.0f, -1000.0f},
        {0.25f, 0.0f},         {-0.0f, 0.0f},      {1.0e-20f, 0.0f},   {-7.0f, -7.0f},
        {4.0e4f, 3.0e4f},      {above, 0.0f},      {0.0f, 1.5e3f},     {1001.0f, -1.0f},
        {-1000.0f, 0.0f},      {0.0f, 1000.0f},    {-600.0f, -800.0f}, {800.0f, 600.0f},
        {1.0e6f, -1.0e6f},     {3.0e-3f, 4.0e-3f}, {-12.5f, 0.0f},     {999.99f, 0.0f},
        {1.0e-30f, -1.0e-30f}, {0.5f, -0.5f},      {-1.0f, 0.0f},      {2.0e4f, 0.0f},
        {-1.0e-3f, 0.0f},      {0.0f, 0.0f},       {100.0f, -100.0f},  {-1.0e5f, 1.0f},
        {-1000.0f, -0.0f}};
    struct Row {
        const char* name;
        float threshold, gain, cap;
    };
    const Row rows[] = {
        {"threshold at the magnitude 1000", 1000.0f, 1.25f, 3.0f},
        {"a low threshold", 0.01f, 1.0f, 40.0f},
        {"a threshold above every bin", 1.0e7f, 2.0f, 1.5f},
        {"a threshold below zero", -1.0f, 0.5f, 2.0f},
        {"a cap that bounds the survivors", 900.0f, 3.0f, 1.0f},
        {"a cap below zero", 1000.0f, 1.25f, -1.0f},
    };
    initialiseVectorPaths(true, true);
    for (int width = 0; width < 3; ++width)
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(width);
            const dsptest::VectorPathScope vector(width >= 1);
            const dsptest::Avx2PathScope avx2(width == 2);
            std::vector<float> got(2 * kBins), want(2 * kBins);
            for (int b = 0; b < kBins; ++b) {
                const float re = spectrumBins[b][0], im = spectrumBins[b][1];
                const float m = std::sqrt(re * re + im * im) + 1e-10f;
                const float f = std::min(std::max(m - row.threshold, 0.0f) / m * row.gain, row.cap);
                got[2 * b] = re;
                got[2 * b + 1] = im;
                want[2 * b] = re * f;
                want[2 * b + 1] = im * f;
            }
            shrinkSpectrum(2 * (kBins - 1), got.data(), row.threshold, row.gain, row.cap);
            for (int i = 0; i < 2 * kBins; ++i)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]),
                          std::bit_cast<std::uint32_t>(want[i]))
                    << "bin " << i / 2 << (i % 2 ? " im " : " re ") << got[i] << " against "
                    << want[i];
        }
}

TEST_F(DeclipperTest, VeilsFollowTheirDecayForwardsAndBackwardsSampleForSample) {
    // Bursts that fall, clipped plateaus, lone spikes and a long quiet
    // stretch: the veils meet every case of their recurrence. Each is
    // checked against the recurrence sample for sample, with the factor
    // settling at D1 (spikes steeper than the slope), never settling within
    // the block (a wide spike width) and falling without end (spikes less
    // steep than the slope).
    const Signal bursts = [](int i) {
        const int phase = i % 1500;
        const float envelope = std::exp(-phase / 300.0f);
        float v = 20000.0f * envelope * static_cast<float>(std::sin(kTwoPi * 700.0 * i / kRate));
        if (i % 977 == 5)
            v = 26000.0f;
        if (i % 1231 == 7)
            v = -24000.0f;
        return i > 3000 && i < 3400 ? 0.0f : v;
    };
    struct Row {
        const char* name;
        float down, spikeDown, width;
    };
    const Row rows[] = {{"defaults", 0.44f, 1.16f, 1.62f},
                        {"a wide spike width", 0.44f, 1.16f, 200.0f},
                        {"spikes less steep than the slope", 1.5f, 0.2f, 1.62f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings.veilDownSpeed = row.down;
        settings.veilSpikeDownSpeed = row.spikeDown;
        settings.veilSpikeWidth = row.width;
        load({bursts}, 15000.0f);
        run(1);
        const Declip1Ch<1>& e = *object.engine[0];
        const float D1 = std::pow(std::exp2(-row.down / 6.0f), 1000.0f / kRate);
        const float D2 = std::pow(std::exp2(-row.spikeDown / 6.0f), 1000.0f / kRate);
        const float r = (D1 - D2) / (std::max(row.width * 0.001f, 1e-10f) * kRate);
        std::vector<float> upper(kN), lower(kN);
        float g = D1, h = D1, u = 0.0f, l = 0.0f;
        for (int k = 0; k < kN; ++k) {
            const float x = e.detilted[k];
            const float pu = u * g, pl = l * h;
            u = upper[k] = std::max(x, pu);
            l = lower[k] = std::min(x, pl);
            g = std::min((x > pu ? D2 : g) + r, D1);
            h = std::min((x < pl ? D2 : h) + r, D1);
        }
        g = h = D1;
        for (int k = kN - 2; k >= 0; --k) {
            const float x = e.detilted[k];
            const float pu = upper[k + 1] * g, pl = lower[k + 1] * h;
            upper[k] = std::max(upper[k], pu);
            lower[k] = std::min(lower[k], pl);
            g = std::min((x > pu ? D2 : g) + r, D1);
            h = std::min((x < pl ? D2 : h) + r, D1);
        }
        int differing = 0;
        for (int k = 0; k < kN; ++k)
            if (std::bit_cast<std::uint32_t>(e.upperVeil[k]) !=
                    std::bit_cast<std::uint32_t>(upper[k]) ||
                std::bit_cast<std::uint32_t>(e.lowerVeil[k]) !=
                    std::bit_cast<std::uint32_t>(lower[k]))
                ++differing;
        EXPECT_EQ(differing, 0);
        EXPECT_GT(upper[kN / 2], 0.0f);
        EXPECT_LT(lower[kN / 2], 0.0f);
    }
}

TEST_F(DeclipperTest, MostRebuiltIsTheFullestWindowOfAnyLayoutOfStretches) {
    // The largest number of rebuilt samples in any 256 consecutive ones,
    // for layouts where the fullest window ends at a long stretch, spans
    // several short ones, lies in the block's first 256 samples, ends at the
    // block's kept tail or holds stretches exactly a window apart.
    load({sine(8000.0f, 440.0f)}, 0.0f);
    run(1);
    Declip1Ch<1>& e = *object.engine[0];
    struct Layout {
        const char* name;
        std::vector<std::pair<int, int>> stretches; ///< (first sample, length)
    };
    std::vector<std::pair<int, int>> comb, apart;
    for (int k = 1000; k < 1600; k += 3)
        comb.push_back({k, 2});
    for (int k = 600; k < 3000; k += 256)
        apart.push_back({k, 40});
    const Layout layouts[] = {
        {"none", {}},
        {"one stretch longer than a window", {{700, 300}}},
        {"two stretches and a gap inside one window", {{500, 100}, {650, 120}, {2000, 90}}},
        {"a comb of short stretches", comb},
        {"stretches a window apart", apart},
        {"near the start", {{20, 30}, {100, 90}, {400, 10}}},
        {"up to the kept tail", {{3900, 60}, {3990, 100}}},
    };
    std::vector<float> y(kN + 16), a(kN + 16), b(kN + 16);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::fill(e.keep, e.keep + kN, std::uint8_t{1});
        for (const auto& [first, length] : layout.stretches)
            std::fill(e.keep + first, e.keep + first + length, std::uint8_t{0});
        float gain = 0.0f;
        e.reconstruct(planes.data(), object.rawInput[0], y.data(), 8, gain, planes.data(), a.data(),
                      b.data(), 1024, 1024);
        int most = 0;
        for (int first = 0; first + 256 <= kN; ++first) {
            int rebuilt = 0;
            for (int k = first; k < first + 256; ++k)
                rebuilt += e.keep[k] == 0 ? 1 : 0;
            most = std::max(most, rebuilt);
        }
        EXPECT_EQ(e.mostRebuilt, most);
    }
}

TEST(DeclipperClipLevelTest, EdgeAndLevelFollowTheFloorExcessAndHalfSums) {
    // The histogram steps written out one by one: the floor as the smallest
    // of the running 17-bin maxima, the excess over it, the peak and the gap
    // below it, and four halvings of the excess from the edge on. Random
    // histograms with a falling floor and bumps of several widths, bumps at
    // the histogram's ends, two bumps of equal excess, and empty ones.
    const auto reference = [](const std::int32_t* H, int w, float& edge, float& level) {
        std::int32_t E[640];
        std::int32_t floorValue = 0;
        for (int b = 0; b < 640; ++b) {
            std::int32_t F = 0;
            for (int i = std::max(0, b - 16); i <= b; ++i)
                F = std::max(F, H[i]);
            floorValue = b < 16 ? F : std::min(floorValue, F);
            E[b] = std::max(0, H[b] - floorValue);
        }
        int p = 0;
        for (int b = 1; b < 640; ++b)
            if (E[b] > E[p])
                p = b;
        const int pp = std::min(p, 637);
        if (E[pp] + E[pp + 1] + E[pp + 2] == 0 || p < 1) {
            edge = level = 639.0f * w;
            return;
        }
        int e = 639;
        for (int j = pp - 1; j >= 0; --j)
            if (E[j] + E[j + 1] + E[j + 2] == 0) {
                e = j + 3;
                break;
            }
        edge = static_cast<float>(e * w);
        int top = 0;
        for (int b = 0; b < 640; ++b)
            if (E[b] >= 1)
                top = b;
        int s = e;
        for (int round = 0; round < 4; ++round) {
            std::int64_t total = 0, run = 0;
            for (int b = s; b < 640; ++b)
                total += E[b];
            int m = 0;
            for (int b = s; b < 640; ++b) {
                run += E[b];
                if (run < total / 2)
                    m = b;
            }
            s = std::max(e, 2 * m - top);
        }
        level = static_cast<float>(s * w);
    };
    std::mt19937 random(17);
    for (int c = 0; c < 300; ++c) {
        SCOPED_TRACE(c);
        std::int32_t h[640] = {};
        const int kind = c % 6;
        if (kind != 5) {
            const int height = 5 + static_cast<int>(random() % 400);
            for (int b = 0; b < 640; ++b)
                h[b] = std::max(0, height - b * height / (100 + static_cast<int>(random() % 500)) +
                                       static_cast<int>(random() % 7) - 3);
            const int bumps = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < bumps; ++i) {
                const int at = kind == 3 ? 630 + static_cast<int>(random() % 10)
                                         : static_cast<int>(random() % 640);
                const int width = 1 + static_cast<int>(random() % 12);
                for (int b = at; b < std::min(640, at + width); ++b)
                    h[b] += static_cast<int>(random() % 900);
            }
            if (kind == 4)
                h[0] += 5000;
            if (kind == 2) { // two bumps of equal excess over a flat floor
                std::fill(h, h + 640, 3);
                const int at = 40 + static_cast<int>(random() % 200);
                const int gap = 30 + static_cast<int>(random() % 300);
                for (int b = 0; b < 4; ++b)
                    h[at + b] = h[at + gap + b] = 300 + 50 * b;
            }
        }
        float edge = 0.0f, level = 0.0f, wantEdge = -1.0f, wantLevel = -1.0f;
        Declip1Ch<1>::findClipLevels(h, 16, edge, level);
        reference(h, 16, wantEdge, wantLevel);
        EXPECT_EQ(edge, wantEdge);
        EXPECT_EQ(level, wantLevel);
    }
}

TEST_F(DeclipperTest, HistogramsCountTheBlocksDetiltedSamplesAndTheRingTheLastRBlocks) {
    // Blocks of 128 and 256 samples (few counted samples, a ring of 128
    // slots) and of 1,024 (a ring of 16), run until the ring has turned
    // more than once: after every block the block's histograms and the
    // long-term one are counted again from the detilted samples of the
    // blocks they cover. The samples reach past both ends of the bins.
    settings.declipIf = 1; // the block's histograms are then left as counted
    settings.dynamicLikely = settings.dynamicMaybe = 0;
    std::mt19937 random(5);
    for (const int order : {7, 8, 10}) {
        SCOPED_TRACE(order);
        const int n = 1 << order;
        auto e = std::make_unique<Declip1Ch<1>>();
        e->cfg = settings;
        e->sampleRate = kRate;
        e->resetForOrder(order);
        const int slots = e->ringLength;
        std::vector<std::vector<int>> ringBinsOfBlock;
        std::vector<float> u(n);
        for (int b = 0; b < 2 * slots + 3; ++b) {
            const float scale = b % 3 == 0 ? 50000.0f : 9000.0f;
            for (int k = 0; k < n; ++k)
                u[k] = scale * std::sin(0.05f * k + b) + float(int(random() % 2001) - 1000);
            float peak = 0.0f;
            for (const float v : u)
                peak = std::max(peak, std::fabs(v));
            e->analyse(u.data(), peak);
            const int w = peak < 8192.0f ? 16 : (peak < 16384.0f ? 32 : 64);
            std::int32_t positive[640] = {}, negative[640] = {};
            std::vector<int> ringBins;
            for (int k = 32; k <= n - 33; ++k) {
                const double d = e->detilted[k];
                const long long t = static_cast<long long>(d / w);
                ++positive[std::clamp<long long>(t, 0, 639)];
                ++negative[std::clamp<long long>(-t, 0, 639)];
                ringBins.push_back(static_cast<int>(
                    std::clamp<long long>(static_cast<long long>(d) / 64 + 640, 0, 1279)));
            }
            ringBinsOfBlock.push_back(ringBins);
            for (int i = 0; i < 640; ++i) {
                ASSERT_EQ(e->positiveHistogram[i], positive[i]) << "block " << b << " bin " << i;
                ASSERT_EQ(e->negativeHistogram[i], negative[i]) << "block " << b << " bin " << i;
            }
            std::int32_t longTerm[1280] = {};
            for (int from = std::max(0, b + 1 - slots); from <= b; ++from)
                for (const int bin : ringBinsOfBlock[from])
                    ++longTerm[bin];
            for (int i = 0; i < 1280; ++i)
                ASSERT_EQ(e->longTerm[i], longTerm[i]) << "block " << b << " bin " << i;
        }
    }
}

TEST_F(DeclipperTest, TiltedFlatTopsAreFoundAndDetilted) {
    // The clipped sine after a path that turned every component by 0.1 half turns.
    constexpr float kTilt = 0.1f;
    std::vector<float> x(kN + 8);
    for (int k = 0; k < kN; ++k)
        x[k] = hardClip(20000.0f * std::sin(6.2831853f * 1000.0f * k / kRate), 10000.0f);
    const platform::FftSpec* spec = platform::fftSpec(12);
    platform::fftForwardInPlace(spec, x.data(), nullptr);
    const float c = std::cos(kTilt * 3.14159265f), sn = std::sin(kTilt * 3.14159265f);
    for (int b = 1; b < kN / 2; ++b) {
        const float re = x[2 * b], im = x[2 * b + 1];
        x[2 * b] = re * c - im * sn;
        x[2 * b + 1] = im * c + re * sn;
    }
    platform::fftInverseInPlace(spec, x.data(), nullptr);
    struct Case {
        std::uint8_t detection;
        float expectedTilt;
    };
    for (const Case tc : {Case{1, kTilt}, Case{0, settings.defaultTilt}}) {
        SCOPED_TRACE(int(tc.detection));
        object.reset();
        settings.tiltDetection = tc.detection;
        settings.minPeakIncrease = 0.0f;
        for (int k = 0; k < kN; ++k)
            planes[k] = x[k] * window()[k];
        run(1);
        EXPECT_NEAR(object.engine[0]->lastTilt, tc.expectedTilt, 0.01f);
        EXPECT_EQ(object.engine[0]->declipAllowed, 1);
    }
}

// The tilt search comes back to tilts it has measured (its last probes about
// the best tilt land on its first round's): every measurement it kept,
// taken again or not, holds the extremes a fresh rotation of the block's
// spectrum by its tilt gives.
TEST_F(DeclipperTest, EveryTiltMeasurementHoldsTheExtremesOfItsOwnRotation) {
    struct Case {
        const char* name;
        float hz, clip, tiltMax;
        bool comesBack; ///< the last probes land on earlier tilts
    };
    const Case cases[] = {{"1 kHz clipped at half", 1000.0f, 10000.0f, 0.25f, true},
                          {"450 Hz clipped deep", 450.0f, 5000.0f, 0.25f, true},
                          {"a narrower search", 700.0f, 9000.0f, 0.125f, false}};
    dsptest::AlignedFloats spectrum(kN + 16), work(kN + 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        object.reset();
        settings.tiltMin = -c.tiltMax;
        settings.tiltMax = c.tiltMax;
        load({sine(20000.0f, c.hz, 0.3f)}, c.clip);
        run(1);
        Declip1Ch<1>& e = *object.engine[0];
        std::copy(object.unwindowed[0], object.unwindowed[0] + kN, spectrum.p);
        platform::fftForwardInPlace(platform::fftSpec(12), spectrum.p, nullptr);
        ASSERT_GT(e.measurementCount, 2);
        int repeats = 0;
        for (int m = 0; m < e.measurementCount; ++m) {
            const Declip1Ch<1>::Measurement& got = e.measurements[m];
            float maximum = 0.0f, minimum = 0.0f;
            e.measureTilt(spectrum.p, work.p, maximum, minimum, got.tilt);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.maximum), std::bit_cast<std::uint32_t>(maximum))
                << "tilt " << got.tilt;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.minimum), std::bit_cast<std::uint32_t>(minimum))
                << "tilt " << got.tilt;
            EXPECT_EQ(got.peakToPeak, maximum - minimum) << "tilt " << got.tilt;
            repeats += m > 0 && got.tilt == e.measurements[m - 1].tilt;
        }
        if (c.comesBack) {
            EXPECT_GT(repeats, 0);
        }
    }
}

TEST_F(DeclipperTest, PassThroughLeavesThePlanesWhileMetersAndScopeUpdate) {
    wrapper.passThrough = 1;
    load({sine(20000.0f, 1000.0f), sine(20000.0f, 1000.0f)}, 10000.0f);
    const std::vector<float> before(planes);
    run(2);
    for (int k = 0; k < 2 * kPlane; ++k)
        ASSERT_EQ(planes[k], before[k]) << k;
    EXPECT_EQ(wrapper.meterNewData, 1);
    EXPECT_GT(wrapper.display.valueA[0].get(), 9000.0f);
    EXPECT_GT(wrapper.display.valueB[0].get(), wrapper.display.valueA[0].get());
    ASSERT_NE(wrapper.scope, nullptr);
    EXPECT_EQ(wrapper.scope->scopeLength, 2368);
    float rebuilt = 0.0f, input = 0.0f;
    for (int k = 0; k < wrapper.scope->scopeLength; ++k) {
        rebuilt += wrapper.scope->data[DeclipperScope::RebuiltL][k];
        input = std::max(input, wrapper.scope->data[DeclipperScope::InputR][k]);
    }
    EXPECT_GT(rebuilt, 100.0f);
    EXPECT_NEAR(input, 10000.0f, 10.0f);
}

TEST_F(DeclipperTest, IterationCountFollowsQualityLevelAndDistortion) {
    struct Case {
        int level;
        float quality, maxDistortion;
        int steps;
    };
    // Level 2 caps the step factor at 0.87 and the distortion at 0.10.
    // Level 4: step factor 0.71, quality capped at 20; level 0: no caps below the settings.
    const Case cases[] = {{2, 25.0f, 0.11f, 36}, {4, 25.0f, 0.11f, 12}, {0, 25.0f, 0.11f, 36},
                          {2, 25.0f, 0.05f, 28}, {0, 100.0f, 0.11f, 141}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.level);
        wrapper.qualityLevel = tc.level;
        settings.quality = tc.quality;
        settings.maxDistortion = tc.maxDistortion;
        load({sine(3000.0f, 440.0f)}, 0.0f);
        run(1);
        EXPECT_EQ(object.steps, tc.steps);
    }
}

TEST_F(DeclipperTest, WithoutScratchBuffersTheBlockPassesThroughCounted) {
    load({sine(20000.0f, 1000.0f)}, 10000.0f);
    const std::vector<float> before(planes);
    reset_ss(tf.pool);
    while (claim_ss(tf.pool)) {
    }
    wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), object, 1);
    EXPECT_EQ(wrapper.passThroughCount.load(), 1u);
    for (int k = 0; k < kN; ++k)
        ASSERT_EQ(planes[k], before[k]) << k;
}

/// A helper thread that runs the handed-out channel, or fails it.
struct FakeHelper {
    FakeHelper(chain::HelperJobs& jobs, std::function<void()> work, bool fail)
        : jobs(jobs) {
        jobs.slot[1].running = true;
        thread = std::thread([this, work, fail] {
            chain::HelperSlot& s = this->jobs.slot[1];
            if (!s.jobReady.waitFor(std::chrono::milliseconds(5000)) || stop)
                return;
            ++handedOut;
            if (fail)
                s.failed = true;
            else
                work();
            s.jobDone.signal();
        });
    }
    ~FakeHelper() {
        stop = true;
        jobs.slot[1].jobReady.signal();
        thread.join();
        jobs.slot[1].jobReady.reset(0);
        jobs.slot[1].running = false;
        jobs.slot[1].failed = false;
    }
    chain::HelperJobs& jobs;
    std::thread thread;
    std::atomic<int> handedOut{0};
    std::atomic<bool> stop{false};
};

TEST_F(DeclipperTest, ChannelsGiveTheSameResultOnTheHelperAndOneChannelWakesNoHelper) {
    const std::vector<Signal> signals = {sine(20000.0f, 1000.0f), sine(18000.0f, 1300.0f)};
    load(signals, 10000.0f);
    run(2);
    const std::vector<float> serial(planes);

    object.reset();
    wrapper.parallel = 1;
    {
        FakeHelper helper(jobs, [&] { object.processChannel(1); }, false);
        load(signals, 10000.0f);
        run(2);
        EXPECT_EQ(helper.handedOut.load(), 1);
    }
    for (int k = 0; k < 2 * kPlane; ++k)
        ASSERT_EQ(planes[k], serial[k]) << k;

    jobs.slot[1].running = true;
    load({signals[0]}, 10000.0f);
    run(1);
    EXPECT_FALSE(jobs.slot[1].jobReady.tryWait());
    jobs.slot[1].running = false;
}

TEST_F(DeclipperTest, AFailedHelperLeavesItsChannelAsItArrived) {
    wrapper.parallel = 1;
    load({sine(20000.0f, 1000.0f), sine(20000.0f, 1000.0f)}, 10000.0f);
    const std::vector<float> before(planes);
    {
        FakeHelper helper(jobs, [] {}, true);
        run(2);
    }
    EXPECT_EQ(wrapper.helperFailures.load(), 1u);
    EXPECT_EQ(wrapper.display.valueA[1].get(), 0.0f); // no meter from the failed channel
    bool channel0Changed = false;
    for (int k = 0; k < kN; ++k) {
        channel0Changed = channel0Changed || planes[k] != before[k];
        ASSERT_EQ(planes[kPlane + k], before[kPlane + k]) << k;
    }
    EXPECT_TRUE(channel0Changed);
}

// A clipped chord and a clipped sine through successive blocks at two quality
// levels (36 and 20 iterations): each block's output RMS and two rebuilt-area
// samples per channel against the figures the block gave before its joins'
// cross-fades were made once per block instead of once per iteration (the
// same values, so equal up to the transforms' rounding on another machine).
TEST_F(DeclipperTest, TheRebuiltBlocksKeepTheirResultsAtEachQuality) {
    struct Case {
        int quality;
        float reference[3][2][3]; ///< block, channel: RMS, samples 1500 and 2600
    };
    const Case cases[] = {
        {0,
         {{{9528.81055f, -24635.4199f, 14934.5039f}, {8794.87695f, 5739.69775f, 10614.3164f}},
          {{9039.9248f, -15225.2012f, 4325.08496f}, {8794.80664f, -11405.4023f, 13364.5684f}},
          {{8290.28027f, 6312.47363f, 5730.07129f}, {8794.86133f, -12800.2422f, -2345.66602f}}}},
        {3,
         {{{9487.61719f, -24611.0117f, 14871.4297f}, {8794.82422f, 5739.76758f, 10613.8301f}},
          {{9019.59375f, -15390.957f, 4339.68262f}, {8794.76074f, -11405.3604f, 13364.2314f}},
          {{8189.83936f, 6300.68262f, 5731.28711f}, {8794.81055f, -12799.2734f, -2345.82617f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        wrapper.qualityLevel = c.quality;
        Declip<1> block{&settings};
        for (int b = 0; b < 3; ++b) {
            const int offset = 3072 * b;
            const Signal music = chord(20000.0f), tone = sine(15000.0f, 450.0f);
            load({[&](int i) { return music(i + offset); }, [&](int i) { return tone(i + offset); }},
                 9000.0f);
            reset_ss(tf.pool);
            wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), block, 2);
            for (int ch = 0; ch < 2; ++ch) {
                const float* x = planes.data() + ch * kPlane;
                double sum = 0.0;
                for (int i = 0; i < kN; ++i) sum += double(x[i]) * x[i];
                const float got[3] = {static_cast<float>(std::sqrt(sum / kN)), x[1500], x[2600]};
                for (int v = 0; v < 3; ++v) {
                    const float want = c.reference[b][ch][v];
                    EXPECT_NEAR(got[v], want, 1e-4f * std::fabs(want) + 1e-2f)
                        << "block " << b << " channel " << ch << " value " << v;
                }
            }
        }
    }
}

// The plain path, the four-lane and the eight-lane forms give the same
// floats: clipped music and a clipped tone through successive blocks, at
// several quality levels and settings, with stretches of many lengths (the
// clip level sets them), and blocks with signed zeros and denormals, not a
// number, infinities and huge samples in them; outputs, marks, meters, the
// acceptance and the tilt search's measurements compared bit for bit.
TEST_F(DeclipperTest, EveryWidthGivesThePlainResultsBitForBit) {
    initialiseVectorPaths(true, true);
    enum Bad { kNone, kZerosAndDenormals, kNotANumber, kInfinities, kHuge };
    struct Case {
        const char* name;
        int quality;
        float clip;
        bool forceHigher, analogInput;
        Bad bad;
    };
    const Case cases[] = {
        {"defaults", 2, 9000.0f, false, false, kNone},
        {"level 0, clipped deep", 0, 5000.0f, false, false, kNone},
        {"level 4, forced beyond the input", 4, 9000.0f, true, false, kNone},
        {"level 3, analog input", 3, 12000.0f, false, true, kNone},
        {"signed zeros and denormals", 2, 9000.0f, false, false, kZerosAndDenormals},
        {"not a number", 2, 9000.0f, false, false, kNotANumber},
        {"infinities, forced", 2, 9000.0f, true, false, kInfinities},
        {"huge samples", 1, 9000.0f, false, false, kHuge}};
    // Where a case's bad samples go in the block's left channel.
    const auto spoil = [](Bad bad, int k, float x) {
        switch (bad) {
        case kZerosAndDenormals:
            return k % 97 >= 9  ? x
                   : k % 3 == 0 ? -0.0f
                   : k % 3 == 1 ? 0.0f
                                : (k & 1 ? 1e-41f : -1e-41f);
        case kNotANumber:
            return k >= 2000 && k < 2040 ? std::numeric_limits<float>::quiet_NaN() : x;
        case kInfinities:
            return k >= 1000 && k < 1003
                       ? (k & 1 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                       : x;
        case kHuge:
            return k >= 3000 && k < 3010 ? -1.0e30f : x;
        case kNone:
            break;
        }
        return x;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> results[3];
        int rebuilt = 0;
        const int widths = dsptest::Avx2PathScope::available() ? 3 : 2;
        for (int width = 0; width < widths; ++width) {
            const dsptest::VectorPathScope vector(width >= 1);
            const dsptest::Avx2PathScope avx2(width == 2);
            DeclipSettings caseSettings;
            caseSettings.forceHigher = c.forceHigher ? 1 : 0;
            caseSettings.analogInput = c.analogInput ? 1 : 0;
            caseSettings.minPeakIncrease = 0.0f;
            Declip<1> block{&caseSettings};
            DeclipperWrapper<1> caseWrapper;
            caseWrapper.qualityLevel = c.quality;
            std::vector<float> got;
            for (int b = 0; b < 3; ++b) {
                const int offset = 2048 * b;
                const Signal music = chord(20000.0f), tone = sine(15000.0f, 450.0f);
                load({[&](int i) { return music(i + offset); },
                      [&](int i) { return tone(i + offset); }},
                     c.clip);
                if (b == 1)
                    for (int k = 0; k < kN; ++k)
                        planes[k] = spoil(c.bad, k, planes[k]);
                reset_ss(tf.pool);
                caseWrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), block, 2);
                got.insert(got.end(), planes.begin(), planes.begin() + 2 * kPlane);
                for (int k = 0; k < kN; ++k) {
                    got.push_back(caseWrapper.marks[k]);
                    rebuilt += width == 0 && caseWrapper.marks[k] == 0;
                }
                for (int ch = 0; ch < 2; ++ch) {
                    got.insert(got.end(), {caseWrapper.display.valueA[ch].get(),
                                           caseWrapper.display.valueB[ch].get(),
                                           block.resultGain[ch], float(block.accepted[ch])});
                    // The tilt search's measurements (the transformed-back extremes).
                    const Declip1Ch<1>& e = *block.engine[ch];
                    got.push_back(float(e.measurementCount));
                    for (int m = 0; m < e.measurementCount; ++m)
                        got.insert(got.end(), {e.measurements[m].tilt, e.measurements[m].maximum,
                                               e.measurements[m].minimum});
                }
            }
            // Where a NaN meets another NaN of the other sign, the result keeps the
            // sign of whichever operand the compiler placed first, and that order
            // is free for a commutative sum: every NaN compares as one.
            for (float& v : got)
                if (std::isnan(v))
                    v = std::numeric_limits<float>::quiet_NaN();
            results[width] = dsptest::bitsOf(got);
        }
        EXPECT_GT(rebuilt, 300); // the blocks did rebuild stretches
        dsptest::expectWidthsGivePlainBits(results, widths);
    }
}

} // namespace

// The peak walks against a plain walk bin by bin: single counts on either
// side of every boundary of the eight-bin groups the walks pass at once,
// counts to ignore before them, and an empty histogram.
TEST(DeclipperPeakWalkTest, TheWalksStopAtTheBinAPlainWalkStopsAt) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bins; ///< (bin, count)
        std::int64_t ignore;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"bin 0", {{0, 1}}, 0},
        {"bin 7", {{7, 1}}, 0},
        {"bin 8", {{8, 1}}, 0},
        {"bin 639", {{639, 1}}, 0},
        {"bin 640", {{640, 1}}, 0},
        {"bin 1000 after 992 to 999 empty", {{1000, 1}}, 0},
        {"bin 999", {{999, 1}}, 0},
        {"bin 1272", {{1272, 1}}, 0},
        {"bin 1279", {{1279, 1}}, 0},
        {"two ignored at the ends, one inside", {{0, 1}, {1279, 1}, {1000, 1}, {300, 1}}, 1},
        {"the ignored count reached inside a group", {{1276, 3}, {1271, 1}, {5, 2}, {9, 1}}, 2},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::int32_t h[1280] = {};
        for (const auto& [bin, count] : tc.bins)
            h[bin] = count;
        int bottom = 0, top = 0;
        std::int64_t sum = 0;
        for (int j = 0; j < 640 && bottom == 0; ++j)
            if ((sum += h[j]) > tc.ignore)
                bottom = 40960 - 64 * j;
        sum = 0;
        for (int j = 1279; j >= 640 && top == 0; --j)
            if ((sum += h[j]) > tc.ignore)
                top = 40896 - 64 * (1279 - j);
        EXPECT_EQ(Declip1Ch<1>::levelFromBottom(h, tc.ignore), bottom);
        EXPECT_EQ(Declip1Ch<1>::levelFromTop(h, tc.ignore), top);
    }
}

// A block with nothing to rebuild skips the iterations: its gain cap is the
// one every iteration would set, 1 + v / P with the change v left at 1 (the
// kept share (N − 64) / kept is below 1 here).
TEST_F(DeclipperTest, ABlockWithNothingToRebuildTakesTheIterationsGain) {
    load({sine(8000.0f, 440.0f)}, 0.0f);
    run(1);
    Declip1Ch<1>& e = *object.engine[0];
    std::fill(e.keep, e.keep + kN, std::uint8_t{1});
    std::vector<float> y(kN + 16), a(kN + 16), b(kN + 16);
    float gain = 0.0f;
    e.reconstruct(planes.data(), object.rawInput[0], y.data(), 8, gain, planes.data(), a.data(),
                  b.data(), 1024, 1024);
    ASSERT_EQ(e.stretchCount, 0);
    float P = 1.0f;
    for (int k = 0; k < kN; ++k)
        P = std::max(P, std::fabs(object.rawInput[0][k] * e.inverseWindow[k]));
    EXPECT_GT(P, 1000.0f);
    EXPECT_FLOAT_EQ(gain, 1.0f + 1.0f / P);
}
