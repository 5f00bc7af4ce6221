// The DFT resampler, 176.4 kHz to 38.4 kHz: frame timing, the measurements a
// rate converter is judged by (passband flatness, stop-band rejection, the
// error of a sine against the ideal samples and after the way back up), the
// ring failures and a restart from silence.
#include "codec/Resampler.h"
#include "LogCapture.h"
#include "codec/QuadrelContext.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

using codec::Resampler;

constexpr double kIn = 176400.0;
constexpr double kOut = 38400.0;
/// Output samples a measurement skips: the first frame has no predecessor to
/// overlap (its rising edge is not completed).
constexpr std::size_t kSettle = 1024;

class ResamplerTest : public ::testing::Test {
protected:
    codec::QuadrelContext context;
    testsupport::LogCapture log{context};
    std::unique_ptr<Resampler> resampler = std::make_unique<Resampler>(context);

    /// Runs `input` through in blocks of at most 1,764 and returns the output.
    std::vector<float> run(const std::vector<float>& input, std::size_t block = 1764) {
        std::vector<float> out;
        float chunk[4096];
        for (std::size_t at = 0; at < input.size(); at += block) {
            resampler->write(input.data() + at, std::min(block, input.size() - at));
            std::size_t got;
            while ((got = resampler->read(chunk, 4096)) > 0)
                out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
};

std::vector<float> sine(double hz, std::size_t n, double amplitude = 1.0, double phase = 0.0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / kIn + phase));
    return v;
}

/// Least-squares amplitude of `hz` in y[from ..], and the RMS of what is left.
struct Fit {
    double amplitude = 0, residual = 0;
};
Fit fitTone(const std::vector<float>& y, std::size_t from, double hz) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t k = from; k < y.size(); ++k) {
        const double s = std::sin(2 * M_PI * hz * k / kOut), c = std::cos(2 * M_PI * hz * k / kOut);
        ss += s * s, sc += s * c, cc += c * c, ys += y[k] * s, yc += y[k] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double r = 0;
    for (std::size_t k = from; k < y.size(); ++k) {
        const double e =
            y[k] - a * std::sin(2 * M_PI * hz * k / kOut) - b * std::cos(2 * M_PI * hz * k / kOut);
        r += e * e;
    }
    return {std::hypot(a, b), std::sqrt(r / static_cast<double>(y.size() - from))};
}

double rms(const std::vector<float>& y, std::size_t from) {
    double s = 0;
    for (std::size_t k = from; k < y.size(); ++k)
        s += static_cast<double>(y[k]) * y[k];
    return std::sqrt(s / static_cast<double>(y.size() - from));
}

double dB(double ratio) {
    return 20.0 * std::log10(ratio);
}

TEST_F(ResamplerTest, OneFrameOfOutputPerWriteOnce2352SamplesWait) {
    ASSERT_TRUE(resampler->ready());
    EXPECT_EQ(Resampler::inputLength(384), 1764u);
    EXPECT_EQ(Resampler::inputLength(1), 4u);

    std::vector<float> ones(8000, 0.5f);
    float out[1024];
    resampler->write(ones.data(), 2351);
    EXPECT_EQ(resampler->read(out, 1024), 0u);
    resampler->write(ones.data(), 1);
    EXPECT_EQ(resampler->read(out, 1024), 384u);
    EXPECT_EQ(resampler->read(out, 1024), 0u);

    // Two hops in one call still make one frame; the next write, of one
    // sample, makes the second.
    resampler->reset();
    resampler->write(ones.data(), 2352 + 1764);
    EXPECT_EQ(resampler->read(out, 1024), 384u);
    resampler->write(ones.data(), 1);
    EXPECT_EQ(resampler->read(out, 1024), 384u);
    // read() never pads: a short request takes part, the rest stays.
    resampler->write(ones.data(), 1764);
    EXPECT_EQ(resampler->read(out, 100), 100u);
    EXPECT_EQ(resampler->read(out, 1024), 284u);
    EXPECT_TRUE(log.settle().empty());
}

TEST_F(ResamplerTest, ConstantAndOneKilohertzAtUnitGainWithoutDelay) {
    std::vector<float> dc(60000, 0.25f);
    std::vector<float> out = run(dc);
    for (std::size_t k = kSettle; k < out.size(); ++k)
        ASSERT_NEAR(out[k], 0.25f, 2e-6f) << k;

    resampler->reset();
    const std::vector<float> in = sine(1000.0, 2 * 176400, 0.9);
    out = run(in);
    ASSERT_GT(out.size(), 70000u);
    // Output sample k is the input sine at time k / 38,400 s.
    double worst = 0;
    for (std::size_t k = kSettle; k < out.size(); ++k)
        worst = std::max(worst, std::fabs(out[k] - 0.9 * std::sin(2 * M_PI * 1000.0 * k / kOut)));
    const Fit fit = fitTone(out, kSettle, 1000.0);
    std::printf("1 kHz at -0.9 dBFS: gain %+.5f dB, THD+N %.1f dB, worst sample error %.2e\n",
                dB(fit.amplitude / 0.9), dB(fit.residual * std::sqrt(2.0) / 0.9), worst);
    EXPECT_NEAR(fit.amplitude, 0.9, 0.9 * 1e-6);
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(dB(fit.residual * std::sqrt(2.0) / 0.9), -120.0);
}

TEST_F(ResamplerTest, PassbandIsFlatAndTheStopBandIsRejected) {
    // Passband: gain and THD+N (everything but the tone) of single tones
    // across the band; the noise rises towards 19.2 kHz, where the window's
    // leakage beyond the kept bins is cut off.
    const struct {
        double hz, thdN;
    } passband[] = {{20, -120},    {100, -120},  {1000, -120}, {5000, -115},
                    {10000, -110}, {15000, -95}, {17000, -80}, {18000, -67}};
    std::printf("%10s %12s %12s\n", "Hz", "gain dB", "THD+N dB");
    double low = 0, high = -1e9;
    for (const auto& [hz, thdN] : passband) {
        resampler->reset();
        const std::vector<float> out = run(sine(hz, 176400, 0.5));
        const Fit fit = fitTone(out, kSettle, hz);
        const double gain = dB(fit.amplitude / 0.5);
        const double noise = dB(fit.residual * std::sqrt(2.0) / 0.5);
        std::printf("%10.0f %+12.5f %12.1f\n", hz, gain, noise);
        low = std::min(low, gain);
        high = std::max(high, gain);
        EXPECT_LT(noise, thdN) << hz;
        EXPECT_NEAR(gain, 0.0, 0.0005) << hz;
    }
    std::printf("passband ripple 20 Hz .. 18 kHz: %.6f dB peak to peak\n", high - low);
    EXPECT_LT(high - low, 0.001);

    // Stop band: everything that reaches the output, relative to the tone.
    const struct {
        double hz, limit;
    } stopband[] = {{20500, -70},  {22000, -85},  {25000, -100},
                    {40000, -125}, {57000, -125}, {80000, -125}};
    std::printf("%10s %16s\n", "Hz", "rejection dB");
    for (const auto& [hz, limit] : stopband) {
        resampler->reset();
        const std::vector<float> out = run(sine(hz, 176400, 0.5));
        const double rejection = dB(rms(out, kSettle) * std::sqrt(2.0) / 0.5);
        std::printf("%10.0f %16.1f\n", hz, rejection);
        EXPECT_LT(rejection, limit) << hz;
    }
}

TEST_F(ResamplerTest, SineSurvivesTheWayDownAndBackUp) {
    // 1 kHz through the resampler, then back to 176.4 kHz by an ideal
    // band-limited interpolation of one second of output (a whole number of
    // periods, so the transform sees it as periodic).
    const std::size_t kSeconds = 38400, kStart = 1536; // 1,536 x 147/32 = 7,056
    const std::vector<float> in = sine(1000.0, 200000, 0.7, 0.3);
    const std::vector<float> out = run(in);
    ASSERT_GE(out.size(), kStart + kSeconds);

    platform::RealDft down(38400), up(176400);
    ASSERT_TRUE(down.valid() && up.valid());
    std::vector<float> spectrum(176400 + 2, 0.0f), back(176400);
    down.forward(out.data() + kStart, spectrum.data());
    // Bins 0 .. 19,200 of the short transform, scaled to the long one.
    const float scale = 176400.0f / 38400.0f;
    for (std::size_t i = 0; i < 38400 + 2; ++i)
        spectrum[i] *= scale;
    spectrum[38400] *= 0.5f; // the short transform's Nyquist bin is shared by +/- 19.2 kHz
    spectrum[38401] = 0.0f;
    up.inverse(spectrum.data(), back.data());
    double error = 0, signal = 0;
    for (std::size_t i = 0; i < back.size(); ++i) {
        const double d = back[i] - in[7056 + i];
        error += d * d;
        signal += static_cast<double>(in[7056 + i]) * in[7056 + i];
    }
    const double snr = -10.0 * std::log10(error / signal);
    std::printf("176.4 kHz -> 38.4 kHz -> 176.4 kHz, 1 kHz: error %.1f dB below the signal\n", snr);
    EXPECT_GT(snr, 120.0);
}

TEST_F(ResamplerTest, AnUnreadOutputRingLosesTheFrameAndSaysSo) {
    std::vector<float> in(1764, 0.1f);
    resampler->write(in.data(), 1764);
    resampler->write(in.data(), 1764); // frame 1: 384 committed
    resampler->write(in.data(), 1764); // frame 2: 768 committed
    EXPECT_EQ(resampler->outputBuffer().fill(), 768u);
    const std::size_t inputBefore = resampler->inputBuffer().fill();
    resampler->write(in.data(), 1764); // frame 3: 768 + 512 > 1,024
    EXPECT_EQ(resampler->outputBuffer().fill(), 768u);
    EXPECT_EQ(resampler->inputBuffer().fill(), inputBefore + 1764 - 1764); // its input was consumed
    EXPECT_EQ(
        log.countOf(
            "Buffer too full: cannot write 512 samples in sliding window @ Resampler.OutBuffer"),
        1u);
}

TEST_F(ResamplerTest, ARestartBeginsFromSilence) {
    run(sine(3000.0, 40000, 0.9));
    resampler->reset();
    EXPECT_EQ(resampler->outputBuffer().fill(), 0u);
    const std::vector<float> out = run(std::vector<float>(20000, 0.0f));
    ASSERT_GT(out.size(), 3000u);
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k], 0.0f) << k;
}

TEST_F(ResamplerTest, ANonFiniteSampleIsTakenAsSilenceAndCounted) {
    std::vector<float> in = sine(1000.0, 40000, 0.5);
    in[10000] = std::numeric_limits<float>::quiet_NaN();
    in[20000] = -std::numeric_limits<float>::infinity();
    const std::vector<float> out = run(in);
    ASSERT_GT(out.size(), 8000u);
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_TRUE(std::isfinite(out[k])) << k;
    EXPECT_GE(resampler->nonFiniteFrames(), 2u);
}

TEST_F(ResamplerTest, WritingAndReadingDoNotAllocate) {
    const std::vector<float> in = sine(440.0, 20000, 0.5);
    float out[1024];
    const std::size_t allocations = testsupport::allocationsIn([&] {
        for (std::size_t at = 0; at + 1764 <= in.size(); at += 1764) {
            resampler->write(in.data() + at, 1764);
            resampler->read(out, 1024);
        }
    });
    EXPECT_EQ(allocations, 0u);
}

TEST(ResamplerSetUp, AFailedTransformLeavesItInertAndReported) {
    codec::QuadrelContext context;
    testsupport::LogCapture log(context);
    codec::FftSpecsHold processing; // the shared plans exist: only the DFT is made
    platform::failNextAllocations(1);
    auto resampler = std::make_unique<Resampler>(context);
    platform::failNextAllocations(0);
    EXPECT_FALSE(resampler->ready());
    EXPECT_EQ(log.countOf("ippsDFTInitAlloc_R_32f failed, unable to proceed."), 1u);

    std::vector<float> in(2000, 0.5f);
    float out[512];
    for (int i = 0; i < 3; ++i)
        resampler->write(in.data(), in.size());
    EXPECT_EQ(resampler->read(out, 512), 0u);
    EXPECT_EQ(resampler->inputBuffer().fill(), 4704u);
    const auto lines = log.settle();
    const auto full = std::count_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.level == 4 &&
               l.text ==
                   "Buffer too full: cannot write 2000 samples @ Resampler.InBuffer (writing 704)";
    });
    EXPECT_EQ(full, 1);
}

TEST(SlidingWindowBuffer, WrapsReadsShortAndOverlapAdds) {
    codec::QuadrelContext context;
    testsupport::LogCapture log(context);
    auto ring = std::make_unique<codec::SlidingWindowBuffer<8>>(context, "Test.Ring");
    const float a[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ring->write(a, 6), 6u);
    float d[10];
    // A sliding read: 4 read, 2 consumed.
    EXPECT_EQ(ring->readSliding(d, 4, 2), 4u);
    EXPECT_EQ(d[3], 4.0f);
    EXPECT_EQ(ring->write(a, 4), 4u); // wraps round the end
    EXPECT_EQ(ring->fill(), 8u);
    EXPECT_EQ(ring->write(a, 1), 0u);
    EXPECT_EQ(ring->readSliding(d, 8, 8), 8u);
    const float expected[8] = {3, 4, 5, 6, 1, 2, 3, 4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d[i], expected[i]) << i;
    // Short read: what is there, the rest zeroed.
    ring->write(a, 3);
    std::fill(d, d + 10, 9.0f);
    EXPECT_EQ(ring->readSliding(d, 6, 5), 3u);
    EXPECT_EQ(d[2], 3.0f);
    EXPECT_EQ(d[3], 0.0f);
    EXPECT_EQ(d[5], 0.0f);
    EXPECT_EQ(ring->fill(), 0u); // min(advance, read) consumed
    EXPECT_EQ(log.countOf("Buffer too full: cannot write 1 samples @ Test.Ring (writing 0)"), 1u);
    EXPECT_EQ(log.countOf("Buffer empty, but 6 samples requested @ Test.Ring (reading 3 instead, "
                          "sliding size 5)"),
              1u);

    // Overlap-add: the tail of one frame waits, uncommitted, for the next.
    auto out = std::make_unique<codec::SlidingWindowBuffer<8>>(context, "Test.Out");
    const float f[4] = {1, 1, 1, 1};
    EXPECT_TRUE(out->overlapAdd(f, 4, 2));
    EXPECT_TRUE(out->overlapAdd(f, 4, 2));
    EXPECT_EQ(out->fill(), 4u);
    EXPECT_EQ(out->readSliding(d, 4, 4), 4u);
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(d[2], 2.0f);
    EXPECT_TRUE(out->overlapAdd(f, 4, 2));
    EXPECT_TRUE(out->overlapAdd(f, 4, 2));
    EXPECT_FALSE(out->overlapAdd(f, 8, 4)); // fill 4 + 8 > 8
    EXPECT_EQ(out->fill(), 4u);
}

} // namespace
