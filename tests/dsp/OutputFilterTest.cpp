// Output filter: the bin-gain rule's edge cases, the on-demand codes, planar
// and streaming use, and the spectral length change.
#include "DspTestSupport.h"
#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"
#include "dsp/OutputFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using dsptest::AlignedFloats;

// Fixture for a 4,096-point stereo filter at 48 kHz, so one bin is 11.71875 Hz wide. Each test
// gets newly allocated transform buffers and a new filter bound to them, and changes the filter's
// settings through its pointer, so no setting carries over between tests.
class OutputFilterTest : public dsptest::FftSuite {
protected:
    static constexpr int kOrder = 12, kN = 1 << kOrder;
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        filter.reset(new OutputFilter(kOrder, 1, 2, true));
        ASSERT_NE(filter, nullptr);
        filter->setFftOrder(kOrder);
        filter->sampleRate = 48000.0f;
        filter->bindFftBuffers(buffers);
    }
    // The filter is destroyed before the buffers it was bound to in SetUp are released; keep this
    // order.
    void TearDown() override {
        filter.reset();
        buffers.release();
    }
    // Gains the rule gives each bin: shape a spectrum of ones.
    std::vector<float> ruleGains() {
        // Bins 0 to N/2 take four floats each, 2N + 4 in all. Because every one starts at 1, what
        // shaping leaves in a bin is its gain. Shaping can also scale the filter's pendingDc, so a
        // call here may change more than the local spectrum.
        AlignedFloats s(4 * kN + 8);
        for (int i = 0; i < 2 * kN + 4; ++i) s[i] = 1.0f;
        filter->shapeStereoSpectrum(s.p);
        std::vector<float> g(kN / 2 + 1);
        for (int k = 0; k <= kN / 2; ++k) {
            EXPECT_EQ(s[4 * k], s[4 * k + 3]) << k; // one gain for all four floats
            g[k] = s[4 * k];
        }
        return g;
    }
    static void stereoSine(float* f, double freq, float amp, int frames = kN) {
        for (int i = 0; i < frames; ++i) {
            f[2 * i] = amp * float(std::sin(2 * M_PI * freq * i / 48000.0));
            f[2 * i + 1] = -f[2 * i];
        }
    }
    static double rmsOf(const float* f, int floats) {
        double s = 0;
        for (int i = 0; i < floats; ++i) s += double(f[i]) * f[i];
        return std::sqrt(s / floats);
    }
    FftBuffers buffers;
    std::unique_ptr<OutputFilter> filter;
};

TEST_F(OutputFilterTest, HighPassVariantsAtZeroHertzAndOnABin) {
    OutputFilterSettings& s = *filter->settings;
    s.cutoffHz = 100000.0f; // low-pass out of the way
    s.highPassOn = 1;
    s.highPassHz = 0.0f;
    // A corner of 0 Hz falls exactly on bin 0, and the bin at the corner gets 0.7, so DC is
    // reduced rather than removed.
    EXPECT_FLOAT_EQ(ruleGains()[0], 0.7f);
    s.highPassSteep = 1;
    EXPECT_FLOAT_EQ(ruleGains()[0], 1.0f); // c = -1: nothing
    s.highPassSteep = 0;

    // The corner is 117.1875 Hz. The gain steps over three bins: 0.7 · 0.05 = 0.035 just below the
    // corner, 0.7 on it and 1 just above.
    s.highPassHz = 10.0f * 48000.0f / kN; // x = 10 exactly
    const auto g = ruleGains();
    const float r = 0.05f;                // min(102.4 / H, 0.5), H = 2,048
    EXPECT_FLOAT_EQ(g[10], 0.7f);
    EXPECT_FLOAT_EQ(g[9], 0.7f * r);
    EXPECT_FLOAT_EQ(g[11], 1.0f);
}

TEST_F(OutputFilterTest, LowPassEdgeCases) {
    OutputFilterSettings& s = *filter->settings;
    // Above R/2: everything passes except the Nyquist bin.
    s.cutoffHz = 30000.0f;
    // The limit is R/2 = 24 kHz. Bin 2,047 is the last to keep its gain, and bin 2,048 is cleared
    // even with the cut-off beyond the band.
    auto g = ruleGains();
    EXPECT_FLOAT_EQ(g[kN / 2 - 1], 1.0f);
    EXPECT_EQ(g[kN / 2], 0.0f);

    // Brick walls: noTransition, and a transition at or above the cut-off.
    s.cutoffHz = 100.0f * 48000.0f / kN + 1.0f; // cut-off bin 100
    // Variant 0 sets the flag; variant 1 leaves it clear and asks for a transition 500 Hz wider
    // than the cut-off itself. Both must give the same step, with bin 99 kept whole and bin 100
    // already at zero. The extra 1 Hz puts the cut-off at about bin 100.09, clear of the bin
    // boundary.
    for (int variant = 0; variant < 2; ++variant) {
        s.noTransition = variant == 0;
        s.transitionHz = variant == 0 ? -1.0f : s.cutoffHz + 500.0f;
        g = ruleGains();
        for (int k = 0; k < 100; ++k) ASSERT_FLOAT_EQ(g[k], 1.0f) << variant << " " << k;
        for (int k = 100; k <= kN / 2; ++k) ASSERT_EQ(g[k], 0.0f) << variant << " " << k;
    }
    s.noTransition = 0;

    // Automatic transition: 44,100·m/R wide, m = 20 at N = 4,096 (18.375 bins at 48 kHz).
    s.transitionHz = -1.0f;
    s.cutoffHz = 1000.0f * 48000.0f / kN; // e = 1,000
    g = ruleGains();
    // 1,000 − 18.375 = 981.625, cut down to 981. The ramp then falls in 19 equal steps from 1 at
    // bin 981 to 0 at bin 1,000, so bin 982 has 18/19, about 0.947.
    const int start = int(1000.0 - 44100.0 * 20 / 48000.0); // 981
    EXPECT_FLOAT_EQ(g[start - 1], 1.0f);
    EXPECT_FLOAT_EQ(g[start], 1.0f);
    EXPECT_NEAR(g[start + 1], 1.0f - 1.0f / 19.0f, 1e-5);
    EXPECT_EQ(g[1000], 0.0f);

    // A transition that starts below bin 0 scales the pending DC as bin 0.
    s.transitionHz = -1.0f;
    s.cutoffHz = 5.0f * 48000.0f / kN; // e = 5, s = 5 − 18.375 → −13
    // These must be set before the gains are taken, since shaping scales them in place. Two
    // different values show that both channels get the same factor.
    filter->pendingDc[0] = 2.0f;
    filter->pendingDc[1] = 1.0f;
    g = ruleGains();
    // The ramp runs from −13 to 5, which is 18 steps. Bin 0 is 13 steps down, so its gain is about
    // 1 − 13/18 = 0.278, and the pending values become about 0.556 and 0.278.
    const float step = float(1.0 / (18 + 0.00001));
    EXPECT_NEAR(g[0], 1.0f - 13.0f * step, 1e-6);
    EXPECT_NEAR(filter->pendingDc[0], 2.0f * g[0], 1e-6);
    EXPECT_NEAR(filter->pendingDc[1], g[0], 1e-6);
}

TEST_F(OutputFilterTest, ProcessChannelsAlternatesOrderAndUsesTheSmoothHighPass) {
    OutputFilterSettings& s = *filter->settings;
    s.cutoffHz = 100000.0f;
    s.highPassOn = 1;
    s.highPassHz = 0.0f;
    s.highPassSmooth = 1;
    AlignedFloats planes(2 * Audio::kPlaneFloats);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i) planes[c * Audio::kPlaneFloats + i] = 100.0f; // pure DC
    // The caller owns this flag, and each call flips it: 0 to 1, then back to 0.
    std::uint8_t toggle = 0;
    filter->processChannels(buffers, planes.p, 2, &toggle);
    EXPECT_EQ(toggle, 1);
    EXPECT_NEAR(planes[5], 100.0f, 1e-3); // the smooth variant scales bin 0 by 1
    s.highPassSmooth = 0;
    // This call works on the first call's output. The expected 70 relies on the smooth variant
    // having left the planes at 100.
    filter->processChannels(buffers, planes.p, 2, &toggle);
    EXPECT_EQ(toggle, 0);
    EXPECT_NEAR(planes[Audio::kPlaneFloats + 7], 70.0f, 1e-3); // normal variant: 0.7
}

TEST_F(OutputFilterTest, OnDemandCodesAgreeAcrossPaths) {
    filter->settings->cutoffHz = 5000.0f;
    AlignedFloats in(2 * kN + 8), frame(2 * kN + 8), second(2 * kN + 8), third(2 * kN + 8),
        filtered(2 * kN + 8), spectrum(2 * kN + 8), single(2 * kN + 8);
    // On-bin sines: 984 Hz passes, 10,020 Hz is removed.
    const double pass = 84 * 48000.0 / kN, stop = 855 * 48000.0 / kN;
    // Both tones complete whole periods in N frames, so the frame can be filtered as one period
    // without leakage. The right channel lacks the upper tone, so any mixing of the channels would
    // show.
    for (int i = 0; i < kN; ++i) {
        in[2 * i] = float(1000 * std::sin(2 * M_PI * pass * i / 48000) +
                          500 * std::sin(2 * M_PI * stop * i / 48000));
        in[2 * i + 1] = float(1000 * std::sin(2 * M_PI * pass * i / 48000));
    }
    // Calls may write their result over the frame, so the input is copied back before a path that
    // needs it intact.
    auto reset = [&](AlignedFloats& b) { std::copy(in.p, in.p + 2 * kN, b.p); };

    reset(frame);
    filter->process(buffers, filtered.p, spectrum.p, frame.p, nullptr, nullptr, kN, 2, 1, 3);
    reset(single); // single-transform path, in place
    filter->process(buffers, filtered.p, spectrum.p, single.p, nullptr, nullptr, kN, 2, 1, 1);
    for (int i = 0; i < 2 * kN; ++i) {
        const double clean = 1000 * std::sin(2 * M_PI * pass * (i / 2) / 48000);
        ASSERT_NEAR(frame[i], clean, 0.5) << i;
        ASSERT_NEAR(single[i], frame[i], 0.5) << i;
    }
    EXPECT_EQ(filter->filteredOut, filtered.p);

    // (0, 3, 1): second = what the low-pass removes, frame untouched.
    reset(frame);
    filter->process(buffers, filtered.p, spectrum.p, frame.p, second.p, nullptr, kN, 0, 3, 1);
    for (int i = 0; i < 2 * kN; i += 2) {
        ASSERT_EQ(frame[i], in[i]);
        ASSERT_NEAR(second[i], 500 * std::sin(2 * M_PI * stop * (i / 2) / 48000), 0.5) << i;
        ASSERT_NEAR(second[i + 1], 0.0, 0.5) << i;
    }

    // (0, 7, 1): second receives the unfiltered spectrum, nothing else written.
    std::fill(filtered.p, filtered.p + 2 * kN, 42.0f);
    // The frame needs no reset, as the call above left it equal to the input. The 42s reveal any
    // write to the filtered buffer.
    filter->process(buffers, filtered.p, spectrum.p, frame.p, second.p, nullptr, kN, 0, 7, 1);
    AlignedFloats direct(2 * kN + 8);
    filter->fftForwardStereo(direct.p, kOrder, in.p);
    for (int i = 0; i < 2 * kN; ++i) ASSERT_EQ(second[i], direct[i]) << i;
    EXPECT_EQ(filtered[0], 42.0f);

    // General path with frames < N: copies cover only `frames` frames.
    reset(frame);
    std::fill(third.p, third.p + 2 * kN, -7.0f);
    // 100 stereo frames are 200 interleaved floats, so index 200 is the first that must stay
    // untouched. Within the range, second gets the filtered signal and frame keeps the input minus
    // it.
    filter->process(buffers, filtered.p, spectrum.p, frame.p, second.p, third.p, 100, 3, 2, 2);
    EXPECT_NEAR(second[10], filtered[10], 1e-6);
    EXPECT_NEAR(frame[10], in[10] - filtered[10], 1e-3);
    EXPECT_EQ(third[200], -7.0f);
    EXPECT_EQ(frame[200], in[200]);
}

TEST_F(OutputFilterTest, StreamingPassesTheBandWithTheStreamLatency) {
    filter->settings->cutoffHz = 5000.0f;
    // Latency counts interleaved floats: 8,192 floats are 4,096 frames, hence the division by 2
    // when finding the source frame below.
    const int latency = filter->streamLatency; // 2N floats
    EXPECT_EQ(latency, 2 * kN);
    const double pass = 1000.0, stop = 12000.0;
    const int frames = 6 * kN;
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
        const float x = float(1000 * std::sin(2 * M_PI * pass * i / 48000) +
                              1000 * std::sin(2 * M_PI * stop * i / 48000));
        // The stream takes one float per call, left and right in turn, and each call returns one
        // output float. The inverted right channel would expose a swap.
        out.push_back(filter->streamSample(x));
        out.push_back(filter->streamSample(-x));
    }
    // The comparison starts 3N frames in, which leaves out the start-up.
    for (int f = 3 * kN; f < frames; ++f) {
        const int src = f - latency / 2;
        const double expected = 1000 * std::sin(2 * M_PI * pass * src / 48000);
        ASSERT_NEAR(out[2 * f], expected, 15.0) << f;
        ASSERT_NEAR(out[2 * f + 1], -expected, 15.0) << f;
    }
}

TEST_F(OutputFilterTest, LengthChangeInterpolatesAndRemembersTheClearedRange) {
    const int src = 8, n = 1 << src;
    AlignedFloats in(n + 2), out(4 * n + 2), same(n + 2);
    const double freq = 5.0; // cycles per source frame
    for (int i = 0; i < n; ++i) in[i] = float(std::cos(2 * M_PI * freq * i / n));
    filter->upsampleByFft(buffers, in.p, src, out.p, src + 2, 0);
    for (int i = 0; i < 4 * n; ++i)
        ASSERT_NEAR(out[i], 0.25 * std::cos(2 * M_PI * freq * i / (4 * n)), 1e-5) << i;
    // The cleared range starts at bin 127, the lower of the source's two top bins, and ends at bin
    // 512, the top bin of 1,024 points. It is kept per channel slot, so a repeat with the same
    // orders can skip the part that is already zero.
    EXPECT_EQ(filter->channelZeroedFrom[0], n / 2 - 1);
    EXPECT_EQ(filter->channelZeroedTo[0], 2 * n);
    // A second call with the same orders clears only two bins, same result.
    filter->upsampleByFft(buffers, in.p, src, out.p, src + 2, 0);
    EXPECT_NEAR(out[3], 0.25 * std::cos(2 * M_PI * freq * 3 / (4 * n)), 1e-5);

    // Equal orders: the input without its two top bins.
    for (int i = 0; i < n; ++i) in[i] = float(std::cos(2 * M_PI * freq * i / n) + ((i & 1) ? -1 : 1));
    // The alternating ±1 is a tone in bin 128, one of the dropped bins, so only the cosine
    // remains. Equal lengths leave its amplitude at 1.
    filter->upsampleByFft(buffers, in.p, src, same.p, src, 1);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(same[i], std::cos(2 * M_PI * freq * i / n), 1e-5) << i;

    // A slot beyond the count leaves the output alone.
    std::fill(same.p, same.p + n, 9.0f);
    filter->upsampleByFft(buffers, in.p, src, same.p, src, 2);
    filter->upsampleByFftWithCutoff(buffers, in.p, src, same.p, src, false, 1, 0.0f, 48000.0f);
    EXPECT_EQ(same[0], 9.0f);

    // Decimation with a cut: a tone above the cut-off is removed.
    const int big = 10, bn = 1 << big;
    // The tone in bin 200 would still fit the 512-point result, whose top bin is 256, so its
    // absence proves the cut rather than the shorter length.
    AlignedFloats wide(bn + 2), narrow(bn / 2 + 2);
    for (int i = 0; i < bn; ++i)
        wide[i] = float(std::sin(2 * M_PI * 10 * i / bn) + std::sin(2 * M_PI * 200 * i / bn));
    // 2^10 · cut / rate + 12 = 40 + 12: bins from 52 up are cleared.
    filter->upsampleByFftWithCutoff(buffers, wide.p, big, narrow.p, big - 1, true, 0,
                                    40.0f * 48000.0f / bn, 48000.0f);
    EXPECT_EQ(filter->inputZeroedFrom, 52);
    for (int i = 0; i < bn / 2; ++i)
        ASSERT_NEAR(narrow[i], 2.0 * std::sin(2 * M_PI * 10 * i / (bn / 2)), 1e-4) << i; // × 2^(10 − 9)
}

// The first 66 floats are the 33 complex bins of a 64-point half spectrum and must survive. Factor
// 1 clears nothing, factor 2 clears floats 66 to 129, and factor 4 clears 66 to 257. The ones past
// the end catch a vector loop that writes too far.
TEST(ZeroPadSpectrumTest, BothVariantsClearTheSameFloats) {
    for (int factor : {1, 2, 4}) {
        AlignedFloats a(4 * 64 + 8), b(4 * 64 + 8);
        for (int i = 0; i < 4 * 64 + 8; ++i) a[i] = b[i] = 1.0f;
        zeroPadSpectrum(64, factor, a.p);
        zeroPadSpectrumSse2(64, factor, b.p);
        for (int i = 0; i < 4 * 64 + 8; ++i) {
            ASSERT_EQ(a[i], b[i]) << factor << " " << i;
            const bool cleared = i >= 66 && i < factor * 64 + 2;
            ASSERT_EQ(a[i], cleared ? 0.0f : 1.0f) << factor << " " << i;
        }
    }
}

} // namespace
