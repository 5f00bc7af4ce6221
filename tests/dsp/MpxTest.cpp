// The multiplex generator: double sideband, mono, the filtered and Hilbert
// single sidebands, decoding, the quadrature difference and its low-pass.
#include "dsp/Mpx.h"

#include "platform/Fft.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using testsupport::toneAmplitude;

namespace {

constexpr double kRate = 192000.0;
constexpr int kN = 16384;
constexpr int kFrames = kN / 4;
/// Frequency of FFT bin k of the block.
double bin(int k) {
    return k * kRate / kN;
}
/// The subcarrier sits on a bin (38,003 Hz), so every product in a block is
/// periodic in it and a brick-wall low-pass separates them exactly.
const double kCarrier = bin(3243);

class MpxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void SetUp() override {
        m = std::make_unique<Mpx>();
        m->rate = static_cast<float>(kRate);
        for (int i = 0; i < kN; ++i) {
            const double p = 2 * M_PI * kCarrier * i / kRate;
            m->sine38[i] = m->sine38Half[i] = static_cast<float>(std::sin(p));
            m->cosine38[i] = m->cosine38Half[i] = static_cast<float>(std::cos(p));
        }
    }
    static std::vector<float> tone(double f, double a, double phase = 0.0) {
        std::vector<float> x(kN);
        for (int i = 0; i < kN; ++i)
            x[i] = static_cast<float>(a * std::sin(2 * M_PI * f * i / kRate + phase));
        return x;
    }
    /// Keeps the bins below `hz` (a brick wall over the whole block).
    static void lowpass(std::vector<float>& x, double hz) {
        std::vector<float> s(kN + 2);
        std::vector<float> work(platform::fftWorkSize());
        const platform::FftSpec* spec = platform::fftSpec(14);
        platform::fftForward(spec, x.data(), s.data(), work.data());
        for (int k = static_cast<int>(hz * kN / kRate); k <= kN / 2; ++k)
            s[2 * k] = s[2 * k + 1] = 0.0f;
        platform::fftInverse(spec, s.data(), x.data(), work.data());
    }
    double at(const std::vector<float>& x, double f) const {
        return toneAmplitude(x.data(), kN, f, kRate);
    }
    std::unique_ptr<Mpx> m;
};

// Generate, decode and a low-pass below the subcarrier give back L and R,
// for double sideband and for both mono settings.
TEST_F(MpxTest, DecodeAfterGenerateReturnsLeftAndRight) {
    struct Case {
        bool mono, override_;
        bool stereo; ///< the multiplex carries L - R
    };
    for (const Case c :
         {Case{false, true, true}, Case{true, true, true}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << "mono " << c.mono << " override " << c.override_);
        m->mono = c.mono;
        m->monoOverride = c.override_;
        const std::vector<float> L = tone(bin(86), 8000.0), R = tone(bin(256), 4000.0);
        std::vector<float> io = L, right(kN);
        m->generate(3, io.data(), R.data(), kFrames, 4, false);
        EXPECT_NEAR(at(io, bin(86)), 8000.0, 1.0);
        EXPECT_NEAR(at(io, kCarrier + bin(86)), c.stereo ? 4000.0 : 0.0, 1.0);
        m->decode(3, io.data(), right.data(), kFrames, 4, false, false, 1.0f);
        lowpass(io, 20000.0);
        lowpass(right, 20000.0);
        for (int i = 0; i < kN; i += 7) {
            if (c.stereo) {
                ASSERT_NEAR(io[i], L[i], 0.05f) << i;
                ASSERT_NEAR(right[i], R[i], 0.05f) << i;
            } else {
                ASSERT_NEAR(io[i], 0.5f * (L[i] + R[i]), 0.05f) << i;
                ASSERT_EQ(io[i], right[i]) << i;
            }
        }
    }
}

// The stored component goes in with the programme and comes out before the
// decoder sees it.
TEST_F(MpxTest, TheStoredComponentIsAddedAndTakenOffAgain) {
    const std::vector<float> pilot = tone(kCarrier / 2, 2949.0);
    std::copy(pilot.begin(), pilot.end(), m->windowedComposite);
    std::vector<float> io(kN, 0.0f), right(kN, 0.0f);
    m->generate(0, io.data(), right.data(), kFrames, 4, false);
    for (int i = 0; i < kN; i += 5)
        ASSERT_EQ(io[i], pilot[i]);
    m->decode(0, io.data(), right.data(), kFrames, 4, false, false, 1.0f);
    for (int i = 0; i < kN; i += 5)
        ASSERT_EQ(io[i], 0.0f);
}

// An L - R tone F: double sideband puts half of it at 38 kHz +- F; the Hilbert
// mode puts all of it (twice one sideband) at 38 kHz - F and nothing above;
// the filtered modes remove the upper side and double the lower one outside
// their transition band, so a synchronous decoder recovers L - R at its level.
TEST_F(MpxTest, SidebandModesMoveTheDifferenceToTheLowerSide) {
    struct Case {
        bool sideband;
        std::uint32_t type;
        double lower, upper;
    };
    const double F = bin(1280); // 15 kHz
    const Case cases[] = {{false, 4, 5000.0, 5000.0},
                          {true, 4, 10000.0, 0.0},
                          {true, 1, 10000.0, 0.0},
                          {true, 2, 10000.0, 0.0},
                          {true, 3, 10000.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sideband " << c.sideband << " type " << c.type);
        m->sidebandOn = c.sideband;
        m->sidebandAllowed = true;
        m->sidebandType = c.type;
        const std::vector<float> L = tone(F, 5000.0), R = tone(F, -5000.0);
        std::vector<float> io = L;
        m->generate(3, io.data(), R.data(), kFrames, 4, false);
        EXPECT_NEAR(at(io, kCarrier - F), c.lower, 10.0);
        EXPECT_NEAR(at(io, kCarrier + F), c.upper, 10.0);
        EXPECT_LT(at(io, F), 2.0); // no L + R
        std::vector<float> right(kN);
        m->decode(3, io.data(), right.data(), kFrames, 4, false, false, 1.0f);
        lowpass(io, 20000.0);
        EXPECT_NEAR(at(io, F), 5000.0, 10.0);
    }
    // Sideband on but not allowed in this block: double sideband.
    m->sidebandAllowed = false;
    std::vector<float> io = tone(F, 5000.0);
    const std::vector<float> R = tone(F, -5000.0);
    m->generate(3, io.data(), R.data(), kFrames, 4, false);
    EXPECT_NEAR(at(io, kCarrier + F), 5000.0, 10.0);
}

// Inside each filtered type's transition band: within A of 38 kHz both sides
// stay (double sideband), from A to B the upper side falls as
// sqrt((B - u) / (B - A)) and the lower one rises to 2 minus that, and the
// decoder still recovers L - R at its level. "Standard" (250 Hz, 1 kHz) is
// single sideband over nearly all the audio, "Optimal" (500 Hz, 12.67 kHz)
// tapers over it, and "Steep Optimal" (10 kHz, 12.67 kHz) keeps both sides up
// to 10 kHz.
TEST_F(MpxTest, EachFilteredSidebandTypeTapersTheUpperSideOverItsTransitionBand) {
    struct Case {
        std::uint32_t type;
        int bin; // of the L - R tone
        double a, b;
    };
    const Case cases[] = {{1, 427, 250.0, 1000.0},        {2, 43, 500.0, 12666.67},
                          {2, 427, 500.0, 12666.67},      {2, 853, 500.0, 12666.67},
                          {3, 85, 10000.0, 12666.67},     {3, 427, 10000.0, 12666.67},
                          {3, 853, 10000.0, 12666.67},    {3, 964, 10000.0, 12666.67}};
    // The upper side's gain at u Hz from the 38 kHz the filter is built on.
    const auto upperGain = [](double u, double a, double b) {
        return u <= a ? 1.0 : u >= b ? 0.0 : std::sqrt((b - u) / (b - a));
    };
    for (const Case& c : cases) {
        const double F = bin(c.bin);
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << F << " Hz");
        m->sidebandOn = true;
        m->sidebandAllowed = true;
        m->sidebandType = c.type;
        const std::vector<float> L = tone(F, 5000.0), R = tone(F, -5000.0);
        std::vector<float> io = L;
        m->generate(3, io.data(), R.data(), kFrames, 4, false);
        const double upper = 5000.0 * upperGain(kCarrier + F - 38000.0, c.a, c.b);
        const double lower = 5000.0 * (2.0 - upperGain(38000.0 - (kCarrier - F), c.a, c.b));
        EXPECT_NEAR(at(io, kCarrier + F), upper, 100.0);
        EXPECT_NEAR(at(io, kCarrier - F), lower, 100.0);
        std::vector<float> right(kN);
        m->decode(3, io.data(), right.data(), kFrames, 4, false, false, 1.0f);
        lowpass(io, 20000.0);
        EXPECT_NEAR(at(io, F), 5000.0, 100.0);
    }
}

// The quadrature difference: decode keeps 2 cos x d low-passed, the limit
// clamps it (0 clears it, 0.707 and above leave it), generate re-adds it.
TEST_F(MpxTest, TheQuadratureDifferenceSurvivesDecodeAndGenerate) {
    const double F = bin(512);
    std::vector<float> quad(kN);
    for (int i = 0; i < kN; ++i)
        quad[i] = static_cast<float>(3000.0 * std::sin(2 * M_PI * F * i / kRate)) * m->cosine38[i];
    for (const float limit : {1.0f, 0.0f}) {
        SCOPED_TRACE(limit);
        std::vector<float> io = quad, right(kN);
        m->decode(3, io.data(), right.data(), kFrames, 4, true, false, limit);
        EXPECT_TRUE(m->quadraturePresent.load());
        const std::vector<float> q(m->quadrature, m->quadrature + kN);
        if (limit == 0.0f) {
            for (int i = 0; i < kN; i += 3)
                ASSERT_EQ(q[i], 0.0f) << i;
            continue;
        }
        EXPECT_NEAR(at(q, F), 3000.0, 5.0);
        EXPECT_LT(at(q, 2 * kCarrier - F), 1.0); // the 76 kHz product is gone
        std::vector<float> zero(kN, 0.0f), out = zero;
        m->generate(3, out.data(), zero.data(), kFrames, 4, true);
        EXPECT_NEAR(at(out, kCarrier - F), 1500.0, 3.0);
        EXPECT_NEAR(at(out, kCarrier + F), 1500.0, 3.0);
    }
}

// The low-pass of the quadrature difference: bins from the cutoff up are
// zero, below the taper they pass; a cutoff below the taper width starts the
// taper at bin 0.
TEST_F(MpxTest, TheDifferenceLowpassCutsAtItsCutoff) {
    struct Case {
        float cutoff;
        double passed, stopped;
    };
    for (const Case c : {Case{16000.0f, bin(1000), bin(1400)}, Case{4000.0f, bin(200), bin(400)}}) {
        SCOPED_TRACE(c.cutoff);
        m->differenceCutoff = c.cutoff;
        std::vector<float> io(kN), right(kN);
        for (int i = 0; i < kN; ++i) {
            m->quadrature[i] =
                static_cast<float>(1000.0 * std::sin(2 * M_PI * c.passed * i / kRate) +
                                   1000.0 * std::sin(2 * M_PI * c.stopped * i / kRate));
        }
        m->generate(3, io.data(), right.data(), kFrames, 4, false); // sets the block length
        m->lowpassDifference(3);
        const std::vector<float> q(m->quadrature, m->quadrature + kN);
        EXPECT_NEAR(at(q, c.passed), 1000.0, 1.0);
        EXPECT_LT(at(q, c.stopped), 0.1);
    }
    m->differenceCutoff = 10.0f; // cutoff bin 0: everything goes
    for (int i = 0; i < kN; ++i)
        m->quadrature[i] = 500.0f;
    m->lowpassDifference(3);
    for (int i = 0; i < kN; i += 11)
        ASSERT_NEAR(m->quadrature[i], 0.0f, 1e-3f) << i;
}

TEST_F(MpxTest, NonFiniteInputBecomesSilenceAndIsCounted) {
    std::vector<float> io = tone(bin(86), 1000.0), right(kN, 0.0f);
    io[100] = NAN;
    right[200] = INFINITY;
    m->generate(3, io.data(), right.data(), kFrames, 4, false);
    EXPECT_EQ(io[100], 0.0f);
    EXPECT_EQ(io[200], 0.0f);
    EXPECT_EQ(m->nonFiniteSamples.load(), 2u);
}

} // namespace
