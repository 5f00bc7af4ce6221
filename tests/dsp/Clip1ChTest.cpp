// The clipper engine's object, band filters, clip routines, gain smoother,
// limit fitting and low-band pass.
#include "ClipEngineSupport.h"
#include "ClipTestSignals.h"
#include "dsp/ClipPrimitives.h"
#include "dsp/OverlapFrame.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using cliptest::energyOf;
using cliptest::EngineRig;
using cliptest::peakOf;

class Clip1ChObjectTest : public dsptest::FftSuite {};

TEST_F(Clip1ChObjectTest, AFreshEngineRefusesToRunAndCountsIt) {
    std::unique_ptr<Clip1Ch> e(new Clip1Ch);
    EXPECT_EQ(e->descriptor, nullptr);
    EXPECT_EQ(e->thresholdWindow, nullptr);
    EXPECT_FALSE(e->canRun());
    std::vector<float> frame(4200, 1000.0f), s(4200, 0.0f);
    EXPECT_FALSE(e->clipBands(s.data(), frame.data(), false));
    e->clipLowBand(s.data(), 30.0f);
    EXPECT_EQ(frame, std::vector<float>(4200, 1000.0f));
    EXPECT_EQ(e->refusedRuns, 2u);
    EXPECT_EQ(e->passCounter, 0);
    // A frame above order 12 does not fit the engine's buffers.
    testsupport::ThreadFrame tf;
    tf.useRealWindows(13, 8192, 4096, 48000.0f);
    EXPECT_FALSE(e->configureFrame(tf.frame));
    EXPECT_FALSE(e->canRun());
}

class Clip1ChTest : public dsptest::FftSuite {
protected:
    EngineRig rig;
    Clip1Ch& e = *rig.engine;
    int n = rig.n();
};

TEST_F(Clip1ChTest, ConfigureFrameTakesTheFourFrameWindows) {
    EXPECT_TRUE(e.canRun());
    EXPECT_EQ(e.descriptor, &rig.frame.frame);
    EXPECT_EQ(e.fftSize, 4096);
    EXPECT_EQ(e.thresholdWindow, rig.frame.windows->outputWindow());
    EXPECT_EQ(e.overlapWindowA, rig.frame.windows->crossfadeWindow());
    EXPECT_EQ(e.weightWindow, rig.frame.windows->tailFadeWindow());
    EXPECT_EQ(e.overlapWindowB, rig.frame.windows->heavyOverlapWindow());
}

TEST_F(Clip1ChTest, BandFilterEdges) {
    const auto x = cliptest::musicWithTones(n, cliptest::kRate, 20000.0f);
    auto s = rig.spectrum(x);
    std::vector<float> out(n + 8);
    // All edges negative: silence.
    e.bandFilterToTime(s.data(), out.data(), -1, -1, -1, -1);
    EXPECT_EQ(peakOf(out.data(), n), 0.0f);
    // (0, 0, above fs/2): everything but the Nyquist bin.
    e.bandFilterToTime(s.data(), out.data(), 0, 0, 30000, 30000);
    auto expected = s;
    expected[n] = expected[n + 1] = 0.0f;
    std::vector<float> back(n + 8);
    platform::fftInverse(platform::fftSpec(12), expected.data(), back.data(), nullptr);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], back[i], 0.02f) << i;
    EXPECT_EQ(s, rig.spectrum(x)); // the input spectrum is kept
    // In place: the band collapses onto the DC bin only when the ramp-down ends at bin 1.
    const float binHz = cliptest::kRate / n;
    auto t = s;
    EXPECT_TRUE(e.bandFilterInPlace(t.data(), 0, 0, 0, 1.5f * binHz));
    t = s;
    EXPECT_FALSE(e.bandFilterInPlace(t.data(), 0, 0, 0, 2.5f * binHz));
    t = s;
    EXPECT_FALSE(e.bandFilterInPlace(t.data(), 0, 0, 0, 0.5f * binHz));
    // Ramps: (k − b1)/(b2 − b1 + 1) rising, 1 − (k − b3)/(b4 − b3 + 1) falling.
    t = s;
    e.bandFilterInPlace(t.data(), 10 * binHz, 14 * binHz, 20 * binHz, 23 * binHz);
    EXPECT_EQ(t[2 * 9], 0.0f);
    EXPECT_FLOAT_EQ(t[2 * 10], 0.0f);
    EXPECT_FLOAT_EQ(t[2 * 12], s[2 * 12] * 2.0f / 5.0f);
    EXPECT_FLOAT_EQ(t[2 * 16], s[2 * 16]);
    EXPECT_FLOAT_EQ(t[2 * 21], s[2 * 21] * (1.0f - 1.0f / 4.0f));
    EXPECT_EQ(t[2 * 23], 0.0f);
    // The filter's spectrum with its bins from zeroFrom on cleared is the
    // whole filter's with those bins 0, wherever zeroFrom falls: before the
    // band, on either ramp, in the pass band or past the last bin.
    std::vector<float> whole(n + 8, -1.0f);
    e.bandFilterSpectrum(s.data(), whole.data(), 10 * binHz, 14 * binHz, 20 * binHz, 23 * binHz);
    for (int zeroFrom : {0, 5, 12, 16, 21, 23, 40, n / 2, n / 2 + 1, Clip1Ch::kAllBins}) {
        SCOPED_TRACE(zeroFrom);
        std::vector<float> cut(n + 8, -1.0f);
        e.bandFilterSpectrum(s.data(), cut.data(), 10 * binHz, 14 * binHz, 20 * binHz, 23 * binHz,
                             zeroFrom);
        auto expected = whole;
        for (int k = std::min(zeroFrom, n / 2 + 1); k <= n / 2; ++k)
            expected[2 * k] = expected[2 * k + 1] = 0.0f;
        ASSERT_EQ(cut, expected);
    }
}

TEST_F(Clip1ChTest, SplitBandIntoKeepsTheSumAndMovesTheUpperPart) {
    const auto x = cliptest::musicWithTones(n, cliptest::kRate, 20000.0f, 4);
    for (float start : {200.0f, 0.0f}) {
        SCOPED_TRACE(start);
        std::vector<float> a(x.begin(), x.end()), b(n, 0.0f);
        a.resize(n + 8);
        for (int i = 0; i < n; ++i)
            b[i] = 0.25f * x[(i * 7) % n];
        std::vector<float> sum(n);
        for (int i = 0; i < n; ++i)
            sum[i] = a[i] + b[i];
        // A ramp end below two bins moves the whole signal (but its Nyquist part).
        const float end = start > 0.0f ? 500.0f : 10.0f;
        e.splitBandInto(a.data(), b.data(), start, end);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(a[i] + b[i], sum[i], 0.05f) << i;
        if (start == 0.0f) {
            // Only the Nyquist component stays: c·(−1)^i.
            const float c = rig.spectrum(x)[n] / n;
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(a[i], (i % 2 ? -c : c), 0.05f) << i;
        } else {
            // What stays in a lies below the ramp: nothing of the 1,320 Hz tone.
            auto sa = rig.spectrum(std::vector<float>(a.begin(), a.begin() + n));
            const int k = static_cast<int>(1320.0f * n / cliptest::kRate + 0.5f);
            EXPECT_LT(std::hypot(sa[2 * k], sa[2 * k + 1]), 1.0f);
        }
    }
}

// The split, under the flatter window or without it, moves the band with the
// same floats on the vector paths as on the plain one.
TEST_F(Clip1ChTest, SplitBandIntoGivesThePlainFloatsOnTheVectorPaths) {
    e.prepareSplitWeights();
    const auto x = cliptest::musicWithTones(n, cliptest::kRate, 20000.0f, 4);
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat);
        std::vector<float> a[2], b[2];
        for (bool vector : {false, true}) {
            dsptest::VectorPathScope scope(vector);
            a[vector].assign(x.begin(), x.end());
            a[vector].resize(n + 8);
            b[vector].assign(n, 0.0f);
            for (int i = 0; i < n; ++i)
                b[vector][i] = 0.25f * x[(i * 7) % n];
            e.splitBandInto(a[vector].data(), b[vector].data(), 200.0f, 500.0f, flat);
        }
        EXPECT_EQ(a[0], a[1]);
        EXPECT_EQ(b[0], b[1]);
        EXPECT_NE(b[0][0], 0.25f * x[0]);
    }
}

TEST_F(Clip1ChTest, LowPassQuadraticWithoutARampIsABrickWall) {
    const auto x = cliptest::musicWithTones(n, cliptest::kRate, 20000.0f);
    std::vector<float> out(n + 8);
    e.lowPassQuadratic(x.data(), out.data(), 1000.0f, 1000.0f);
    auto s = rig.spectrum(std::vector<float>(out.begin(), out.begin() + n));
    auto in = rig.spectrum(x);
    const int k2 = e.bandBin(1000.0f);
    EXPECT_NEAR(s[2 * (k2 - 1)], in[2 * (k2 - 1)], 0.5f);
    // Zero up to the transforms' rounding (bins of the input reach about 1e7).
    for (int k = k2; k <= n / 2; ++k)
        ASSERT_NEAR(std::hypot(s[2 * k], s[2 * k + 1]), 0.0f, 5.0f);
}

TEST_F(Clip1ChTest, SumLawBringsADcBandToItsLimitAndLeavesOneInsideAlone) {
    std::vector<float> r(n, 0.5f), x(n, 20000.0f);
    e.clipUpperFactor = 0.9f;
    e.clipStep(x.data(), r.data(), 1, true, true, 32768.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(x[i], 0.9f * 32768.0f * 0.5f, 0.05f);
    std::vector<float> inside(n, -10000.0f);
    e.finalClip(inside.data(), r.data(), true, 32768.0f);
    EXPECT_EQ(inside, std::vector<float>(n, -10000.0f));
}

TEST_F(Clip1ChTest, ClipStepPicksItsLaw) {
    std::vector<float> r(n, 0.5f), x(n), residue(n);
    dsptest::fillNoise(x.data(), n, 3);
    for (float& v : x)
        v *= 40000.0f;
    const auto in = x;
    // Pass 1 with the fold-back switched off: the hard law.
    e.foldBackDisabled = true;
    e.clipStep(x.data(), r.data(), 1, false, false, 32768.0f, 32768.0f, 0.0f);
    auto hard = in;
    clipper::hardClipResidue(hard.data(), r.data(), n, residue.data(), 32768.0f, 1.0f, 1.0f);
    EXPECT_EQ(x, hard);
    // Fold-back allowed, floor at the scale: the hard clip again.
    e.foldBackDisabled = false;
    x = in;
    e.clipStep(x.data(), r.data(), 3, false, false, 32768.0f, 32768.0f, 0.0f);
    EXPECT_EQ(x, hard);
    // Pass 2 without fold-back: the soft law, which pulls samples back beyond
    // the threshold (the residue is what the hard pass removed from the same input).
    x = in;
    e.clipStep(x.data(), r.data(), 1, true, false, 32768.0f, 0.0f, 0.0f);
    x = in;
    e.clipStep(x.data(), r.data(), 2, true, false, 32768.0f, 0.0f, 0.5f);
    EXPECT_LE(peakOf(x.data(), n), 16384.0f * 1.0001f);
    EXPECT_LT(energyOf(x.data(), n), energyOf(hard.data(), n));
}

TEST_F(Clip1ChTest, GainSmootherLeavesASignalUnderItsThresholdUnchanged) {
    const auto s = cliptest::speech(n + 1, cliptest::kRate, 9000.0f);
    std::vector<float> env(n, 0.5f), x(s.begin(), s.end());
    x.resize(n + 4);
    const auto before = x;
    e.smoothOvershootGain(x.data(), env.data(), 1, 32768.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(x[i], before[i]) << i;
    EXPECT_EQ(e.slotIndex, 1);
}

TEST_F(Clip1ChTest, GainSmootherBringsSpeechToItsThresholdFromSampleOneOn) {
    for (int os : {1, 2, 4}) {
        SCOPED_TRACE(os);
        e.reset();
        e.configureFrame(rig.frame.frame);
        const int len = n * os;
        const auto s = cliptest::speech(len + 4, cliptest::kRate * os, 40000.0f, 11 + os);
        std::vector<float> env(n), x(s.begin(), s.end());
        for (int i = 0; i < n; ++i)
            env[i] = 0.3f + 0.2f * rig.window()[i];
        const auto before = x;
        e.smoothOvershootGain(x.data(), env.data(), os, 32768.0f);
        int lowered = 0;
        for (int i = 1; i < len; ++i) {
            const float t = env[i / os] * 32768.0f;
            ASSERT_LE(std::fabs(x[i]), t * 1.0001f) << i;
            if (std::fabs(before[i]) <= t && std::fabs(x[i]) < std::fabs(before[i]))
                ++lowered;
        }
        EXPECT_GT(lowered, 0); // the look-ahead lowers samples ahead of a peak too
        EXPECT_EQ(x[len], 0.0f);
        for (int i = 1; i < len; ++i)
            ASSERT_LE(e.trebleWork[i], 1.0f);
    }
}

TEST_F(Clip1ChTest, GainSmootherCarriesItsRampIntoTheNextBlockOfTheSameCall) {
    // Block 1 ends inside a loud passage, so its slot keeps a lowered gain;
    // block 2 at the same call site starts quiet but still begins under 1.
    std::vector<float> env(n, 0.5f), loud(n + 4), quiet(n + 4, 1000.0f);
    for (int i = 0; i < n; ++i)
        loud[i] = 40000.0f * std::sin(0.05f * i);
    e.smoothOvershootGain(loud.data(), env.data(), 1, 32768.0f);
    EXPECT_LT(e.slotGain[0], 1.0f);
    EXPECT_EQ(e.slotIndex, 1);
    e.slotIndex = 0; // the block entry's restart
    const auto before = quiet;
    e.smoothOvershootGain(quiet.data(), env.data(), 1, 32768.0f);
    EXPECT_LT(quiet[1], before[1]);
    EXPECT_FLOAT_EQ(quiet[n - 1], before[n - 1]); // risen back to 1 by the end
    // Another call site (slot 1) starts from the reset state and leaves quiet audio alone.
    auto other = before;
    e.smoothOvershootGain(other.data(), env.data(), 1, 32768.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(other[i], before[i]) << i;
}

TEST_F(Clip1ChTest, GainSmootherDirectAndTableModesAgreeAtFullDepth) {
    e.overshootRatioGain = 0.0f;
    e.overshootRatioOffset = 1.0f;
    const auto s = cliptest::speech(n + 4, cliptest::kRate, 50000.0f, 21);
    std::vector<float> env(n, 0.4f), direct(s.begin(), s.end()), table = direct;
    e.smoothOvershootGain(direct.data(), env.data(), 1, 32768.0f);
    EngineRig other;
    other.engine->overshootRatioGain = 0.0f;
    other.engine->overshootRatioOffset = 1.0f;
    other.engine->smootherTableMode = true;
    other.engine->smoothOvershootGain(table.data(), env.data(), 1, 32768.0f);
    // Up to the save sample (where table mode restarts its ramp) both are one curve.
    const int save = std::max(rig.frame.frame.normOverlap, n - rig.frame.frame.normOverlap);
    for (int i = 0; i <= save; ++i)
        ASSERT_NEAR(table[i], direct[i], 1e-3f * 32768.0f) << i;
}

TEST_F(Clip1ChTest, FitLimitCurveAtUnityLevelIsTheThresholdWindow) {
    // g = 1: no raise and c stays 1, so every sample under the threshold gets w·32,768.
    const auto x = cliptest::musicWithTones(n, cliptest::kRate, 8000.0f);
    std::vector<float> work(n + 8), out(n);
    e.fitLimitCurve(x.data(), work.data(), out.data(), 1.0f, 1.0f + float(energyOf(x.data(), n)));
    for (int i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(out[i], rig.window()[i] * 32768.0f) << i;
}

TEST_F(Clip1ChTest, FitLimitCurveKeepsTheClippedShareOfEnergy) {
    // A bass-heavy band driven over the threshold at g = 0.7: the fitted
    // limit never falls below the flat threshold and removes about as much
    // energy from the band as clipping the raised band removes from it.
    const auto x = rig.windowedFrame(cliptest::bassHeavy(3 * n, cliptest::kRate, 45000.0f), 1);
    std::vector<float> work(n + 8), out(n);
    const float energy = 1.0f + float(energyOf(x.data(), n));
    e.fitLimitCurve(x.data(), work.data(), out.data(), 0.7f, energy);
    const float* w = rig.window();
    int limited = 0;
    for (int i = 0; i < n; ++i) {
        ASSERT_GE(out[i], w[i] * 32768.0f * 0.7f * 0.999f);
        if (out[i] < std::fabs(x[i]))
            ++limited;
    }
    EXPECT_GT(limited, n / 50);
}

// The paired fitting runs both threshold searches in shared sweeps (on the
// eight-lane path two levels to a register): on every path it must give the
// two single fittings' limits and work signal bit for bit, the single
// fittings taken on the four-lane path, and leave the gain smoother's slots
// as they leave them. The single fitting on each path is held to the same
// reference.
TEST_F(Clip1ChTest, PairedLimitFittingGivesTheTwoSingleFittingsBitForBit) {
    struct Case {
        const char* name;
        std::vector<float> stream;
        float gA, gB;
        bool smoother;
    };
    const Case cases[] = {
        {"bass, 0.85 then 0.6", cliptest::bassHeavy(3 * n, cliptest::kRate, 60000.0f), 0.85f, 0.6f,
         false},
        {"music, equal levels", cliptest::musicWithTones(3 * n, cliptest::kRate, 70000.0f), 0.7f,
         0.7f, false},
        // Equal levels on a loud bass, whose limit runs are long enough to
        // be flattened: the second fitting's runs are the first's.
        {"bass, equal levels", cliptest::bassHeavy(3 * n, cliptest::kRate, 90000.0f), 0.6f, 0.6f,
         false},
        {"speech, gain smoother", cliptest::speech(3 * n, cliptest::kRate, 60000.0f), 0.9f, 0.5f,
         true},
        // Equal levels under the smoother: each fitting still takes its own slot.
        {"speech, gain smoother, equal levels", cliptest::speech(3 * n, cliptest::kRate, 60000.0f),
         0.6f, 0.6f, true},
    };
    struct Path {
        const char* name;
        bool vector, eightLanes;
    };
    const Path paths[] = {
        {"plain", false, false}, {"four lanes", true, false}, {"eight lanes", true, true}};
    struct Fitted {
        std::vector<float> a, b, work;
        int slot;
        float depth[2];
    };
    auto fit = [&](const Case& c, const std::vector<float>& x, bool paired) {
        EngineRig r;
        r.engine->useGainSmoother = r.engine->secondStage = c.smoother;
        const float energy = 1.0f + float(energyOf(x.data(), n));
        Fitted f{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n + 8), 0, {}};
        // A work array aligned as the engine's own (the paired fitting then
        // shares one transform of the band between its two fittings).
        dsptest::AlignedFloats work(n + 8);
        if (paired) {
            r.engine->fitLimitCurvePair(x.data(), work.p, f.a.data(), c.gA, f.b.data(), c.gB,
                                        energy);
        } else {
            r.engine->fitLimitCurve(x.data(), work.p, f.a.data(), c.gA, energy);
            r.engine->fitLimitCurve(x.data(), work.p, f.b.data(), c.gB, energy);
        }
        std::copy(work.p, work.p + n + 8, f.work.begin());
        f.slot = r.engine->slotIndex;
        std::copy(r.engine->slotDepth, r.engine->slotDepth + 2, f.depth);
        return f;
    };
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
        return std::memcmp(x.data(), y.data(), sizeof(float) * x.size()) == 0;
    };
    dsptest::VectorPathScope vectorOn(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = rig.windowedFrame(c.stream, 1);
        Fitted reference;
        {
            dsptest::Avx2PathScope fourLanes(false);
            reference = fit(c, x, false);
        }
        // The fittings part where their levels differ.
        EXPECT_EQ(same(reference.a, reference.b), c.gA == c.gB);
        EXPECT_EQ(reference.slot, c.smoother ? 2 : 0);
        for (const Path& p : paths) {
            SCOPED_TRACE(p.name);
            if (p.eightLanes && !dsptest::Avx2PathScope::available())
                continue;
            dsptest::VectorPathScope vector(p.vector);
            dsptest::Avx2PathScope lanes(p.eightLanes);
            for (bool paired : {false, true}) {
                SCOPED_TRACE(paired ? "paired" : "single");
                const Fitted f = fit(c, x, paired);
                EXPECT_TRUE(same(f.a, reference.a));
                EXPECT_TRUE(same(f.b, reference.b));
                EXPECT_TRUE(same(f.work, reference.work));
                EXPECT_EQ(f.slot, reference.slot);
                EXPECT_EQ(std::memcmp(f.depth, reference.depth, sizeof f.depth), 0);
            }
        }
    }
}

TEST_F(Clip1ChTest, LowBandPassOnRealSignals) {
    struct Case {
        const char* name;
        std::vector<float> stream;
    };
    const int len = 8 * n;
    const Case cases[] = {
        {"speech", cliptest::speech(len, cliptest::kRate, 60000.0f)},
        {"music", cliptest::musicWithTones(len, cliptest::kRate, 60000.0f)},
        {"bass", cliptest::bassHeavy(len, cliptest::kRate, 70000.0f)},
        {"treble", cliptest::trebleHeavy(len, cliptest::kRate, 60000.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.reset();
        e.configureFrame(rig.frame.frame);
        const float* w = rig.window();
        const float upper = std::max(0.5f * e.levelCeiling + 0.5f, e.levelCeiling);
        for (int k = 0; k < 6; ++k) {
            const auto frame = rig.windowedFrame(c.stream, k);
            const auto s = rig.spectrum(frame);
            const auto keep = s;
            e.clipLowBand(s.data(), 30.0f);
            EXPECT_EQ(s, keep);
            EXPECT_EQ(e.passCounter, k + 1);
            EXPECT_GE(e.lastBassLevel, std::min(e.levelFloor, e.levelCeiling) - 1e-6f);
            EXPECT_LE(e.lastBassLevel, e.levelCeiling + 1e-6f);
            EXPECT_GE(e.lastLimitLevel, e.lastBassLevel);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(e.bandSignal[i], e.bassWork[i]);
                ASSERT_GE(e.limitCurve[i], w[i] * e.lastBassLevel * 0.999f) << i;
                ASSERT_LE(e.limitCurve[i],
                          w[i] * std::max(upper, e.limitBoostCeiling) * 1.0001f + 1e-6f)
                    << i;
            }
            // Nothing of the band or the rest lies far above 800 Hz.
            std::vector<float> sum(n + 8);
            for (int i = 0; i < n; ++i)
                sum[i] = e.bandSignal[i] + e.lowPassWork[i];
            auto ss = rig.spectrum(sum);
            double high = 0.0, all = 1e-9;
            for (int b = 0; b <= n / 2; ++b) {
                const double m =
                    double(ss[2 * b]) * ss[2 * b] + double(ss[2 * b + 1]) * ss[2 * b + 1];
                all += m;
                if (b * cliptest::kRate / n > 1200.0f)
                    high += m;
            }
            EXPECT_LT(high / all, 1e-3);
        }
    }
}

// With one bass clipping pass and an open ceiling every step of the pass is
// exact on both paths, so the vector forms (presence sums, bass crest,
// release holds) must give the plain pass bit for bit, block after block,
// the holds' rings and cascades carried between blocks included.
TEST_F(Clip1ChTest, LowBandPassGivesThePlainPassBitForBitInItsVectorForm) {
    const int len = 8 * n;
    for (const auto& stream : {cliptest::bassHeavy(len, cliptest::kRate, 70000.0f),
                               cliptest::musicWithTones(len, cliptest::kRate, 60000.0f)}) {
        EngineRig plain, vector;
        for (EngineRig* r : {&plain, &vector})
            r->engine->bassClipPasses = 1;
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            const auto s = plain.spectrum(plain.windowedFrame(stream, k));
            {
                dsptest::VectorPathScope scope(false);
                plain.engine->clipLowBand(s.data(), 30.0f);
            }
            {
                dsptest::VectorPathScope scope(true);
                vector.engine->clipLowBand(s.data(), 30.0f);
            }
            const Clip1Ch &a = *plain.engine, &b = *vector.engine;
            auto same = [](const float* x, const float* y, int count) {
                return std::memcmp(x, y, sizeof(float) * count) == 0;
            };
            EXPECT_TRUE(same(a.bandSignal, b.bandSignal, n));
            EXPECT_TRUE(same(a.lowPassWork, b.lowPassWork, n));
            EXPECT_TRUE(same(a.limitCurve, b.limitCurve, n));
            EXPECT_TRUE(same(&a.lastLimitLevel, &b.lastLimitLevel, 1));
            EXPECT_TRUE(same(&a.crestLow, &b.crestLow, 1));
            for (auto hold : {&Clip1Ch::releaseA, &Clip1Ch::releaseB}) {
                EXPECT_TRUE(same((a.*hold).ring, (b.*hold).ring, Clip1Ch::kReleaseRing));
                EXPECT_TRUE(same((a.*hold).cascade, (b.*hold).cascade, 4));
                EXPECT_EQ((a.*hold).position, (b.*hold).position);
            }
            // The bass was clipped: the first hold holds what the clip removed.
            EXPECT_GT(*std::max_element(a.releaseA.ring, a.releaseA.ring + Clip1Ch::kReleaseRing),
                      0.0f);
        }
    }
}

TEST_F(Clip1ChTest, LowBandPassWithoutBassClippingSplitsTheLowPassedFrame) {
    e.bassThresholdScale = 2.0f; // G·scale >= 1: the bass clipping stage is skipped
    const auto frame = rig.windowedFrame(cliptest::bassHeavy(4 * n, cliptest::kRate, 70000.0f), 1);
    const auto s = rig.spectrum(frame);
    e.clipLowBand(s.data(), 30.0f);
    std::vector<float> lp(n + 8);
    EngineRig ref;
    ref.engine->bandFilterToTime(s.data(), lp.data(), 0, 0, 530.0f, 800.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(e.bandSignal[i] + e.lowPassWork[i], lp[i], 0.05f) << i;
}

TEST_F(Clip1ChTest, LowBandPassModeThreeUsesAFlatLimit) {
    e.clipMode = 3;
    e.releaseSeconds = 0.0f; // no hold: no raise, and the level ring stays as it was
    const auto frame = rig.windowedFrame(cliptest::speech(4 * n, cliptest::kRate, 60000.0f), 1);
    const auto s = rig.spectrum(frame);
    e.clipLowBand(s.data(), 30.0f);
    const float upper = std::max(0.5f * e.levelCeiling + 0.5f, e.levelCeiling);
    const float* w = rig.window();
    EXPECT_EQ(e.lastLimitLevel, e.lastBassLevel);
    EXPECT_EQ(e.levelRingIndex, 0);
    // L = w · min(U, (G1 + G2)/2), the same factor at every sample.
    const float f = e.limitCurve[n / 2] / w[n / 2];
    EXPECT_LE(f, upper);
    EXPECT_GE(f, e.lastBassLevel);
    for (int i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(e.limitCurve[i], w[i] * f) << i;
}

TEST_F(Clip1ChTest, PassesAllocateNothing) {
    const auto frame = rig.windowedFrame(cliptest::speech(4 * n, cliptest::kRate, 60000.0f), 1);
    const auto s = rig.spectrum(frame);
    std::vector<float> x(frame), env(n, 0.5f);
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  e.clipLowBand(s.data(), 30.0f);
                  e.smoothOvershootGain(x.data(), env.data(), 1, 32768.0f);
              }),
              0u);
}

} // namespace
