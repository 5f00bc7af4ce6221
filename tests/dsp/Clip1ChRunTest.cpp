// The clipper engine's block entry, clip loop, oversampled dispatcher,
// merge of clipped spectra and limit to a reference.
#include "ClipEngineSupport.h"
#include "ClipTestSignals.h"
#include "dsp/FrameHelpers.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

using cliptest::EngineRig;
using cliptest::kRate;
using dsptest::VectorPathScope;

class Clip1ChRunTest : public dsptest::FftSuite {
protected:
    EngineRig rig;
    Clip1Ch& e = *rig.engine;
    int n = rig.n();
    std::vector<float> work = std::vector<float>(4224, 0.0f);

    static float magnitude(const float* s, int k) { return std::hypot(s[2 * k], s[2 * k + 1]); }
    void clearTransforms() { std::fill(std::begin(e.transforms), std::end(e.transforms), 0u); }
    /// The limit window of 256-sample sub-frames crossfading over 128.
    void useLimitWindow() {
        std::vector<float> window(256);
        makeCrossfadeWindow(window.data(), 256, 128, false);
        for (int i = 0; i < 256; ++i)
            e.limitWindow[i] = std::sqrt(window[i]);
    }
};

TEST_F(Clip1ChRunTest, FourTimesDispatcherHalvesEqualOneWholeCall) {
    e.foldBackDisabled = true; // the residue laws
    std::vector<float> x(4 * n);
    dsptest::fillNoise(x.data(), x.size(), 11);
    for (float& v : x)
        v *= 30000.0f;
    for (bool vector : {false, true})
        for (int pass : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "vector " << vector << " pass " << pass);
            VectorPathScope scope(vector);
            std::vector<float> whole = x, halves = x;
            std::fill(e.clipResidue, e.clipResidue + 4 * n, 500.0f);
            e.clipStepOversampled4(3, whole.data(), e.thresholdWindow, pass, false, 8192.0f,
                                   7000.0f, 0.4f);
            const std::vector<float> residueWhole(e.clipResidue, e.clipResidue + 4 * n);
            std::fill(e.clipResidue, e.clipResidue + 4 * n, 500.0f);
            e.clipStepOversampled4(2, halves.data(), e.thresholdWindow, pass, false, 8192.0f,
                                   7000.0f, 0.4f);
            e.clipStepOversampled4(1, halves.data(), e.thresholdWindow, pass, false, 8192.0f,
                                   7000.0f, 0.4f);
            EXPECT_EQ(halves, whole);
            EXPECT_EQ(std::vector<float>(e.clipResidue, e.clipResidue + 4 * n), residueWhole);
            EXPECT_NE(whole, x);
        }
    // With fold-back in force a half call treats the whole signal.
    e.foldBackDisabled = false;
    std::vector<float> a = x, b = x;
    e.clipStepOversampled4(1, a.data(), e.thresholdWindow, 2, false, 8192.0f, 8192.0f, 0.0f);
    e.clipStepOversampled4(3, b.data(), e.thresholdWindow, 2, false, 8192.0f, 8192.0f, 0.0f);
    EXPECT_EQ(a, b);
    for (int i = 0; i < 4 * n; ++i)
        ASSERT_LE(std::fabs(a[i]), e.thresholdWindow[i / 4] * 8192.0f * 1.0001f) << i;
}

TEST_F(Clip1ChRunTest, FourTimesLawsOnSamplePhasesGiveTheInterleavedFloats) {
    // Samples and residues of every size, so that the laws clip, soften and pass.
    // The phase path holds its residue as phases too.
    std::vector<float> x(4 * n), phases(4 * n), residue(4 * n), residuePhases(4 * n);
    dsptest::fillNoise(x.data(), x.size(), 12);
    dsptest::fillNoise(residue.data(), residue.size(), 13);
    const auto asPhases = [&](const float* v) {
        std::vector<float> p(4 * n);
        for (int i = 0; i < 4 * n; ++i)
            p[(i % 4) * n + i / 4] = v[i];
        return p;
    };
    for (int i = 0; i < 4 * n; ++i) {
        x[i] *= 4.0e7f * static_cast<float>(1 + i % 5);
        residue[i] = 3000.0f * std::fabs(residue[i]);
    }
    phases = asPhases(x.data());
    residuePhases = asPhases(residue.data());
    const float scale = 1.0f / 4096.0f;
    for (bool vector : {false, true})
        for (int pass : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << "vector " << vector << " pass " << pass);
            VectorPathScope scope(vector);
            e.foldBackDisabled = true;
            e.clipUpperFactor = 0.9f;
            e.clipLowerFactor = 0.8f;
            ASSERT_TRUE(e.clipStepTakesPhases());
            std::vector<float> want(4 * n + 2), got(4 * n + 2);
            std::copy(residue.begin(), residue.end(), e.clipResidue);
            e.clipStepOversampled4(3, want.data(), e.thresholdWindow, pass, false, 8192.0f, 0.0f,
                                   0.3f, x.data(), scale);
            const std::vector<float> wantResidue = asPhases(e.clipResidue);
            std::copy(residuePhases.begin(), residuePhases.end(), e.clipResidue);
            e.clipStepPhases4(got.data(), e.thresholdWindow, pass, 8192.0f, 0.3f, phases.data(),
                              scale);
            for (int i = 0; i < 4 * n; ++i)
                ASSERT_EQ(got[(i % 4) * n + i / 4], want[i]) << "sample " << i;
            EXPECT_EQ(std::vector<float>(e.clipResidue, e.clipResidue + 4 * n), wantResidue);
            EXPECT_NE(wantResidue, residuePhases);

            // Phase 0 formed from the frame in place, n·frame[q] ± the
            // Nyquist bin, its phase in `phases` not read.
            const float nyquist = 2.5e6f;
            std::vector<float> frame(n), fromFrame = x, rest = phases;
            dsptest::fillNoise(frame.data(), frame.size(), 14);
            for (int q = 0; q < n; ++q) {
                frame[q] *= 3.0e4f;
                fromFrame[4 * q] =
                    frame[q] * static_cast<float>(n) + (q % 2 != 0 ? -nyquist : nyquist);
                rest[q] = std::numeric_limits<float>::quiet_NaN();
            }
            std::copy(residue.begin(), residue.end(), e.clipResidue);
            e.clipStepOversampled4(3, want.data(), e.thresholdWindow, pass, false, 8192.0f, 0.0f,
                                   0.3f, fromFrame.data(), scale);
            const std::vector<float> wantFromFrame = asPhases(e.clipResidue);
            std::copy(residuePhases.begin(), residuePhases.end(), e.clipResidue);
            std::copy(frame.begin(), frame.end(), got.begin());
            e.clipStepPhases4(got.data(), e.thresholdWindow, pass, 8192.0f, 0.3f, rest.data(),
                              scale, got.data(), nyquist);
            for (int i = 0; i < 4 * n; ++i)
                ASSERT_EQ(got[(i % 4) * n + i / 4], want[i]) << "from the frame, sample " << i;
            EXPECT_EQ(std::vector<float>(e.clipResidue, e.clipResidue + 4 * n), wantFromFrame);
        }
    // The gain smoother and the fold-back read the samples in their own order.
    e.clipUpperFactor = e.clipLowerFactor = 1.0f;
    e.foldBackDisabled = false;
    EXPECT_FALSE(e.clipStepTakesPhases());
}

// The peak-weighted ceiling under an open curve: the pull-down towards the
// marked peaks' ratios acts on many bins and every path (magnitude estimates
// eight or four bins at a time or one by one) gives it bit for bit.
TEST_F(Clip1ChRunTest, PeakWeightedCeilingPullsBinsDownAlikeOnEveryPath) {
    const auto frame =
        rig.windowedFrame(cliptest::musicWithTones(4 * n, kRate, 60000.0f), 1);
    const auto spectrum = rig.spectrum(frame);
    // A reference that follows the spectrum, and a flat one under marks on
    // every other bin: the window's weights are symmetric with a flat top, so
    // its strongest marked bins tie and the first of them must set the ratio.
    float mean = 0.0f; // of the bins the peak weighting works on (150 Hz to 4.5 kHz)
    for (int k = 13; k < 384; ++k)
        mean += magnitude(spectrum.data(), k) / 371.0f;
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat);
        std::vector<float> ref(n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k) {
            ref[k] = flat ? 1.5f * mean
                          : 0.6f * magnitude(spectrum.data(), k) * (1.0f + 0.3f * (k % 5));
            e.peakMarks[k] = k % (flat ? 2 : 7) == 0 ? 1.0f : 0.0f;
        }
        std::vector<float> results[3];
        const int widths = dsptest::Avx2PathScope::available() ? 3 : 2;
        initialiseVectorPaths(true, true);
        for (int width = 0; width < widths; ++width) {
            VectorPathScope scope(width >= 1);
            const dsptest::Avx2PathScope avx2(width == 2);
            results[width] = spectrum;
            e.limitSpectrumWithPeaks(results[width].data(), e.spectralCeiling, ref.data(), n,
                                     true, 1.0f);
        }
        for (int width = 1; width < widths; ++width)
            EXPECT_EQ(std::memcmp(results[0].data(), results[width].data(), sizeof(float) * (n + 2)),
                      0)
                << "width " << width;
        int lowered = 0;
        for (int k = 0; k <= n / 2; ++k)
            lowered += magnitude(results[0].data(), k) < 0.999f * magnitude(spectrum.data(), k);
        EXPECT_GT(lowered, 20);
    }
}

TEST_F(Clip1ChRunTest, MergeKeepsTheReferenceAndPullsBackConcentratedExcess) {
    std::vector<float> c(n + 2);
    dsptest::fillNoise(c.data(), c.size(), 4);
    for (float& v : c)
        v *= 1000.0f;
    c[1] = c[n + 1] = 0.0f;
    // Candidates equal to the reference: the reference in every band.
    {
        std::vector<float> hi = c, lo = c, mid = c, out = c;
        e.mergeClippedSpectra(hi.data(), lo.data(), mid.data(), out.data(), n, 0.0f);
        EXPECT_EQ(out, c);
        EXPECT_TRUE(e.peakSpectraUpdated);
    }
    // One dominant bin (1,000, above 4.5 kHz) that the high candidate lost
    // entirely: concentrated excess is pulled back, spread excess is not.
    c[2000] = 1e5f;
    c[2001] = 0.0f;
    struct Row {
        float concentrationFull;
        bool pulledBack;
    };
    for (const Row& r : {Row{1.0f, true}, Row{1e6f, false}}) {
        SCOPED_TRACE(r.concentrationFull);
        e.mergeConcentrationFull = r.concentrationFull;
        e.mergeConcentrationStart = 0.5f;
        std::vector<float> hi = c, lo = c, mid = c, out = c;
        hi[2000] = hi[2001] = 0.0f;
        e.mergeClippedSpectra(hi.data(), lo.data(), mid.data(), out.data(), n, 0.0f);
        const float m = magnitude(out.data(), 1000);
        if (r.pulledBack)
            EXPECT_GT(m, 0.95e5f);
        else
            EXPECT_EQ(m, 0.0f);
        EXPECT_GE(e.peakReductionSpectrum[1000], 1e5f - m - 1.0f);
        // Bins below 800 Hz come from the low candidate, untouched.
        EXPECT_EQ(out[20], c[20]);
    }
}

TEST_F(Clip1ChRunTest, LimitToReference) {
    useLimitWindow();
    const auto ref = cliptest::musicWithTones(n, kRate, 20000.0f);
    auto run = [&](std::vector<float> signal, std::vector<float> reference, bool singleStep) {
        std::vector<float> r(n + 2);
        std::copy(reference.begin(), reference.end(), r.begin());
        signal.resize(n + 2);
        e.limitToReference(work.data(), 8, 256, 128, singleStep, signal.data(), r.data(), r.data(),
                           true, -1, -1, 1.0f, 1.0f, 1.0f, -1.0f);
        signal.resize(n);
        r.resize(n);
        return std::make_pair(signal, r);
    };
    for (bool singleStep : {true, false}) {
        SCOPED_TRACE(singleStep);
        // Under its reference: unchanged apart from rounding.
        std::vector<float> under(n);
        for (int i = 0; i < n; ++i)
            under[i] = 0.5f * ref[i];
        const auto [kept, refAfter] = run(under, ref, singleStep);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(kept[i], under[i], 0.05f) << i;
        // The reference becomes its spectrum only on the whole-block path.
        EXPECT_EQ(refAfter == ref, singleStep);
        // Given a buffer of its own, the spectrum goes there and the reference
        // is kept; the signal comes out as from the limit in place.
        std::vector<float> own(ref.begin(), ref.end()), spectrum(n + 2, -1.0f), x(under);
        own.resize(n + 2);
        x.resize(n + 2);
        e.limitToReference(work.data(), 8, 256, 128, singleStep, x.data(), own.data(),
                           spectrum.data(), true, -1, -1, 1.0f, 1.0f, 1.0f, -1.0f);
        EXPECT_EQ(std::vector<float>(own.begin(), own.begin() + n), ref);
        EXPECT_EQ(std::vector<float>(x.begin(), x.begin() + n), kept);
        if (!singleStep) {
            EXPECT_EQ(std::vector<float>(spectrum.begin(), spectrum.begin() + n), refAfter);
        }
        // A silent reference silences it.
        const auto [silenced, unused] = run(ref, std::vector<float>(n, 0.0f), singleStep);
        EXPECT_LT(cliptest::peakOf(silenced.data(), n), 1e-3f);
    }
    // A block shorter than one sub-frame is left alone.
    EngineRig small(7);
    std::vector<float> x(130, 100.0f), r(130, 0.0f);
    small.engine->limitToReference(work.data(), 8, 256, 128, false, x.data(), r.data(), r.data(),
                                   true, -1, -1, 1.0f, 1.0f, 1.0f, -1.0f);
    EXPECT_EQ(x, std::vector<float>(130, 100.0f));
}

// What keeps under its reference passes the limits with their forwards
// alone: no sub-frame takes an inverse or the second limit, and the signal
// comes out as it went in, to rounding. A loud stretch in it is still pulled
// down towards its reference, through the limits' inverses, and where the
// whole-block limit changed the block every sub-frame's second limit runs.
TEST_F(Clip1ChRunTest, LimitToReferenceTransformsBackOnlyWhatItChanges) {
    useLimitWindow();
    const auto ref = cliptest::musicWithTones(n, kRate, 20000.0f);
    auto limit = [&](std::vector<float> x) {
        std::vector<float> r(ref.begin(), ref.end()), spectrum(n + 2);
        x.resize(n + 2);
        clearTransforms();
        e.limitToReference(work.data(), 8, 256, 128, false, x.data(), r.data(), spectrum.data(),
                           true, -1, -1, 1.0f, 1.125f, 1.25f, -1.0f);
        x.resize(n);
        return x;
    };
    std::vector<float> under(n);
    for (int i = 0; i < n; ++i)
        under[i] = 0.5f * ref[i];
    const auto kept = limit(under);
    const unsigned subFrames = (n - 256) / 128 + 1;
    EXPECT_EQ(e.transforms[8], 2 * subFrames); // each row's forward and each first limit's
    EXPECT_EQ(e.transforms[e.fftOrder], 3u);    // the whole-block limit's
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(kept[i], under[i], 0.01f) << i;

    constexpr int kFrom = 2048, kTo = 2176;
    std::vector<float> loud = under;
    for (int i = kFrom; i < kTo; ++i)
        loud[i] = 4.0f * ref[i];
    const auto limited = limit(loud);
    auto energy = [](const std::vector<float>& x, int from, int to) {
        return std::inner_product(x.begin() + from, x.begin() + to, x.begin() + from, 0.0);
    };
    EXPECT_LT(energy(limited, kFrom, kTo), 0.5 * energy(loud, kFrom, kTo));
    // The whole-block limit changed the block, so every sub-frame takes its
    // second limit again: one more forward each, besides the first limits'
    // inverses where they changed something.
    EXPECT_GT(e.transforms[8], 3 * subFrames);
}

// The ceiling rows the limit builds from its reference: each bin's magnitude,
// on the whole-block path the largest of it and its neighbours', the lowest
// four raised. The four- and eight-lane paths build the plain path's rows
// bit for bit, the rows of a silent stretch (the offset alone) included.
TEST_F(Clip1ChRunTest, LimitToReferenceBuildsItsCeilingRowsAlikeOnEveryPath) {
    useLimitWindow();
    auto ref = cliptest::musicWithTones(n, kRate, 20000.0f);
    std::fill(ref.begin() + 1024, ref.begin() + 1536, 0.0f);
    constexpr int kRows = 31; // (4,096 − 256) / 128 + 1 sub-frames
    auto rowsOf = [&](bool vector, bool singleStep, bool eightLanes = false) {
        VectorPathScope scope(vector);
        dsptest::Avx2PathScope lanes(eightLanes);
        std::vector<float> signal(ref.begin(), ref.end()), r(ref.begin(), ref.end());
        signal.resize(n + 2);
        r.resize(n + 2);
        e.limitToReference(work.data(), 8, 256, 128, singleStep, signal.data(), r.data(), r.data(),
                           true, -1, -1, 1.0f, 1.0f, 1.0f, -1.0f);
        return std::vector<float>(e.shortCeilingRows,
                                  e.shortCeilingRows + kRows * Clean1Ch::kShortRowFloats);
    };
    for (bool singleStep : {true, false}) {
        SCOPED_TRACE(singleStep);
        const auto plain = rowsOf(false, singleStep);
        const auto vector = rowsOf(true, singleStep);
        ASSERT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(float)), 0);
        if (dsptest::Avx2PathScope::available()) {
            const auto eight = rowsOf(true, singleStep, true);
            ASSERT_EQ(std::memcmp(plain.data(), eight.data(), plain.size() * sizeof(float)), 0);
        }
        // The first sub-frame's row against its spectrum taken here.
        std::vector<float> s(258);
        copyWithEdgeWindows(s.data(), ref.data(), 256, 128, false, true, e.limitWindow);
        platform::fftForward(platform::fftSpec(8), s.data(), s.data(), nullptr);
        const float raise[4] = {2.0f, 1.75f, 1.5f, 1.25f};
        for (int k = 0; k <= 128; ++k) {
            float expected = magnitude(s.data(), k);
            if (!singleStep) {
                for (int j = std::max(k - 1, 0); j <= std::min(k + 1, 128); ++j)
                    expected = std::max(expected, magnitude(s.data(), j));
                if (k < 4)
                    expected *= raise[k];
            }
            EXPECT_NEAR(plain[2 * k], expected, 1e-4f * expected + 1e-6f) << k;
            EXPECT_EQ(plain[2 * k + 1], plain[2 * k]) << k;
        }
    }
}

// A pass's limits after its inverse: the sub-frames read the inverse's
// samples unscaled where it left them, and the frame buffers end as after a
// scaled inverse into the current buffer, the one the limits end in and the
// samples of the other past the frames' reach, with crossfades whose frames
// reach the frame's end and crossfades whose frames stop short of it.
TEST_F(Clip1ChRunTest, SubFrameLimitsEndAsAfterAScaledInverse) {
    e.finalPassBoost = false;
    e.plainMode = false;
    e.highBandSplit = false;
    e.shortFrameOrder = 8;
    e.shortFrameLength = 256;
    std::vector<float> noise(n + 2);
    dsptest::fillNoise(noise.data(), noise.size(), 71);
    // Curves of equal floats per bin, low enough to limit.
    auto fillCurve = [&](float* curve, int floats, unsigned seed) {
        std::vector<float> v(static_cast<std::size_t>(floats));
        dsptest::fillNoise(v.data(), v.size(), seed);
        for (int k = 0; 2 * k + 1 < floats; ++k)
            curve[2 * k] = curve[2 * k + 1] = 2000.0f + 20000.0f * std::fabs(v[2 * k]);
    };
    fillCurve(e.spectralCeiling, n + 2, 72);
    fillCurve(e.shortCeilingRows, Clip1Ch::kShortRows * Clip1Ch::kShortRowFloats, 73);
    fillCurve(e.mediumCeilingRows, Clip1Ch::kMediumRows * Clip1Ch::kMediumRowFloats, 74);
    for (int i = 0; i < 256; ++i)
        e.shortWindow[i] = 0.5f + 0.5f * std::sin(3.14159265f * (i + 0.5f) / 256.0f);
    for (int i = 0; i < 1024; ++i)
        e.mediumWindow[i] = 0.5f + 0.5f * std::sin(3.14159265f * (i + 0.5f) / 1024.0f);
    std::vector<float> frame(n);
    for (int i = 0; i < n; ++i)
        frame[i] = 30000.0f * noise[i];
    std::vector<float> spectrum(n + 2);
    platform::fftForward(platform::fftSpec(e.fftOrder), frame.data(), spectrum.data(), nullptr);
    const int pass = 2, passes = 8;
    // The frame's inverse leaves its samples in the thread's scratch.
    ASSERT_TRUE(platform::fftInverseUnscaledMayUseScratch(platform::fftSpec(e.fftOrder),
                                                          e.frameSignal));
    struct Crossfades {
        int shortOne, medium;
        bool mediumFrames;
    } cases[] = {{128, 512, true}, {100, 300, true}, {64, 0, true}, {100, 512, false}};
    for (const Crossfades& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shortOne << "/" << c.medium << " " << c.mediumFrames);
        e.mediumFramePasses = c.mediumFrames ? 20 : 0;
        ASSERT_TRUE(e.passLimitsSubFrames(pass, passes));
        // As it runs: the spectrum in, the inverse and the limits in one call.
        std::copy(spectrum.begin(), spectrum.end(), e.frameSignal);
        std::fill(e.frameSignalAlt, e.frameSignalAlt + n, 7.0f);
        const int got = e.limitPassToCeilings(work.data(), pass, 0, passes, c.medium, c.shortOne,
                                              passes, true, true, 0.0f);
        const std::vector<float> gotBuffers[2] = {
            std::vector<float>(e.frameSignal, e.frameSignal + n),
            std::vector<float>(e.frameSignalAlt, e.frameSignalAlt + n)};
        // The same limit, the scaled inverse, then the limits of a pass
        // past the last spectral limit (the same gains without the boost).
        std::copy(spectrum.begin(), spectrum.end(), e.frameSignal);
        std::fill(e.frameSignalAlt, e.frameSignalAlt + n, 7.0f);
        e.limitPassSpectrum(e.frameSignal, pass, passes, true, true);
        e.inverse(e.frameSignal, e.fftOrder);
        const int want = e.limitPassToCeilings(work.data(), pass, 0, pass, c.medium, c.shortOne,
                                               passes, true, true, 0.0f);
        ASSERT_EQ(got, want);
        float* const buffers[2] = {e.frameSignal, e.frameSignalAlt};
        EXPECT_EQ(std::memcmp(gotBuffers[got].data(), buffers[want], sizeof(float) * n), 0);
        // The other buffer past the reach of the frames written into it.
        const int hop = 256 - c.shortOne;
        const int reach = ((n - 256) / hop) * hop + 256;
        const int other = 1 - got;
        EXPECT_EQ(std::memcmp(gotBuffers[other].data() + reach, buffers[other] + reach,
                              sizeof(float) * (n - reach)),
                  0);
    }
}

TEST_F(Clip1ChRunTest, ClipLoopRatesAndPassCounts) {
    const auto x = cliptest::musicWithTones(n, kRate, 60000.0f);
    e.sweepPrePasses = e.earlyPrePasses = 0;
    e.highBandSplit = false;
    struct Row {
        bool smoother, oversample;
        int passes, twoTimes;
        std::uint64_t base, twice, four;
    };
    // Each pass ends with the spectral limit (2 base-rate transforms); an
    // oversampled pass adds its up- and down-sampling transforms. At four
    // times the rate they are all of the base rate: the limit's inverse, the
    // frame's forward and three inverses up and four forwards down. With no
    // sub-frame limit after it, a pass hands its limited spectrum to the
    // next one, whose upsampling then runs no forward of its own.
    for (const Row& r : {Row{false, false, 8, 0, 16, 0, 0}, Row{true, false, 8, 0, 6, 0, 0},
                         Row{false, true, 3, 1, 2 + 2 * (1 + 4 + 4) - 2, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << r.smoother << r.oversample);
        e.useGainSmoother = e.secondStage = r.smoother;
        std::copy(x.begin(), x.end(), e.frameSignal);
        clearTransforms();
        const int b = e.runClipPasses(work.data(), r.oversample, 64, 512, r.passes, r.twoTimes, 0,
                                      true, 0.0f);
        EXPECT_EQ(b, 0); // no sub-frame limits: the result stays where it started
        EXPECT_EQ(e.transforms[12], r.base);
        EXPECT_EQ(e.transforms[13], r.twice);
        EXPECT_EQ(e.transforms[14], r.four);
        EXPECT_LT(cliptest::peakOf(e.frameSignal, n), cliptest::peakOf(x.data(), n));
    }
    e.useGainSmoother = e.secondStage = false;
}

// A four-times pre-pass that clips nothing takes the frame's spectrum in
// hand for its samples in place of their four forwards; one that clips
// runs them, and its frame comes out changed.
TEST_F(Clip1ChRunTest, AFourTimesPrePassRunsItsForwardsOnlyWhereItClips) {
    e.sweepPrePasses = 1;
    e.earlyPrePasses = 0;
    e.highBandSplit = false;
    e.foldBackDisabled = true; // the residue laws, on the samples' phases
    e.trebleRestoreMode = 0;
    std::fill(e.spectralCeiling, e.spectralCeiling + n + 2, 1e30f); // no spectral limit
    // Flat bounds: a quiet frame is under them at every sample between its
    // own, where the threshold window's ends would clip its ringing.
    const std::vector<float> flat(n, 1.0f);
    e.thresholdWindow = flat.data();
    auto prePass = [&](float level) {
        const auto x = cliptest::musicWithTones(n, kRate, level);
        std::copy(x.begin(), x.end(), e.frameSignal);
        clearTransforms();
        EXPECT_EQ(e.runClipPasses(work.data(), true, 64, 512, 0, 0, -1, true, 0.0f), 0);
        double moved = 0.0;
        for (int i = 0; i < n; ++i)
            moved = std::max(moved, static_cast<double>(std::fabs(e.frameSignal[i] - x[i])));
        return std::pair{e.transforms[e.fftOrder], moved};
    };
    const auto [quietTransforms, quietMoved] = prePass(2000.0f);
    const auto [loudTransforms, loudMoved] = prePass(200000.0f);
    EXPECT_EQ(quietTransforms + 4, loudTransforms);
    EXPECT_LT(quietMoved, 1.0);
    EXPECT_GT(loudMoved, 1000.0);
}

// Real programme driven over the clip level through the whole entry: the
// result lies under the frame ceiling (times the last pass's factor, 1 here)
// but for DC and what the sub-frame limits' overlap-add lets through: that
// leaks into the ceiling's valleys between strong bins, so the bound is on
// the energy above the ceiling, against the input's.
TEST_F(Clip1ChRunTest, EngineRunEndsUnderItsFrameCeiling) {
    const int total = 8 * n;
    struct Material {
        const char* name;
        std::vector<float> samples;
    };
    const Material materials[] = {{"speech", cliptest::speech(total, kRate, 90000.0f)},
                                  {"music", cliptest::musicWithTones(total, kRate, 90000.0f)},
                                  {"bass", cliptest::bassHeavy(total, kRate, 90000.0f)}};
    // Fraction of the energy of spectrum s above the ceiling.
    auto excessOf = [&](const std::vector<float>& s, const Clip1Ch& engine) {
        double above = 0.0, all = 0.0;
        for (int b = 1; b <= n / 2; ++b) {
            const double m = magnitude(s.data(), b);
            const double over = std::max(m - engine.spectralCeiling[2 * b], 0.0);
            above += over * over;
            all += m * m;
        }
        return all > 0.0 ? above / all : 0.0;
    };
    double worst = 0.0, plainWorst = 1.0;
    for (const Material& m : materials)
        for (bool oversample : {false, true}) {
            SCOPED_TRACE(testing::Message() << m.name << " oversample " << oversample);
            EngineRig fresh;
            Clip1Ch& engine = *fresh.engine;
            int frames = 0;
            for (int k = 0; k < 12; ++k) {
                const auto frame = fresh.windowedFrame(m.samples, k);
                if (cliptest::peakOf(frame.data(), n) < 40000.0f)
                    continue; // a pause: nothing to clip
                ++frames;
                std::vector<float> out(n + 8, 0.0f);
                EXPECT_FALSE(engine.process(work.data(), frame.data(), frame.data(), out.data(),
                                            oversample));
                // A plain clip at the threshold puts its products over the ceiling.
                std::vector<float> hard(n + 8, 0.0f);
                for (int i = 0; i < n; ++i)
                    hard[i] = std::clamp(frame[i], -32768.0f * fresh.window()[i],
                                         32768.0f * fresh.window()[i]);
                const double plainClip = excessOf(fresh.spectrum(hard), engine);
                const double after = excessOf(fresh.spectrum(out), engine);
                EXPECT_GT(plainClip, 20.0 * after);
                worst = std::max(worst, after);
                plainWorst = std::min(plainWorst, plainClip);
                EXPECT_LT(cliptest::peakOf(out.data(), n), cliptest::peakOf(frame.data(), n));
                EXPECT_GT(engine.outputLevel, 0.0f);
                EXPECT_LT(engine.outputLevel, 1.0f);
            }
            EXPECT_GE(frames, 4);
            EXPECT_EQ(engine.refusedRuns, 0u);
        }
    std::printf(
        "share of energy above the frame ceiling: at most %.3g (a plain clip: at least %.3g)\n",
        worst, plainWorst);
    EXPECT_LT(worst, 2e-5);
}

TEST_F(Clip1ChRunTest, EngineWithoutItsArraysPassesThrough) {
    e.roundInput = nullptr;
    const auto x = cliptest::speech(n, kRate, 50000.0f);
    std::vector<float> out(n, 0.0f);
    EXPECT_FALSE(e.process(work.data(), x.data(), x.data(), out.data(), false));
    EXPECT_EQ(out, x);
    EXPECT_EQ(e.refusedRuns, 1u);
}

} // namespace

// The second limit is left out only where it cannot change anything: where
// neither the whole-block limit nor the first limit of a sub-frame or of any
// sub-frame overlapping it changed the block, and only while the second
// factor is clearly above the first. With a second factor so high that no
// second limit changes anything (no inverse after it) and a whole-block
// limit that changes nothing, the transforms count exactly the sub-frames
// that take their second limit: the loud ones and those overlapping them,
// before as well as after. A sub-frame whose only excess is in its top bin
// counts as changed, and at a second factor of exactly 1.01 times the first
// no second limit is left out.
TEST_F(Clip1ChRunTest, LimitToReferenceSkipsOnlyTheSecondLimitsThatCannotChangeAnything) {
    useLimitWindow();
    const auto ref = cliptest::musicWithTones(n, kRate, 20000.0f);
    const unsigned subFrames = (n - 256) / 128 + 1;
    struct Case {
        const char* what;
        int from, to;       ///< the loud stretch
        bool nyquist;       ///< loud only at half the rate
        float secondFactor;
        unsigned changed;      ///< sub-frames whose first limit changes them (an inverse each)
        unsigned secondLimits; ///< sub-frames that take their second limit (0: all, at least)
    };
    // Sub-frame r covers samples 128 r .. 128 r + 255: 2048 .. 2175 lies in
    // sub-frames 15 and 16, which overlap 14 and 17.
    const Case cases[] = {
        {"a loud stretch in two sub-frames", 2048, 2176, false, 1000.0f, 2, 4},
        {"only the top bin over its curve, in every sub-frame", 0, n, true, 1000.0f, subFrames,
         subFrames},
        {"the second factor at 1.01 times the first", 2048, 2176, false, 1.01f, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> x(n + 2), r(ref.begin(), ref.end()), spectrum(n + 2);
        r.resize(n + 2);
        // At half the rate the reference holds a tone over the block and the
        // signal 1.5 times it: under the sub-frames' sine window a third of
        // the top bin leaks into the bin below, whose row takes its
        // neighbour's magnitude, so only the top bin is over its curve.
        const auto half = [](int i) { return (i & 1) ? -2000.0f : 2000.0f; };
        if (c.nyquist)
            for (int i = c.from; i < c.to; ++i)
                r[i] += half(i);
        for (int i = 0; i < n; ++i)
            x[i] = 0.5f * r[i];
        for (int i = c.from; i < c.to; ++i)
            x[i] = c.nyquist ? 0.5f * ref[i] + 1.5f * half(i) : 4.0f * ref[i];
        const std::vector<float> before(x.begin(), x.begin() + n);
        clearTransforms();
        e.limitToReference(work.data(), 8, 256, 128, false, x.data(), r.data(), spectrum.data(),
                           true, -1, -1, 1.0f, 1000.0f, c.secondFactor, -1.0f);
        // Each row's forward, each first limit's, the inverses of the first
        // limits that changed something, and the second limits' forwards.
        if (c.secondLimits > 0) {
            EXPECT_EQ(e.transforms[8], 2 * subFrames + c.changed + c.secondLimits);
        } else {
            EXPECT_GE(e.transforms[8], 3 * subFrames + c.changed);
        }
        // What is over the curve is pulled down: the stretch's energy, or
        // its part at half the rate.
        double loud = 0.0, limited = 0.0;
        for (int i = c.from; i < c.to; ++i) {
            loud += c.nyquist ? before[i] * half(i) : double(before[i]) * before[i];
            limited += c.nyquist ? x[i] * half(i) : double(x[i]) * x[i];
        }
        EXPECT_LT(limited, (c.nyquist ? 0.9 : 0.5) * loud) << "the loud stretch is pulled down";
    }
}
