// Phase rotator: the curve tables, and the time-domain rotator that applies
// the curve across overlapping frames with a flat magnitude response.
#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"

#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Checks how rotation settings, a sample rate and a transform order become cosine and sine tables
// per bin, and how PhaseRotationIIR applies that curve to a signal through a run of taps. The
// table tests set rate and order before asking for the coefficients, since both enter the result.
// The filter tests drive whole frames through a rig that owns the settings, the rotation and the
// filter, then compare delay, band power and waveform with the input. Settings are held by
// pointer, so a later edit takes effect at the next update or process call.
std::unique_ptr<PhaseRotation> tables(const PhaseRotationSettings* s, float rate, int order) {
    auto r = std::make_unique<PhaseRotation>(s);
    r->sampleRate = rate;
    r->setFftGeometry(order);
    r->updateCoefficients();
    return r;
}

TEST(PhaseRotation, ZeroRateBuildsTheTablesOf44100Hz) {
    PhaseRotationSettings s;
    auto zero = tables(&s, 0.0f, 12);
    auto cd = tables(&s, 44100.0f, 12);
    auto other = tables(&s, 48000.0f, 12);
    int differ = 0;
    for (int k = 0; k < 2048; ++k) {
        ASSERT_EQ(zero->cosTable[k], cd->cosTable[k]) << k;
        ASSERT_EQ(zero->sinTable[k], cd->sinTable[k]) << k;
        // Counts the bins that change with the rate; without this the equalities above could also
        // hold for tables that ignore the rate altogether.
        differ += other->cosTable[k] != cd->cosTable[k];
    }
    EXPECT_GT(differ, 1000);
    // 10000 x 4096 / 44100 = 928.8, cut down to 928.
    EXPECT_EQ(zero->bandLimit, 928); // 10 kHz at 44.1 kHz and 4,096 points
}

TEST(PhaseRotation, CurveRisesFromTheStartFrequencyTowardsTheTurns) {
    // 48 kHz, 1,024 points: bins of 46.875 Hz, no wobble below order 11.
    // Smoothness 0: the phase is 2β(f − F1)/(f − F1 + F2), half-way (β) at F1 + F2.
    PhaseRotationSettings s;
    s.startFrequency = 937.5f; // bin 20
    s.startSpeed = 1406.25f;   // 30 bins
    s.rotations = 0.25f;
    s.smoothness = 0.0f;
    auto r = tables(&s, 48000.0f, 10);
    for (int k = 0; k <= 20; ++k) {
        ASSERT_FLOAT_EQ(r->cosTable[k], 1.0f) << k;
        ASSERT_NEAR(r->sinTable[k], 0.0f, 1e-6f) << k;
    }
    // Bin 50 is F1 + F2, 20 + 30 bins: 2 x 0.25 x 30 / (30 + 30) = 0.25, a phase of a quarter of
    // pi.
    EXPECT_NEAR(r->cosTable[50], std::cos(M_PI * 0.25), 1e-5);
    EXPECT_NEAR(r->sinTable[50], std::sin(M_PI * 0.25), 1e-5);
    for (int k = 21; k < 512; ++k) {
        // Expressed in units of pi. The curve stays below 0.5, so atan2 never wraps and
        // neighbouring bins can be compared directly.
        const float phase = std::atan2(r->sinTable[k], r->cosTable[k]) / M_PI;
        ASSERT_GT(phase, std::atan2(r->sinTable[k - 1], r->cosTable[k - 1]) / M_PI) << k;
        ASSERT_LT(phase, 0.5f) << k; // approaches 2β = 0.5 from below
        // The stored phase is scaled by the transform length over 4096, a quarter here: 0.25 at
        // bin 50 is stored as 0.0625.
        ASSERT_NEAR(r->phaseTable[k], phase * 1024.0f / 4096.0f, 1e-5f) << k;
    }
    EXPECT_EQ(r->bandLimit, 213);
}

TEST(PhaseRotation, EdgeSettings) {
    struct Case {
        const char* name;
        float start, speed, rotations, smoothness;
        int order;
        bool allZero;
    };
    const Case cases[] = {
        {"no rotations below order 11", 700, 1400, 0, 0.98f, 10, true},
        {"no rotations at order 11 still wobbles", 700, 1400, 0, 0.98f, 11, false},
        {"smoothness 1 never leaves the start", 700, 1400, 4, 1.0f, 10, true},
    };
    for (const Case& c : cases) {
        PhaseRotationSettings s{1, c.start, c.speed, c.rotations, c.smoothness};
        auto r = tables(&s, 48000.0f, c.order);
        float worst = 0.0f;
        for (int k = 0; k < (1 << c.order) / 2; ++k) {
            // A sine of exactly 0 in every bin means that no bin is turned.
            worst = std::max(worst, std::fabs(r->sinTable[k]));
            // Cosine and sine must lie on the unit circle, otherwise the rotation would also
            // change the magnitude.
            ASSERT_NEAR(r->cosTable[k] * r->cosTable[k] + r->sinTable[k] * r->sinTable[k], 1.0f,
                        1e-5f);
        }
        if (c.allZero)
            EXPECT_EQ(worst, 0.0f) << c.name;
        else
            EXPECT_GT(worst, 0.1f) << c.name;
    }
    // Start frequency and speed below 1 Hz count as 1 Hz.
    PhaseRotationSettings tiny{1, 0.25f, 0.0f, 2.0f, 0.5f};
    PhaseRotationSettings one{1, 1.0f, 1.0f, 2.0f, 0.5f};
    auto a = tables(&tiny, 48000.0f, 10);
    auto b = tables(&one, 48000.0f, 10);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(a->cosTable[k], b->cosTable[k]) << k;
}

TEST(PhaseRotation, RecomputesOnlyWhenAnInputChanged) {
    PhaseRotationSettings s;
    auto r = tables(&s, 48000.0f, 12);
    // updateCoefficients raises the flag when it recomputes but does not lower it when nothing
    // changed, so the test clears it by hand before each step.
    r->changed = 0;
    r->updateCoefficients();
    EXPECT_EQ(r->changed, 0);
    r->setFftGeometry(11); // only the transform length
    r->updateCoefficients();
    EXPECT_EQ(r->changed, 1);
    r->changed = 0;
    // Edited in place: the rotation reads the settings through its pointer and notices the new
    // value itself.
    s.rotations = 3.0f;
    r->updateCoefficients();
    EXPECT_EQ(r->changed, 1);
}

std::vector<float> noise(int n, unsigned seed) {
    return frametest::gaussianNoise(n, seed);
}

/// Power per third-octave band between 150 Hz and 16 kHz, from Hann-windowed
/// 4,096-point segments of `x` starting at `from`.
std::vector<double> bandPowers(const std::vector<float>& x, int from, float rate) {
    constexpr int kN = 4096;
    const platform::FftSpec* spec = platform::fftSpec(12);
    // A real transform of 4096 points leaves 2049 complex bins, which need two floats more than
    // the input.
    std::vector<float> seg(kN + 2), work(2 * kN + 64);
    std::vector<double> bins(kN / 2 + 1, 0.0);
    // Segments overlap by half, and a remainder shorter than a full segment is dropped.
    for (int s = from; s + kN <= static_cast<int>(x.size()); s += kN / 2) {
        for (int i = 0; i < kN; ++i)
            seg[i] = x[s + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kN));
        platform::fftForwardInPlace(spec, seg.data(), work.data());
        for (int k = 0; k <= kN / 2; ++k)
            bins[k] += double(seg[2 * k]) * seg[2 * k] + double(seg[2 * k + 1]) * seg[2 * k + 1];
    }
    std::vector<double> bands;
    for (double f = 150.0; f < 16000.0; f *= std::pow(2.0, 1.0 / 3.0)) {
        double p = 0.0;
        // Both edges are cut to whole bins and the upper one is excluded, so a bin on a shared
        // edge goes to the higher band. At 48 kHz the first band, 150 to 189 Hz, covers bins 12 to
        // 15.
        for (int k = int(f * kN / rate); k < int(f * std::pow(2.0, 1.0 / 3.0) * kN / rate); ++k)
            p += bins[k];
        bands.push_back(p);
    }
    return bands;
}

struct IirRig {
    explicit IirRig(int order, int overlap, PhaseRotationSettings rs, PhaseRotationIirSettings is,
                    bool realWindows = false)
        : rotationSettings(rs), iirSettings(is) {
        if (realWindows)
            t.useRealWindows(order, 1 << order, overlap, 48000.0f);
        else
            t.useRecombiningWindows(order, 1 << order, overlap, 48000.0f);
        // Both objects keep pointers to the rig's own settings, which are declared before them and
        // so outlive them.
        rotation = std::make_unique<PhaseRotation>(&rotationSettings);
        iir = std::make_unique<PhaseRotationIIR>(&iirSettings);
    }
    std::vector<float> runOverlapAdd(const std::vector<float>& in, int frames) {
        auto out = frametest::runFramesOverlapAdd(t.frame, 1, {in}, frames, [&](float* planar) {
            // Each frame starts with all scratch buffers free, as the block claims what it needs
            // anew on every call.
            reset_ss(t.pool);
            iir->process(t.buffers, t.frame, planar, 1, *rotation, &toggle);
        }, t.windows->outputWindow());
        return out[0];
    }
    // Runs the frames without the output window that runOverlapAdd hands over, for tests that look
    // at the design rather than the sound.
    std::vector<float> run(const std::vector<float>& in, int frames) {
        auto out = frametest::runFrames(t.frame, 1, {in}, frames, [&](float* planar) {
            reset_ss(t.pool);
            iir->process(t.buffers, t.frame, planar, 1, *rotation, &toggle);
        });
        return out[0];
    }
    frametest::ThreadFrame t;
    PhaseRotationSettings rotationSettings;
    PhaseRotationIirSettings iirSettings;
    std::unique_ptr<PhaseRotation> rotation;
    std::unique_ptr<PhaseRotationIIR> iir;
    std::uint8_t toggle = 0;
};

/// Delay in samples of `out` against `in` at `hz`, from both signals' phase.
double phaseDelay(const std::vector<float>& in, const std::vector<float>& out, int from, double hz,
                  double rate) {
    double ai = 0, bi = 0, ao = 0, bo = 0;
    const double w = 2 * M_PI * hz / rate;
    for (std::size_t i = from; i < out.size(); ++i) {
        ai += in[i] * std::cos(w * i);
        bi += in[i] * std::sin(w * i);
        ao += out[i] * std::cos(w * i);
        bo += out[i] * std::sin(w * i);
    }
    // A delay of D samples shifts the output's angle by w x D, so the difference is -w x D and the
    // sign is turned back on return. Wrapping to plus or minus pi limits the answer to half a
    // period: 240 samples for 100 Hz at 48 kHz, more than the longest look-ahead tested.
    double d = std::atan2(bi, ai) - std::atan2(bo, ao);
    while (d < -M_PI)
        d += 2 * M_PI;
    while (d > M_PI)
        d -= 2 * M_PI;
    return -d / w;
}

TEST(PhaseRotationIIR, BelowTheRotationItDelaysByTheLookAhead) {
    // Below 200 Hz the curve has no phase: a 100 Hz tone comes out delayed
    // by the look-ahead, whatever the overlap.
    for (int overlap : {256, 700}) {
        for (int lookAhead : {20, 100}) {
            IirRig rig(10, overlap, PhaseRotationSettings{}, {lookAhead, 400}, true);
            const int hop = 1024 - overlap;
            const int frames = 200;
            std::vector<float> in(frames * hop + 1024);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = 1000.0f * static_cast<float>(std::sin(2 * M_PI * 100.0 * i / 48000.0));
            const auto out = rig.runOverlapAdd(in, frames);
            // Measuring from sample 8192 leaves out the start-up; 3 samples are about 2 degrees of
            // the 480-sample period.
            EXPECT_NEAR(phaseDelay(in, out, 8192, 100.0, 48000.0), lookAhead, 3.0)
                << "overlap " << overlap << " look-ahead " << lookAhead;
            EXPECT_EQ(rig.iir->tapCount(), lookAhead + 400);
        }
    }
}

TEST(PhaseRotationIIR, TheDefaultCurveTurnsThePhaseAndKeepsTheMagnitude) {
    IirRig rig(10, 512, PhaseRotationSettings{}, {100, 400}, true);
    const int frames = 300;
    const auto in = noise(frames * 512 + 1024, 4);
    const auto out = rig.runOverlapAdd(in, frames);
    // Magnitude: third-octave band powers within 0.25 dB of the input's.
    std::vector<float> delayed(out.begin() + 100, out.end());
    // The look-ahead of 100 samples was dropped from the output, so equal indices now refer to the
    // same moment; the input is cut to the same length.
    std::vector<float> source(in.begin(), in.begin() + delayed.size());
    const auto pin = bandPowers(source, 4096, 48000.0f);
    const auto pout = bandPowers(delayed, 4096, 48000.0f);
    for (std::size_t b = 0; b < pin.size(); ++b)
        EXPECT_NEAR(10.0 * std::log10(pout[b] / pin[b]), 0.0, 0.25) << "band " << b;
    // Phase: the delayed input no longer matches the waveform.
    double cross = 0, ein = 0, eout = 0;
    for (std::size_t i = 8192; i < delayed.size(); ++i) {
        cross += double(delayed[i]) * source[i];
        ein += double(source[i]) * source[i];
        eout += double(delayed[i]) * delayed[i];
    }
    // A pure delay would give a correlation near 1 once aligned. With band powers unchanged, a
    // value this low can only come from turned phases.
    EXPECT_LT(cross / std::sqrt(ein * eout), 0.5);
}

// The FIR along the line gives, for every length and tap count (lanes of
// sixteen and four and the scalar rest), the sum a plain loop takes in the
// same order, to the bit.
TEST(PhaseRotationIIR, TheFirAlongTheLineIsThePlainLoopsSumToTheBit) {
    // Long enough for the furthest read, index 4095 + 500 at the largest count and tap number.
    const auto line = noise(4096 + 512, 11);
    const auto taps = noise(512, 12);
    // t is the index of the last tap, not their number: 0 still applies one tap.
    for (const int t : {0, 1, 3, 160, 500}) {
        // The counts fall around the lane widths; 37 = 2 x 16 + 4 + 1 passes through all three
        // stages in one call.
        for (const int count : {1, 3, 4, 15, 16, 17, 37, 4096}) {
            std::vector<float> out(count, -1.0f);
            firAlongLine(line.data(), taps.data(), t, out.data(), count);
            for (int k = 0; k < count; ++k) {
                float acc = 0.0f;
                // Float addition depends on its order, so the terms are added from tap 0 upwards;
                // another order could differ in the last bits and fail the exact comparison.
                for (int i = 0; i <= t; ++i)
                    acc += taps[i] * line[k + i];
                ASSERT_EQ(out[k], acc) << "taps " << t << " count " << count << " at " << k;
            }
        }
    }
}

TEST(PhaseRotationIIR, SingleTapAndRebuildRules) {
    IirRig rig(10, 256, PhaseRotationSettings{}, {0, 0});
    const auto in = noise(4 * 768 + 1024, 5);
    rig.run(in, 4);
    ASSERT_TRUE(rig.iir->designed());
    EXPECT_EQ(rig.iir->tapCount(), 0); // one tap: the response's centre
    EXPECT_NE(rig.iir->taps()[0], 0.0f);
    // The entry behind the last tap is zero.
    EXPECT_EQ(rig.iir->taps()[1], 0.0f);
    EXPECT_EQ(rig.iir->binGain[0], 1.0f);
    EXPECT_EQ(rig.iir->designCount(), 1u);
    // The filter compares the settings with those of its last design, so this one edit leads to
    // exactly one new design, with 0 + 50 as the tap count.
    rig.iirSettings.lookBack = 50; // only the look-back
    rig.run(in, 2);
    EXPECT_EQ(rig.iir->designCount(), 2u);
    EXPECT_EQ(rig.iir->tapCount(), 50);
    rig.run(in, 2);
    EXPECT_EQ(rig.iir->designCount(), 2u); // unchanged: no new design
}

TEST(PhaseRotationIIR, WithoutScratchBuffersItKeepsItsTapsAndTriesAgain) {
    IirRig rig(10, 256, {1, 700, 1400, 0, 0.98f}, {32, 128});
    std::vector<float> planar(4224);
    for (int i = 0; i < 1024; ++i)
        planar[i] = float(i);
    const std::vector<float> before = planar;
    reset_ss(rig.t.pool);
    // Claims until the pool returns null, so the design finds no buffer to work in.
    while (claim_ss(rig.t.pool)) {
    }
    rig.iir->process(rig.t.buffers, rig.t.frame, planar.data(), 1, *rig.rotation, &rig.toggle);
    EXPECT_EQ(planar, before); // never designed: passes through
    EXPECT_EQ(rig.iir->designFailures.load(), 1u);
    reset_ss(rig.t.pool);
    // The settings are unchanged, yet the design is attempted again: a failed attempt is not
    // remembered as done.
    rig.iir->process(rig.t.buffers, rig.t.frame, planar.data(), 1, *rig.rotation, &rig.toggle);
    EXPECT_TRUE(rig.iir->designed());
    rig.iirSettings.lookAhead = 10; // a redesign without buffers keeps the old taps
    while (claim_ss(rig.t.pool)) {
    }
    rig.iir->process(rig.t.buffers, rig.t.frame, planar.data(), 1, *rig.rotation, &rig.toggle);
    // Still 32 + 128 from the first design; the new settings would give 10 + 128 = 138.
    EXPECT_EQ(rig.iir->tapCount(), 160);
    EXPECT_EQ(rig.iir->designFailures.load(), 2u);
}

} // namespace
