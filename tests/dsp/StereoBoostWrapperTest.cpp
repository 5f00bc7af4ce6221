// The multiband stereo enhancer: a programme without side passes unchanged,
// each band's values widen that band only and up to the largest increase,
// the output stays aligned with the input, and the reverb protection holds
// the widened block near the input's spectral envelope (or is skipped and
// counted when the pool has no buffer for it).
#include "dsp/StereoBoostWrapper.h"

#include "ClipTestSignals.h"
#include "FrameTestSupport.h"
#include "MultibandTestSupport.h"

#include "dsp/ScratchPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kOrder = 12, kN = 1 << kOrder, kOverlap = 1024, kHop = kN - kOverlap;
constexpr float kRate = 48000.0f;

/// One tone in the flat part of each widened band (2 … 5), on a whole bin
/// of the frame.
constexpr double kBandBins[4] = {20, 81, 323, 1400};
double binHz(double bin) {
    return bin * kRate / kN;
}

/// Values under which no band moves: thresholds out of reach, no attack.
StereoBoostSettings neutralValues() {
    StereoBoostSettings v;
    for (auto& band : v.bands) {
        band[StereoBoostSettings::kMaximumVolume] = 1e9f;
        band[StereoBoostSettings::kAttackSpeed] = 0.00001f;
        band[StereoBoostSettings::kDecaySpeed] = 0.0f;
    }
    return v;
}

/// Band `index` (from 0) follows its mid and side levels quickly.
void widen(StereoBoostSettings& v, int index) {
    v.bands[index][StereoBoostSettings::kMaximumVolume] = 0.01f * 32768.0f;
    v.bands[index][StereoBoostSettings::kAttackSpeed] = 0.00001f;
    v.bands[index][StereoBoostSettings::kDecaySpeed] = 0.01f;
}

struct Rig {
    explicit Rig(bool protection = false) : protect(protection ? 1 : 0) {
        tf.useRealWindows(kOrder, kN, kOverlap, kRate);
    }
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& in, int frames) {
        return frametest::runFrames(tf.frame, 2, in, frames, [&](float* planar) {
            reset_ss(tf.pool);
            block->process(tf.buffers, work.data(), tf.frame, planar, values);
        });
    }
    frametest::ThreadFrame tf;
    std::uint8_t protect;
    std::unique_ptr<StereoBoostWrapper> block = std::make_unique<StereoBoostWrapper>(&protect);
    StereoBoostSettings values = neutralValues();
    std::vector<float> work = std::vector<float>(2 * 4096);
};

/// Mid tones of 3,000 and side tones of `sideShare` × 3,000 in every band.
std::vector<std::vector<float>> bandTones(int n, float sideShare) {
    std::vector<std::vector<float>> x(2, std::vector<float>(n, 0.0f));
    for (int b = 0; b < 4; ++b) {
        const double w = 2 * M_PI * binHz(kBandBins[b]) / kRate;
        for (int i = 0; i < n; ++i) {
            const float mid = 3000.0f * float(std::sin(w * i + b));
            const float side = sideShare * 3000.0f * float(std::sin(w * i + 2 * b + 1));
            x[0][i] += mid + side;
            x[1][i] -= side - mid;
        }
    }
    return x;
}

/// Amplitude of the tone at `hz` in x[from …).
double toneAmplitude(const std::vector<float>& x, double hz, int from) {
    double c = 0, s = 0;
    const double w = 2 * M_PI * hz / kRate;
    for (std::size_t i = from; i < x.size(); ++i) {
        c += x[i] * std::cos(w * i);
        s += x[i] * std::sin(w * i);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(x.size() - from);
}

std::vector<float> side(const std::vector<std::vector<float>>& x) {
    std::vector<float> s(x[0].size());
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = x[0][i] - x[1][i];
    return s;
}

std::vector<float> mid(const std::vector<std::vector<float>>& x) {
    std::vector<float> m(x[0].size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = x[0][i] + x[1][i];
    return m;
}

TEST(StereoBoostWrapper, AProgrammeWithoutSidePassesUnchanged) {
    // Speech-like programme in both channels alike, every band widening as
    // hard as it can, protection off and on: with no side there is nothing
    // to widen and the bands add up to the input again.
    for (bool protection : {false, true}) {
        SCOPED_TRACE(protection);
        Rig rig(protection);
        for (int b = 0; b < 5; ++b)
            widen(rig.values, b);
        rig.values.multiply = 2.0f;
        const int frames = 10;
        auto mono = cliptest::speech(frames * kHop + kN, kRate, 12000.0f);
        auto out = rig.run({mono, mono}, frames);
        std::vector<float> expected(mono.begin(), mono.begin() + out[0].size());
        // The protection's frames drop their top bin, which the programme
        // touches only faintly: within 0.1 % of its 12,000 peak.
        const float tolerance = protection ? 12.0f : 0.05f;
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(mbtest::maxDifference(out[c], expected), tolerance) << "channel " << c;
        EXPECT_EQ(rig.block->splitter->skippedFrames, 0u);
        EXPECT_EQ(rig.block->unprotectedBlocks.load(), 0u);
    }
}

TEST(StereoBoostWrapper, EachBandsValuesWidenThatBandOnly) {
    const int frames = 14, settled = 8 * kHop;
    const auto in = bandTones(frames * kHop + kN, 0.3f);
    const auto sideIn = side(in);
    for (int target = 1; target < 5; ++target) {
        SCOPED_TRACE(target);
        Rig rig;
        widen(rig.values, target);
        const auto out = rig.run(in, frames);
        const auto sideOut = side(out);
        std::vector<float> sideRef(sideIn.begin(), sideIn.begin() + sideOut.size());
        for (int b = 0; b < 4; ++b) {
            const double hz = binHz(kBandBins[b]);
            const double ratio =
                toneAmplitude(sideOut, hz, settled) / toneAmplitude(sideRef, hz, settled);
            // The widened band's side reaches the largest increase (3): its
            // side level is 0.3 of its mid level, far above what the threshold allows.
            EXPECT_NEAR(ratio, b + 1 == target ? 3.0 : 1.0, b + 1 == target ? 0.15 : 0.03)
                << "tone of band " << b + 2;
        }
        const auto midOut = mid(out);
        const auto midIn = mid(in);
        EXPECT_LT(mbtest::maxDifference(
                      midOut, std::vector<float>(midIn.begin(), midIn.begin() + midOut.size())),
                  0.1f);
    }
}

TEST(StereoBoostWrapper, TheLargestIncreaseAndTheMultiplierSetTheWidening) {
    struct Case {
        float maxIncrease, multiply;
        bool notBelowOriginal;
        double ratio;
    };
    const Case cases[] = {{3.0f, 1.0f, true, 3.0},
                          {1.5f, 1.0f, true, 1.5},
                          {2.0f, 0.25f, true, 1.0},
                          {2.0f, 0.25f, false, 0.5}};
    const int frames = 14, settled = 8 * kHop;
    const auto in = bandTones(frames * kHop + kN, 0.3f);
    const auto sideIn = side(in);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.maxIncrease);
        SCOPED_TRACE(k.multiply);
        Rig rig;
        widen(rig.values, 2);
        rig.values.maxIncrease = k.maxIncrease;
        rig.values.multiply = k.multiply;
        rig.values.notBelowOriginal = k.notBelowOriginal;
        const auto sideOut = side(rig.run(in, frames));
        const double hz = binHz(kBandBins[1]);
        EXPECT_NEAR(
            toneAmplitude(sideOut, hz, settled) /
                toneAmplitude(std::vector<float>(sideIn.begin(), sideIn.begin() + sideOut.size()),
                              hz, settled),
            k.ratio, 0.05 * k.ratio);
    }
}

TEST(StereoBoostWrapper, TheOutputStaysAlignedWithTheInput) {
    // The enhancer works inside the chain's frames and adds no delay of its
    // own: the widened side lines up with the input's at lag 0.
    Rig rig;
    for (int b = 0; b < 5; ++b)
        widen(rig.values, b);
    const int frames = 10;
    const int n = frames * kHop + kN;
    auto l = mbtest::pinkNoise(n, 5, 3000.0f);
    auto r = mbtest::pinkNoise(n, 6, 1000.0f);
    for (int i = 0; i < n; ++i)
        r[i] += l[i];
    const auto out = rig.run({l, r}, frames);
    const auto sideOut = side(out);
    const auto sideIn = side({l, r});
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -64; lag <= 64; ++lag) {
        double sum = 0;
        for (int i = 4096; i + 64 < static_cast<int>(sideOut.size()); ++i)
            sum += static_cast<double>(sideOut[i]) * sideIn[i - lag];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    EXPECT_EQ(best, 0);
}

TEST(StereoBoostWrapper, TheReverbProtectionHoldsTheBlockNearTheInputsEnvelope) {
    // Side at half the mid level, widened twofold: each tone's combined level
    // rises by about 26 % without the protection and is held to 17.5 % with it.
    const int frames = 12, settled = 6 * kHop;
    const auto in = bandTones(frames * kHop + kN, 0.5f);
    auto level = [&](const std::vector<std::vector<float>>& x, int b) {
        const double hz = binHz(kBandBins[b]);
        return std::hypot(toneAmplitude(x[0], hz, settled), toneAmplitude(x[1], hz, settled));
    };
    std::vector<std::vector<float>> inCut = in;
    double unprotected = 0, protectedRise = 0;
    for (bool protection : {false, true}) {
        Rig rig(protection);
        widen(rig.values, 2); // band 3: the protection hardly limits its lowest bins
        const auto out = rig.run(in, frames);
        for (auto& c : inCut)
            c.resize(out[0].size());
        const double rise = level(out, 1) / level(inCut, 1);
        (protection ? protectedRise : unprotected) = rise;
    }
    EXPECT_GT(unprotected, 1.2);
    EXPECT_LT(protectedRise, 1.175 * 1.02);
    EXPECT_GT(protectedRise, 1.1);
}

TEST(StereoBoostWrapper, WithoutAScratchBufferTheProtectionIsSkippedAndCounted) {
    // The splitter's result exactly, as with the protection off.
    const int frames = 4;
    const auto in = bandTones(frames * kHop + kN, 0.5f);
    Rig off(false), starved(true);
    widen(off.values, 1);
    widen(starved.values, 1);
    const auto expected = off.run(in, frames);
    const auto got = frametest::runFrames(starved.tf.frame, 2, in, frames, [&](float* planar) {
        reset_ss(starved.tf.pool);
        while (claim_ss(starved.tf.pool)) {
        }
        starved.block->process(starved.tf.buffers, starved.work.data(), starved.tf.frame, planar,
                               starved.values);
    });
    EXPECT_EQ(got, expected);
    EXPECT_EQ(starved.block->unprotectedBlocks.load(), static_cast<std::uint32_t>(frames));
}

} // namespace
