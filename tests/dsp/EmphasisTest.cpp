// Emphasis: the analytic curves, the piecewise curves, flattening, the design
// cache, the peak reduction and the filter-response path across the band.
#include "DspTestSupport.h"
#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using dsptest::AlignedFloats;

class EmphasisTest : public dsptest::FftSuite {
protected:
    static constexpr int kOrder = 12, kN = 1 << kOrder;
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        settings.reset(new EmphasisSettings);
        de.reset(new Emphasis<false, false>(settings.get()));
        pre.reset(new Emphasis<true, true>(settings.get()));
        frame.order = kOrder;
        frame.length = kN;
        frame.sampleRate = 48000.0f;
        for (EmphasisP* e : {static_cast<EmphasisP*>(de.get()), static_cast<EmphasisP*>(pre.get())}) {
            e->bindFftBuffers(buffers);
            e->setFrameGeometry(frame);
        }
    }
    void TearDown() override { buffers.release(); }
    static double deEmphasis(double a, double f) { return 1.0 / std::sqrt(1.0 + a * f * f); }

    FftBuffers buffers;
    std::unique_ptr<EmphasisSettings> settings;
    std::unique_ptr<Emphasis<false, false>> de;
    std::unique_ptr<Emphasis<true, true>> pre;
    OverlapFrame frame;
};

TEST_F(EmphasisTest, AnalyticCurvesAndTheirInverse) {
    settings->type = 0; // 50 µs
    de->designResponse(nullptr);
    EXPECT_FLOAT_EQ(de->binGains[0], 1.0f);
    const int corner = int(std::lround(3183.0986 * kN / 48000.0));
    EXPECT_NEAR(de->binGains[corner], 1.0 / std::sqrt(2.0), 2e-3);
    pre->customTimeConstant = 1;
    pre->timeConstantUs = 50.0f;
    pre->designResponse(nullptr);
    for (int k = 0; k <= kN / 2; ++k) ASSERT_NEAR(pre->binGains[k] * de->binGains[k], 1.0, 1e-5) << k;

    settings->type = 1; // 75 µs
    de->designResponse(nullptr);
    EXPECT_NEAR(de->binGains[corner], deEmphasis(2.2206612e-7, corner * 48000.0 / kN), 1e-5);
    settings->type = 7; // none
    de->designResponse(nullptr);
    EXPECT_NEAR(de->binGains[kN / 2], 1.0f, 1e-5);

    de->nrscAm = 1;
    de->designResponse(nullptr);
    const int k10 = int(std::lround(10000.0 * kN / 48000.0));
    const double f = k10 * 48000.0 / kN;
    const double h = std::sqrt(1 + 2.2206612e-7 * f * f) / std::sqrt(1 + 1.3210965e-8 * f * f);
    EXPECT_NEAR(h, 3.16, 0.05);
    EXPECT_NEAR(de->binGains[k10], 1.0 / h, 1e-5);
}

TEST_F(EmphasisTest, FlattenAndPiecewiseCurves) {
    settings->type = 0;
    de->flattenAboveHz = 15000.0f; // x = 1,280
    de->designResponse(nullptr);
    for (int k = 1281; k <= kN / 2; ++k) ASSERT_EQ(de->binGains[k], de->binGains[1280]) << k;
    EXPECT_LT(de->binGains[1279], de->binGains[1278]);

    de->flattenAboveHz = -1.0f;
    de->curveMode = 1;
    de->bassCurve = 1;
    de->sampleRate = 4096.0f; // bins of 1 Hz: 50 Hz is bin 50
    de->designResponse(nullptr);
    EXPECT_NEAR(de->binGains[50], 0.631f, 1e-5);
    EXPECT_NEAR(de->binGains[25], (0.224f + 0.400f) / 2, 1e-5);
    EXPECT_FLOAT_EQ(de->binGains[1000], 1.0f);
    de->bassCurveSquared = 1;
    de->designResponse(nullptr);
    EXPECT_EQ(de->binGains[50], 0.0f);
    de->bassCurveSquared = 0;
    de->trebleCurve = 1;
    de->designResponse(nullptr);
    EXPECT_NEAR(de->binGains[750], 1.10f, 1e-5);
    EXPECT_NEAR(de->binGains[1500], 1.35f, 1e-5);
}

TEST_F(EmphasisTest, DesignCacheIncludesTheCurveMode) {
    settings->type = 0;
    de->designResponse(nullptr);
    const float kept = de->binGains[100];
    de->binGains[100] = 123.0f;
    de->designResponse(nullptr); // nothing changed: nothing rebuilt
    EXPECT_EQ(de->binGains[100], 123.0f);
    de->curveMode = 1; // a change of mode alone rebuilds
    de->designResponse(nullptr);
    EXPECT_EQ(de->binGains[100], 1.0f);
    de->curveMode = 0;
    de->designResponse(nullptr);
    EXPECT_EQ(de->binGains[100], kept);
}

TEST_F(EmphasisTest, EqualiserCurveMultipliesTheGainsForEverySharer) {
    settings->type = 7;
    settings->eqOn = 1;
    EqBandSettings bands;
    bands.curveEnabled = 1;
    bands.bandGains[11] = 6.0f; // high shelf
    bands.bandFrequencies[11] = 2000.0f;
    settings->curve.bandSettings = &bands;
    de->designResponse(nullptr);
    Emphasis<false, false> other(settings.get()); // same settings, same slot
    other.bindFftBuffers(buffers);
    other.setFrameGeometry(frame);
    other.designResponse(nullptr);
    EXPECT_NEAR(20 * std::log10(de->binGains[kN / 2 - 10]), 6.0, 0.1);
    EXPECT_EQ(other.binGains[kN / 2 - 10], de->binGains[kN / 2 - 10]);
}

TEST_F(EmphasisTest, PeakReductionNeverScalesBelowItsLimit) {
    settings->type = 7; // flat gains: only the reduction acts
    AlignedFloats in(2 * kN + 8), out(2 * kN + 8), spec(2 * kN + 8);
    const double tone = 120 * 48000.0 / kN; // 1,406 Hz, inside 300 .. 1,500 Hz
    for (int i = 0; i < kN; ++i) in[2 * i] = in[2 * i + 1] = float(10000 * std::sin(2 * M_PI * tone * i / 48000));
    de->process(buffers, frame, spec.p, in.p, out.p, nullptr);
    EXPECT_NEAR(out[1000], in[1000], 1e-2); // off: only the (unit) gains
    de->peakReduction = 0.5f;
    de->process(buffers, frame, spec.p, in.p, out.p, nullptr);
    double ratio = 0;
    for (int i = 100; i < 200; ++i) ratio = std::max(ratio, double(out[2 * i]) / 10000.0);
    EXPECT_LT(ratio, 0.99);
    EXPECT_GE(ratio, 0.5 - 1e-3);
}

TEST_F(EmphasisTest, MagnitudePathPreTimesDeIsIdentity) {
    settings->type = 0;
    pre->customTimeConstant = 1;
    pre->timeConstantUs = 50.0f;
    AlignedFloats planes(2 * Audio::kPlaneFloats), orig(2 * Audio::kPlaneFloats);
    dsptest::fillNoise(planes.p, 2 * Audio::kPlaneFloats, 3);
    std::copy(planes.p, planes.p + 2 * Audio::kPlaneFloats, orig.p);
    std::uint8_t toggle = 0;
    de->processPlanar(buffers, frame, planes.p, 2, nullptr, &toggle, nullptr);
    pre->processPlanar(buffers, frame, planes.p, 2, nullptr, &toggle, nullptr);
    EXPECT_EQ(toggle, 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i)
            ASSERT_NEAR(planes[c * Audio::kPlaneFloats + i], orig[c * Audio::kPlaneFloats + i], 1e-4);
}

// The digital filter's response follows the analytic curve across the whole
// band, up to close to the Nyquist frequency (no bins cleared from L/4 up).
TEST_F(EmphasisTest, FilterResponseFollowsTheCurveAcrossTheBand) {
    for (bool preEmphasis : {false, true}) {
        EmphasisP& e = preEmphasis ? static_cast<EmphasisP&>(*pre) : *de;
        settings->type = 0;
        e.customTimeConstant = preEmphasis;
        e.timeConstantUs = 50.0f;
        e.filterResponse = 1;
        AlignedFloats planes(2 * Audio::kPlaneFloats), out(2 * Audio::kPlaneFloats);
        planes[0] = 1.0f; // unit impulse
        std::uint8_t toggle = 0;
        e.processPlanar(buffers, frame, planes.p, 1, out.p, &toggle, nullptr);
        ASSERT_EQ(e.filterResponseActive, 1);
        for (int k = 0; k < kN; ++k) ASSERT_EQ(e.binGains[k / 2], 1.0f);
        const auto spectrum = dsptest::directDft(out.p, kN);
        for (double f : {100.0, 1000.0, 3183.0, 8000.0, 12000.0, 16000.0, 20000.0}) {
            const int k = int(std::lround(f * kN / 48000.0));
            const double mag = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            const double h = deEmphasis(9.8696049e-8, k * 48000.0 / kN);
            const double expected = preEmphasis ? 1.0 / h : h;
            // Bilinear warping grows towards the Nyquist frequency; designed
            // at eight times the rate it stays within 0.25 dB up to 20 kHz.
            EXPECT_NEAR(20 * std::log10(mag / expected), 0.0, f < 8000 ? 0.05 : 0.25)
                << (preEmphasis ? "pre " : "de ") << f;
        }
    }
}

// A time constant of 0 (or below) has no corner, so no filter response, never
// an infinite corner with NaN coefficients; at 0 the magnitude is flat as well.
TEST_F(EmphasisTest, ZeroTimeConstantHasNoFilterResponse) {
    for (float tau : {0.0f, -5.0f}) {
        pre->customTimeConstant = 1;
        pre->timeConstantUs = tau;
        pre->filterResponse = 1;
        AlignedFloats planes(2 * Audio::kPlaneFloats), out(2 * Audio::kPlaneFloats);
        dsptest::fillNoise(planes.p, kN, 5);
        std::uint8_t toggle = 0;
        pre->processPlanar(buffers, frame, planes.p, 1, out.p, &toggle, nullptr);
        EXPECT_EQ(pre->filterResponseActive, 0) << tau;
        for (int i = 0; i < kN; ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << tau << " " << i;
            if (tau == 0.0f) {
                ASSERT_NEAR(out[i], planes[i], 1e-5) << i;
            }
        }
    }
}

// The planar path's real gains leave the Nyquist bin as it is: a signal at
// exactly half the rate passes a de-emphasis unchanged unless the complex
// response is on.
TEST_F(EmphasisTest, RealGainsLeaveTheNyquistBinUnchanged) {
    settings->type = 0;
    de->customTimeConstant = 1;
    de->timeConstantUs = 50.0f;
    AlignedFloats planes(2 * Audio::kPlaneFloats), out(2 * Audio::kPlaneFloats);
    for (int i = 0; i < kN; ++i)
        planes[i] = (i % 2 ? -1000.0f : 1000.0f) + 500.0f * std::sin(2 * M_PI * 15000.0 * i / 48000.0);
    std::uint8_t toggle = 0;
    de->processPlanar(buffers, frame, planes.p, 1, out.p, &toggle, nullptr);
    ASSERT_EQ(de->filterResponseActive, 0);
    const auto spectrum = dsptest::directDft(out.p, kN);
    EXPECT_NEAR(spectrum[kN] / kN, 1000.0, 0.05); // the Nyquist bin, unscaled
    // The band below is de-emphasised as before.
    const int k = int(std::lround(15000.0 * kN / 48000.0));
    const double mag = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]) * 2 / kN;
    EXPECT_LT(mag, 0.5 * 500.0);
}

// An interleaved stereo block: the stereo spectrum handed back holds each
// channel's spectrum times the bin gains (the Nyquist bin as it was), the
// output is its inverse, on both paths and in place; checked bin by bin
// against a direct transform.
TEST_F(EmphasisTest, TheStereoBlockHandsBackItsGainedSpectrumAndItsInverse) {
    settings->type = 1; // 75 us
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    AlignedFloats in(2 * kN + 8), out(2 * kN + 8), spec(2 * kN + 8);
    dsptest::fillNoise(in.p, 2 * kN, 9);
    for (int i = 0; i < kN; ++i)
        in[2 * i + 1] = 0.25f * in[2 * i + 1] + 0.5f * float(std::sin(2 * M_PI * 9000.0 * i / 48000));
    // Bin k of channel c of N interleaved frames.
    auto bin = [](const float* x, int c, int k) {
        double re = 0, im = 0;
        for (int t = 0; t < kN; ++t) {
            const double a = -2.0 * M_PI * double((long(k) * t) % kN) / kN;
            re += x[2 * t + c] * std::cos(a);
            im += x[2 * t + c] * std::sin(a);
        }
        return std::pair<double, double>(re, im);
    };
    // Plain, SSE2 and (where the processor has it) AVX2, out of place and in
    // place; the vector paths give the plain path's samples bit for bit.
    const int paths = dsptest::Avx2PathScope::available() ? 3 : 2;
    std::vector<float> plain[2];
    for (int run = 0; run < 2 * paths; ++run) {
        const bool inPlace = run >= paths;
        const int path = run % paths;
        SCOPED_TRACE(testing::Message() << (path == 0 ? "plain" : path == 1 ? "SSE2" : "AVX2")
                                        << (inPlace ? ", in place" : ""));
        applyVectorSetting(path >= 1);
        const dsptest::Avx2PathScope avx2(path == 2);
        std::fill(spec.p, spec.p + 2 * kN + 8, 0.0f);
        AlignedFloats x(2 * kN + 8);
        std::copy(in.p, in.p + 2 * kN, x.p);
        float* result = inPlace ? x.p : out.p;
        de->process(buffers, frame, spec.p, x.p, result, nullptr);
        // A caller that does not want the spectrum gets the same samples and
        // its work space back as it was.
        AlignedFloats y(2 * kN + 8), yOut(2 * kN + 8), untouched(2 * kN + 8);
        std::copy(in.p, in.p + 2 * kN, y.p);
        std::fill(untouched.p, untouched.p + 2 * kN + 8, 7.0f);
        float* alone = inPlace ? y.p : yOut.p;
        de->process(buffers, frame, untouched.p, y.p, alone, nullptr, false);
        EXPECT_TRUE(std::equal(alone, alone + 2 * kN, result));
        if (path == 0) {
            plain[inPlace].assign(result, result + 2 * kN);
        } else {
            EXPECT_EQ(std::memcmp(result, plain[inPlace].data(), sizeof(float) * 2 * kN), 0);
        }
        EXPECT_TRUE(std::all_of(untouched.p, untouched.p + 2 * kN + 8,
                                [](float v) { return v == 7.0f; }));
        for (int k : {0, 1, 7, 100, 767, 1500, 2047, 2048}) {
            SCOPED_TRACE(k);
            const double g = k < kN / 2 ? de->binGains[k] : 1.0;
            for (int c = 0; c < 2; ++c) {
                const auto [re, im] = bin(in.p, c, k);
                const float* s4 = spec.p + 4 * k + 2 * c;
                EXPECT_NEAR(s4[0], g * re, 1e-4 * kN);
                EXPECT_NEAR(s4[1], g * im, 1e-4 * kN);
                const auto [outRe, outIm] = bin(result, c, k);
                EXPECT_NEAR(outRe, s4[0], 1e-4 * kN);
                EXPECT_NEAR(outIm, s4[1], 1e-4 * kN);
            }
        }
    }
    EXPECT_LT(de->binGains[1500], 0.5f); // the gains do de-emphasise
    applyVectorSetting(vectors);
}

// A flat response (the piecewise mode with no curve, as the multiband AGC's
// detector emphasis runs by default, or no emphasis at all) hands a caller
// that wants no spectrum its block itself, out of place and in place; the
// transforms' round trip it saves gives the same block to within their
// rounding. A sample that is not a number stays where it was rather than
// spreading over the block. Any curve that is not flat still transforms.
TEST_F(EmphasisTest, AFlatResponseHandsBackTheBlockItself) {
    AlignedFloats in(2 * kN + 8), out(2 * kN + 8), spec(2 * kN + 8), x(2 * kN + 8);
    dsptest::fillNoise(in.p, 2 * kN, 3);
    in[2 * 700 + 1] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int type;
        std::uint8_t mode, treble;
        bool flat;
    } const cases[] = {
        {"piecewise, no curve", 0, 1, 0, true},
        {"no emphasis", 7, 0, 0, true},
        {"piecewise treble curve", 0, 1, 1, false},
        {"50 us", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->type = c.type;
        de->curveMode = c.mode;
        de->trebleCurve = c.treble;
        de->process(buffers, frame, spec.p, in.p, out.p, nullptr, false);
        ASSERT_EQ(de->gainsFlat != 0, c.flat);
        std::copy(in.p, in.p + 2 * kN, x.p);
        de->process(buffers, frame, spec.p, x.p, x.p, nullptr, false);
        EXPECT_EQ(std::memcmp(out.p, x.p, sizeof(float) * 2 * kN), 0);
        const auto isNan = [](float v) { return std::isnan(v); };
        const int nans = int(std::count_if(out.p, out.p + 2 * kN, isNan));
        if (!c.flat) {
            EXPECT_EQ(nans, kN); // the transform spreads it over its channel
            continue;
        }
        EXPECT_EQ(std::memcmp(out.p, in.p, sizeof(float) * 2 * kN), 0);
        EXPECT_EQ(nans, 1);
        // The round trip that is no longer run: the same block within rounding.
        std::copy(in.p, in.p + 2 * kN, x.p);
        x[2 * 700 + 1] = 0.0f;
        de->process(buffers, frame, spec.p, x.p, out.p, nullptr, true);
        for (int i = 0; i < 2 * kN; ++i) ASSERT_NEAR(out[i], x[i], 1e-6f) << i;
    }
}

} // namespace
