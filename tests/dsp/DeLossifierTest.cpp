#include "dsp/DeLossifier.h"

#include "DspTestSupport.h"
#include "dsp/OverlapWindows.h"
#include "platform/Fft.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kN = 4096;
constexpr int kOverlap = 1024;
constexpr int kHop = kN - kOverlap;
constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kFrames = 12;
constexpr int kLength = kFrames * kHop + kN;

/// One stream per channel; every frame is the stream under the analysis window.
using Stream = std::vector<float>;

Stream tone(float amplitude, float hz) {
    Stream s(kLength);
    for (int i = 0; i < kLength; ++i)
        s[i] = amplitude * std::sin(6.2831853f * hz * i / kRate);
    return s;
}

/// A quiet noise bed, then high-frequency smear swelling over 1,536 samples
/// (the pre-echo a codec spreads over its transform window) into a loud
/// broadband attack at `attack` that decays over some 2,000 samples.
Stream castanet(int attack) {
    Stream s(kLength);
    std::vector<float> noise(kLength), hiss(kLength);
    dsptest::fillNoise(noise.data(), noise.size(), 3);
    dsptest::fillNoise(hiss.data(), hiss.size(), 4);
    for (int i = 0; i < kLength; ++i) {
        // Differenced noise: most of its energy lies high.
        const float high = i > 0 ? hiss[i] - hiss[i - 1] : 0.0f;
        float v = 40.0f * noise[i];
        if (i >= attack - 1536 && i < attack) {
            const float rise = (i - (attack - 1536)) / 1536.0f;
            v += 400.0f * high * rise * rise;
        }
        if (i >= attack)
            v += 30000.0f * noise[i] * std::exp(-(i - attack) / 600.0f);
        s[i] = v;
    }
    return s;
}

class DeLossifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, kOverlap, kRate);
        planes.assign(2 * kPlane + 64, 0.0f);
    }

    const float* a() const { return tf.windows->outputWindow(); }

    /// Runs frames 0 .. kFrames − 1 of the streams; `out[c]` collects every
    /// frame's output after its window is undone, at the frame's positions.
    void runStreams(const std::vector<Stream>& in, std::vector<Stream>& out, bool difference,
                    std::uint8_t toggle = 0) {
        const int channels = static_cast<int>(in.size());
        out.assign(channels, Stream(kLength, 0.0f));
        for (int f = 0; f < kFrames; ++f) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < kN; ++i)
                    planes[c * kPlane + i] = a()[i] * in[c][f * kHop + i];
            block.process(tf.buffers, tf.frame, planes.data(), channels, &toggle, difference);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < kN; ++i)
                    if (a()[i] > 0.5f)
                        out[c][f * kHop + i] = planes[c * kPlane + i] / a()[i];
        }
    }

    /// Sum of high-band magnitudes (bins 30 and up of a 256-point spectrum)
    /// of `s` from `start`, under the block's own sine window.
    float highBand(const Stream& s, int start) {
        std::vector<float> x(264);
        for (int i = 0; i < 256; ++i)
            x[i] = s[start + i] * std::sin(3.14159265f * i / 256.0f);
        platform::fftForwardInPlace(platform::fftSpec(8), x.data(), nullptr);
        float m = 0.0f;
        for (int k = 30; k <= 128; ++k)
            m += std::hypot(x[2 * k], x[2 * k + 1]);
        return m;
    }

    testsupport::ThreadFrame tf;
    DeLossifierSettings settings;
    DeLossifier block{&settings};
    std::vector<float> planes;
};

/// Where the output of a frame sample lies in the input stream: the block
/// reads its ring 2,880 + N samples behind the position up to which the
/// input is complete, which is one overlap before the frame's end.
constexpr int kDelay = DeLossifier::kLatency + kOverlap;

TEST_F(DeLossifierTest, ASteadyToneComesOutDelayedWithEveryGainAtOne) {
    EXPECT_EQ(block.streamLatency, 2880);
    const Stream in = tone(8000.0f, 3000.0f);
    std::vector<Stream> out;
    runStreams({in, in}, out, false);
    float worst = 0.0f;
    for (int t = 3 * kHop; t < (kFrames - 1) * kHop; ++t)
        worst = std::max(worst, std::fabs(out[0][t] - in[t - kDelay]));
    EXPECT_LT(worst, 0.5f);
    for (int s = 9; s <= 48; ++s)
        for (int b = 0; b < DeLossifier::kBands; ++b)
            ASSERT_FLOAT_EQ(block.bandGain[s][b], 1.0f) << s << " " << b;
    EXPECT_LT(block.display.detector[0].get(), 1e-6f);
}

TEST_F(DeLossifierTest, DifferenceModeWithNothingFoundIsSilence) {
    const Stream in = tone(8000.0f, 3000.0f);
    std::vector<Stream> out;
    runStreams({in}, out, true);
    float worst = 0.0f;
    for (int t = 3 * kHop; t < (kFrames - 1) * kHop; ++t)
        worst = std::max(worst, std::fabs(out[0][t]));
    EXPECT_LT(worst, 0.05f);
}

TEST_F(DeLossifierTest, PreEchoBeforeAnAttackIsLoweredButNotBelowTheBackground) {
    const int attack = 8 * kHop + 1500;
    const Stream in = castanet(attack);
    std::vector<Stream> out;
    runStreams({in}, out, false);
    // Output time t carries input time t − kDelay.
    auto outHigh = [&](int inputStart) { return highBand(out[0], inputStart + kDelay); };
    float inPre = 0.0f, outPre = 0.0f;
    for (int s = 1; s <= 6; ++s) { // steps inside the smear
        inPre += highBand(in, attack - 128 * s - 256);
        outPre += outHigh(attack - 128 * s - 256);
    }
    std::printf("high-band pre-echo level %.4g in, %.4g out\n", inPre, outPre);
    EXPECT_LT(outPre, 0.7f * inPre);
    float bed = 0.0f;
    for (int s = 0; s < 6; ++s) // as many steps of the bed well before
        bed += highBand(in, attack - 3000 - 128 * s);
    EXPECT_GT(outPre, bed / settings.strength);
    // The attack itself is kept.
    EXPECT_NEAR(outHigh(attack + 64), highBand(in, attack + 64), 0.2f * highBand(in, attack + 64));
    for (int s = 9; s <= 48; ++s)
        for (int b = 0; b <= 2; ++b)
            ASSERT_EQ(block.bandGain[s][b], 1.0f) << s << " " << b;
}

TEST_F(DeLossifierTest, LeftChannelOnlyDelaysTheOtherChannelUnchanged) {
    settings.leftChannelOnly = true;
    const Stream in = castanet(8 * kHop + 1500);
    std::vector<Stream> out;
    runStreams({in, in}, out, false);
    float worst = 0.0f, changed = 0.0f;
    for (int t = 3 * kHop; t < (kFrames - 1) * kHop; ++t) {
        worst = std::max(worst, std::fabs(out[1][t] - in[t - kDelay]));
        changed = std::max(changed, std::fabs(out[0][t] - in[t - kDelay]));
    }
    EXPECT_LT(worst, 0.05f);
    EXPECT_GT(changed, 10.0f);
}

TEST_F(DeLossifierTest, ResultsDoNotDependOnTheChannelOrder) {
    const Stream left = castanet(8 * kHop + 1500), right = tone(5000.0f, 2000.0f);
    std::vector<Stream> first, second;
    runStreams({left, right}, first, false, 0);
    block.initialised = 0;
    runStreams({left, right}, second, false, 1);
    EXPECT_EQ(first, second);
}

TEST_F(DeLossifierTest, AFrameWithoutWindowTablesPassesThroughCounted) {
    OverlapFrame bare = tf.frame;
    bare.windows = nullptr;
    for (int i = 0; i < kN; ++i)
        planes[i] = static_cast<float>(i);
    const std::vector<float> before(planes);
    std::uint8_t toggle = 0;
    block.process(tf.buffers, bare, planes.data(), 1, &toggle, false);
    EXPECT_EQ(planes, before);
    EXPECT_EQ(block.passThroughCount.load(), 1u);
    EXPECT_EQ(toggle, 1);
}

// An attack after a quiet bed, plain and in difference mode: the output's RMS
// over the frames and two samples around the attack against the figures the
// block gave before its overlap-add ran in runs between the ring's wraps (the
// same sums, so equal up to the transforms' rounding on another machine).
TEST_F(DeLossifierTest, TheResynthesisKeepsItsResultsPlainAndInDifferenceMode) {
    struct Case {
        bool difference;
        float reference[3]; ///< RMS, samples 400 before the attack and 700 after it
    };
    const Case cases[] = {
        {false, {1501.65857f, 42.8390274f, 6355.68848f}},
        {true, {15.7837343f, 61.0429916f, 0.0f}},
    };
    const int attack = 8 * kHop + 1500;
    const Stream in = castanet(attack);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        DeLossifier fresh{&settings};
        std::vector<Stream> out;
        std::uint8_t toggle = 0;
        const int channels = 1;
        out.assign(channels, Stream(kLength, 0.0f));
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < kN; ++i)
                planes[i] = a()[i] * in[f * kHop + i];
            fresh.process(tf.buffers, tf.frame, planes.data(), channels, &toggle, c.difference);
            for (int i = 0; i < kN; ++i)
                if (a()[i] > 0.5f)
                    out[0][f * kHop + i] = planes[i] / a()[i];
        }
        double sum = 0.0;
        for (float v : out[0]) sum += double(v) * v;
        const float got[3] = {static_cast<float>(std::sqrt(sum / kLength)),
                              out[0][attack + kDelay - 400], out[0][attack + kDelay + 700]};
        for (int v = 0; v < 3; ++v) {
            EXPECT_NEAR(got[v], c.reference[v], 1e-5f * std::fabs(c.reference[v]) + 1e-3f) << v;
        }
    }
}

} // namespace

namespace {

/// The gain search of one channel as the plain rule states it, band by band
/// and step by step, from the band energies `E` of `S` steps.
void plainGains(const float (*E)[16], int S, float strength, float (*G)[16]) {
    constexpr int kBands = DeLossifier::kBands;
    for (int s = 0; s < S; ++s)
        for (int b = 0; b < kBands; ++b)
            G[s][b] = (s > 8 && s <= S - 9) ? 1.0f : 0.0f;
    if (S - 9 > 18)
        for (int r = 18; r <= S - 10; ++r)
            for (int b = 0; b < kBands; ++b) {
                if (b <= 2) {
                    for (int j = r - 9; j <= r - 1; ++j)
                        G[j][b] = 1.0f;
                    continue;
                }
                float w = E[r + 3][b] / E[r][b];
                const float base = std::max(E[r][b], E[r + 1][b]);
                for (int j = 4; j <= 8; ++j)
                    w = std::max(w, E[r + j][b] / base);
                float P = 1.0f;
                for (int j = r - 18; j <= r - 10; ++j)
                    P = std::max(P, E[j][b]);
                const float rise = E[r][b] / E[r - 3][b] - 1.0f;
                const float above = 0.25f * E[r][b] / P - 0.25f;
                const float amount = std::max(0.0f, std::min(3.0f / w, 1.0f) * rise * above);
                const float g = 1.0f / (1.0f + amount);
                for (int j = r - 9; j <= r - 1; ++j)
                    G[j][b] = std::min(G[j][b], g);
            }
    for (int b = 0; b < kBands; ++b) {
        float Mb = 0.0f;
        for (int i = 0; i <= S - 9; ++i)
            Mb = std::max(Mb, std::max(E[i + 4][b], E[i + 5][b]) /
                                  std::max({E[i][b], E[i + 1][b], E[i + 2][b]}));
        if (S - 9 <= 9)
            continue;
        for (int s = 18; s <= S - 1; ++s) {
            const float q = std::max(E[s - 9][b], E[s - 8][b]) / E[s - 11][b];
            const float f = std::max(2.0f / Mb * q - 1.0f, 0.0f) * q;
            for (int k = 0; k < 10; ++k) {
                float& g = G[s - 9 + k][b];
                g = std::min(g + f * (1.0f - 0.1f * static_cast<float>(k)), 1.0f);
            }
        }
        for (int s = 9; s <= S - 10; ++s) {
            float after = 1.0f, before = 1.0f;
            for (int j = s; j <= s + 8; ++j)
                after += E[j][b];
            for (int j = s - 9; j <= s - 1; ++j)
                before += E[j][b];
            const float k = std::clamp(after / before - 2.0f, 0.0f, 1.0f);
            G[s][b] = std::min((G[s][b] - 1.0f) * k + 1.0f, 1.0f);
        }
    }
    const float weights[4] = {1.0f, 0.25f, 0.125f, 0.0675f};
    for (int s = 0; s < S; ++s) {
        float g[kBands];
        std::copy(G[s], G[s] + kBands, g);
        for (int b = 3; b < kBands; ++b) {
            float sum = 0.0f, total = 0.0f;
            for (int o = -3; o <= 3; ++o)
                if (b + o >= 2 && b + o < kBands) {
                    sum += weights[std::abs(o)] * g[b + o];
                    total += weights[std::abs(o)];
                }
            G[s][b] = sum / total;
        }
    }
    if (S - 10 >= 18)
        for (int r = 18; r <= S - 10; ++r)
            for (int b = 0; b < kBands; ++b) {
                float m = 0.0f;
                for (int j = r - 18; j <= r - 10; ++j)
                    m += E[j][b];
                m /= 9.0f;
                for (int j = r - 9; j <= r - 1; ++j)
                    G[j][b] = std::max(G[j][b], std::min(m / (strength * E[j][b]), 1.0f));
            }
}

// The block's gains, four bands at a time with each row's attack raises
// held in a register, against the plain rule on the energies it measured:
// the same floats in every frame of an attack, for strengths below, at and
// above the background floor's limit of 1.
TEST_F(DeLossifierTest, TheGainsAreThePlainRulesStepForStep) {
    const Stream in = castanet(8 * kHop + 1500);
    const int S = (kN + 3201) / 128;
    for (const float strength : {0.5f, 1.5f, 6.0f}) {
        SCOPED_TRACE(strength);
        settings.strength = strength;
        DeLossifier fresh{&settings};
        std::uint8_t toggle = 0;
        int reduced = 0;
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < kN; ++i)
                planes[i] = a()[i] * in[f * kHop + i];
            fresh.process(tf.buffers, tf.frame, planes.data(), 1, &toggle, false);
            float expected[DeLossifier::kMaxSteps][16];
            plainGains(fresh.bandEnergy, S, std::max(1.0f, strength), expected);
            for (int s = 0; s < S; ++s)
                for (int b = 0; b < DeLossifier::kBands; ++b) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(fresh.bandGain[s][b]),
                              std::bit_cast<std::uint32_t>(expected[s][b]))
                        << "frame " << f << " step " << s << " band " << b << ": "
                        << fresh.bandGain[s][b] << " against " << expected[s][b];
                    reduced += expected[s][b] < 1.0f && s > 8 && s <= S - 9;
                }
        }
        EXPECT_GT(reduced, 0) << "the attack lowers some gains";
    }
}

} // namespace
