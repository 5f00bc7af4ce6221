// The composite clipper engine: the 4x interpolation and its way back, the
// clip laws, halves against the whole block (on two threads and through the
// helper), and the RF-mask gain stage of the chain.
#include "dsp/Clip2Ch.h"

#include "dsp/Mpx.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "support/TempDir.h"
#include "support/ThreadFrame.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using testsupport::toneAmplitude;

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kRate = 48000.0f;

/// The subcarrier arrays of a multiplex generator at 4x of kRate. The
/// subcarrier (38,016 Hz) is periodic in 4,096 samples, so that a multiplex
/// of tones periodic in a half block of 2,048 is periodic in it too.
std::unique_ptr<Mpx> generator() {
    auto m = std::make_unique<Mpx>();
    m->rate = 4 * kRate;
    for (int i = 0; i < Mpx::kMaxSamples; ++i) {
        const double p = 2 * M_PI * 811.0 * i / 4096.0;
        m->sine38[i] = m->sine38Half[i] = static_cast<float>(std::sin(p));
        m->cosine38[i] = m->cosine38Half[i] = static_cast<float>(std::cos(p));
    }
    return m;
}

/// Frequency of bin k of an n-point block at kRate.
double bin(int k, int n) { return k * static_cast<double>(kRate) / n; }

class Clip2ChTest : public ::testing::Test {
protected:
    Clip2ChTest() : engine(&settings), mpx(generator()) {}
    void geometry(int order) {
        engine.bindFftBuffers(t.buffers);
        engine.setFftGeometry(order);
        engine.sampleRate = kRate;
        engine.mpx = mpx.get();
    }
    /// A frame of 2^order samples without window object (both windows 1.0).
    void plainFrame(int order, int overlap) {
        t.frame.windows = nullptr;
        const int n = 1 << order;
        t.frame.setGeometry(order, n, overlap, 2.0f * overlap / n, kRate);
    }
    /// Loud stereo programme with strong highs; each tone periodic in `period`.
    std::vector<float> programme(int n, float amplitude, int period) const {
        std::vector<float> p(2 * kPlane, 0.0f);
        const int k1 = std::max(1, period / 48), k2 = period * 11 / 48, k3 = period * 15 / 48;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / period;
            p[i] = amplitude * static_cast<float>(0.5 * std::sin(k1 * a) + 0.5 * std::sin(k2 * a));
            p[kPlane + i] =
                amplitude * static_cast<float>(0.5 * std::sin(k1 * a) + 0.5 * std::sin(k3 * a + 1));
        }
        return p;
    }

    // A frame out of range is reported to the exceptions log in the working directory.
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    testsupport::ThreadFrame t;
    Clip2ChSettings settings;
    chain::HelperJobs jobs;
    Clip2Ch engine;
    std::unique_ptr<Mpx> mpx;
};

// A tone below 17.5 kHz comes back at its level, one above 18.7 kHz is gone;
// the 4x signal runs at a quarter of the level; a rate below 1 Hz counts as
// 1 Hz, so its band edges lie above every bin.
TEST_F(Clip2ChTest, UpsampleThenDownsampleKeepsTheBandBelowTheEdge) {
    geometry(12);
    const int n = 4096;
    const double low = bin(1450, n), high = bin(1660, n); // about 17.0 and 19.5 kHz
    std::vector<float> x(kPlane), y(kPlane), outL(n), outR(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(8000 * std::sin(2 * M_PI * low * i / kRate) +
                                  8000 * std::sin(2 * M_PI * high * i / kRate));
        y[i] = static_cast<float>(5000 * std::sin(2 * M_PI * bin(85, n) * i / kRate));
    }
    engine.upsample4(3, x.data(), y.data(), engine.over4Left, engine.over4Right);
    for (int i = 0; i < n; i += 97) ASSERT_NEAR(engine.over4Left[4 * i], 0.25f * x[i], 0.5f) << i;
    engine.downsample4(3, {engine.over4Left, engine.over4Right}, outL.data(), outR.data(), false);
    EXPECT_NEAR(toneAmplitude(outL.data(), n, low, kRate), 8000.0, 8.0);
    EXPECT_LT(toneAmplitude(outL.data(), n, high, kRate), 1.0);
    for (int i = 0; i < n; i += 31) ASSERT_NEAR(outR[i], y[i], 0.5f) << i;

    engine.sampleRate = 0.5f;
    engine.upsample4(3, x.data(), y.data(), engine.over4Left, engine.over4Right);
    engine.downsample4(3, {engine.over4Left, engine.over4Right}, outL.data(), outR.data(), false);
    EXPECT_NEAR(toneAmplitude(outL.data(), n, high, kRate), 8000.0, 8.0);
}

// The clip laws as a table of single oversampled groups: zero thresholds,
// the partial law's ratios, the tracking law's residual and the anticipating
// law that reads it.
TEST_F(Clip2ChTest, ClipLaws) {
    geometry(7); // 128 base samples, parts of 64
    const float limit = 1000.0f;
    struct Case {
        const char* name;
        bool partial;
        int mode;
        float threshold, partialRatio, input, residualBefore, output, residualAfter;
    };
    const Case cases[] = {
        {"zero threshold, hard", false, 1, 0.0f, 1.0f, 700.0f, 5.0f, 0.0f, 700.0f},
        {"zero threshold, anticipating", false, 0, 0.0f, 1.0f, -700.0f, 5.0f, 0.0f, 700.0f},
        {"zero threshold, partial", true, 0, 0.0f, 1.0f, 700.0f, 5.0f, 0.0f, 5.0f},
        {"partial 1.0 is a hard clip", true, 0, limit, 1.0f, 1500.0f, 5.0f, limit, 5.0f},
        {"partial 0 leaves it", true, 0, limit, 0.0f, 1500.0f, 5.0f, 1500.0f, 5.0f},
        {"partial half way", true, 0, limit, 0.5f, -1600.0f, 5.0f, -1300.0f, 5.0f},
        {"partial deeper than the limit", true, 0, limit, 2.0f, 1400.0f, 5.0f, 600.0f, 5.0f},
        {"partial never past zero", true, 0, limit, 4.0f, 1400.0f, 5.0f, 0.0f, 5.0f},
        {"hard: residual rewritten", false, 1, limit, 1.0f, 1500.0f, 77.0f, limit, 500.0f},
        {"hard: inside", false, 1, limit, 1.0f, 300.0f, 77.0f, 300.0f, 0.0f},
        // d = 500 returns as it was: f reaches the cap 0.5, e = d, x = c - e.
        {"anticipating after hard", false, 0, limit, 1.0f, 1500.0f, 500.0f, 500.0f, 1000.0f},
        // a new excess (residual 0): f is capped, e = d limited to |c|.
        {"anticipating, new excess", false, 0, limit, 1.0f, -1200.0f, 0.0f, -800.0f, 400.0f},
        {"anticipating, inside", false, 0, limit, 1.0f, 400.0f, 9.0f, 400.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int factor : {4, 16}) {
            std::vector<float> thresholds(128, c.threshold), signal(16 * 128, c.input);
            std::fill(engine.clipResidual, engine.clipResidual + 16 * 128, c.residualBefore);
            engine.partialClip = c.partial;
            engine.clipOversampled(factor, 1, signal.data(), thresholds.data(), c.mode, 1.0f, 0.0f,
                                   c.partialRatio);
            for (int k = 0; k < factor * 64; ++k) {
                ASSERT_FLOAT_EQ(signal[k], c.output) << factor << " " << k;
                ASSERT_FLOAT_EQ(engine.clipResidual[k], c.residualAfter) << factor << " " << k;
            }
            // Part 1 stops at the middle of the block.
            ASSERT_EQ(signal[factor * 64], c.input);
            ASSERT_EQ(engine.clipResidual[factor * 64], c.residualBefore);
        }
    }
}

// The clip laws as scalar code, sample by sample.
void referenceClipLaws(float* signal, float* clipResidual, const float* thresholds, int first,
                       int end, int factor, bool partialClip, int mode, float drive, float ratio,
                       float partialRatio) {
    for (int j = first; j < end; ++j) {
        const float limit = thresholds[j] * drive;
        float* x = signal + factor * j;
        float* residual = clipResidual + factor * j;
        for (int k = 0; k < factor; ++k) {
            const float v = x[k];
            if (partialClip) {
                if (partialRatio == 1.0f)
                    x[k] = std::clamp(v, -limit, limit);
                else if (v > limit)
                    x[k] = std::max(v - partialRatio * (v - limit), 0.0f);
                else if (v < -limit)
                    x[k] = std::min(v - partialRatio * (v + limit), 0.0f);
            } else if (mode == 1) {
                const float c = std::clamp(v, -limit, limit);
                residual[k] = std::fabs(v - c);
                x[k] = c;
            } else {
                const float c = std::clamp(v, -limit, limit);
                const float d = v - c;
                const float f =
                    std::min(std::fabs(d) / (residual[k] + 1e-8f), std::min(ratio + 0.5f, 0.875f));
                const float bound = std::fabs(c);
                const float e = std::clamp(d / (1.0f - f) - d, -bound, bound);
                x[k] = c - e;
                residual[k] = std::fabs(d + e);
            }
        }
    }
}

// The clip laws give the scalar laws' samples and residuals bit for bit on
// the plain path and at each vector width: each law (the partial law at
// ratio 1 and below it, the clamp that keeps its residual, the
// residual-ratio law below and at its cap) at 2x, 4x, 8x and 16x, on samples
// far over and under their thresholds with ±0, NaN, infinities and denormals
// among them, and thresholds of 0, below 0 and NaN.
TEST(Clip2ChLaws, TheClipLawsGiveTheScalarSamplesAtEveryWidth) {
    struct Law {
        const char* name;
        bool partial;
        int mode;
        float ratio, partialRatio;
    };
    const Law laws[] = {{"partial at 1", true, 2, 0.0f, 1.0f},
                        {"partial", true, 2, 0.0f, 0.3f},
                        {"clamp", false, 1, 0.0f, 1.0f},
                        {"residual ratio", false, 2, 0.2f, 1.0f},
                        {"residual ratio at its cap", false, 2, 0.6f, 1.0f}};
    constexpr int kBase = 64;
    std::vector<float> thresholds(kBase);
    std::uint32_t seed = 99;
    auto random = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f; };
    for (int j = 0; j < kBase; ++j)
        thresholds[j] = 0.2f + random();
    thresholds[3] = 0.0f;
    thresholds[5] = -0.4f;
    thresholds[7] = NAN;
    const bool vectors = vectorSettingOn.load() != 0, avx2 = avx2SettingOn.load() != 0;
    for (const int factor : {2, 4, 8, 16}) {
        std::vector<float> signal(factor * kBase), residual(factor * kBase);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            signal[i] = 3000.0f * (2.0f * random() - 1.0f);
            residual[i] = 500.0f * random();
        }
        const float special[] = {0.0f, -0.0f, NAN, INFINITY, -INFINITY, 1e-41f, -3e38f, 3e38f};
        for (int s = 0; s < 8; ++s)
            signal[16 + 3 * s] = special[s];
        residual[20] = 0.0f;
        for (const Law& law : laws) {
            std::vector<float> x0 = signal, r0 = residual;
            referenceClipLaws(x0.data(), r0.data(), thresholds.data(), 1, kBase, factor,
                              law.partial, law.mode, 1500.0f, law.ratio, law.partialRatio);
            EXPECT_NE(x0, signal);
            for (int path = 0; path < 3; ++path) {
                SCOPED_TRACE(testing::Message()
                             << law.name << " at " << factor << "x, path " << path);
                applyVectorSetting(path >= 1);
                applyAvx2Setting(path == 2);
                std::vector<float> x = signal, r = residual;
                clipOversampledGroups(x.data(), r.data(), thresholds.data(), 1, kBase, factor,
                                      law.partial, law.mode, 1500.0f, law.ratio, law.partialRatio);
                for (std::size_t i = 0; i < signal.size(); ++i) {
                    ASSERT_EQ(std::memcmp(&x0[i], &x[i], sizeof(float)), 0)
                        << i << ": " << x0[i] << " against " << x[i];
                    ASSERT_EQ(std::memcmp(&r0[i], &r[i], sizeof(float)), 0)
                        << "residual " << i << ": " << r0[i] << " against " << r[i];
                }
            }
        }
    }
    applyVectorSetting(vectors);
    applyAvx2Setting(avx2);
}

// The two halves of a 4x clip pass, run at the same time on two threads (or
// handed to a helper), give the whole block's result; the tones are periodic
// in half a block, so the halves have no edges of their own.
TEST_F(Clip2ChTest, HalvesOnTwoThreadsGiveTheWholeBlock) {
    const int n = 2048;
    geometry(11);
    const std::vector<float> in = programme(n, 20000.0f, n / 2);
    std::vector<float> thresholds(n, 9000.0f);
    auto pass = [&](std::vector<float>& p) {
        engine.jobChannels = {p.data(), p.data() + kPlane};
        engine.jobThresholds = thresholds.data();
        engine.jobMode = 1;
        engine.jobDrive = 1.0f;
    };
    std::vector<float> whole = in;
    pass(whole);
    engine.clip4xPart(3);
    float change = 0.0f;
    for (int i = 0; i < n; ++i) change = std::max(change, std::fabs(whole[i] - in[i]));
    ASSERT_GT(change, 1000.0f);

    std::vector<float> halves = in;
    pass(halves);
    engine.jobCode = Clip2Ch::kJobClip4x;
    std::atomic<bool> go{false};
    std::thread helper([&] {
        while (!go.load()) {
        }
        engine.runJob();
    });
    go = true;
    engine.clip4xPart(1);
    helper.join();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(halves[c * kPlane + i], whole[c * kPlane + i], 2.0f) << c << " " << i;

    // Through the helper slot: a helper that answers, one that is gone before
    // the hand-over (both halves here) and one lost after it (its half passes).
    engine.helperSlot = &jobs;
    engine.useHelperThread = true;
    chain::HelperSlot& slot = jobs.slot[1];
    slot.running = true;
    std::thread worker([&] {
        for (;;) {
            slot.jobReady.wait();
            if (slot.stopping.load()) break;
            if (slot.jobCode.load() == engine.helperJobId) engine.runJob();
            slot.jobDone.signal();
        }
    });
    struct Case {
        const char* name;
        bool goneBefore;
        bool secondHalfPasses;
    };
    for (const Case c : {Case{"answering helper", false, false}, Case{"helper gone", true, false}}) {
        SCOPED_TRACE(c.name);
        slot.failed = c.goneBefore;
        std::vector<float> p = in;
        engine.clipComposite4xPass({p.data(), p.data() + kPlane}, thresholds.data(), 1, 1.0f, 0.0f,
                                   1.0f, false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(p[ch * kPlane + i], whole[ch * kPlane + i], 2.0f) << ch << " " << i;
    }
    slot.failed = false;
    slot.stopping = true;
    slot.jobReady.signal();
    worker.join();

    // Running, but it fails while the first half runs: the second half keeps its input.
    slot.stopping = false;
    std::vector<float> p = in;
    std::thread failing([&] {
        slot.jobReady.wait();
        slot.failed = true;
        slot.jobDone.signal();
    });
    const auto lost = engine.lostHalves();
    engine.clipComposite4xPass({p.data(), p.data() + kPlane}, thresholds.data(), 1, 1.0f, 0.0f,
                               1.0f, false);
    failing.join();
    EXPECT_EQ(engine.lostHalves(), lost + 1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = n / 2; i < n; ++i)
            ASSERT_EQ(p[ch * kPlane + i], in[ch * kPlane + i]) << ch << " " << i;
}

/// The largest mask excess the RF analyser finds in the 16x multiplex of a
/// block of planes.
float maskExcess(Clip2Ch& probe, Mpx& m, testsupport::ThreadFrame& t, const float* planes,
                 int order) {
    const int n = 1 << order;
    probe.bindFftBuffers(t.buffers);
    probe.setFftGeometry(order);
    probe.sampleRate = kRate;
    probe.upsample4(3, planes, planes + kPlane, probe.over4Left, probe.over4Right);
    m.generate(3, probe.over4Left, probe.over4Right, n, 4, false);
    probe.upsampleComposite(3, probe.over4Left, probe.over16Composite, 16, 0);
    Rf& rf = *probe.rf;
    rf.sampleRate = 4 * kRate;
    rf.setFftGeometry(order);
    rf.analysisHop = 3 * n / 4;
    rf.modulatedLength = 4 * n;
    std::vector<float> gain(16 * n, 1.0f), envelope(Rf::kEnvelopeEntries);
    rf.measureMaskExcess(3, gain.data(), probe.over16Composite, envelope.data(), -100, true, 0,
                         1.0f, 1.0f);
    return *std::max_element(envelope.begin(), envelope.begin() + n);
}

// The stage lowers an over-deviating multiplex: the analyser finds less
// excess in the output than in the input, gains never exceed 1, and a
// programme inside the mask passes unchanged.
TEST_F(Clip2ChTest, MaskGainLowersTheExcessAndLeavesAQuietBlock) {
    const int order = 12, n = 4096;
    plainFrame(order, 0);
    Clip2Ch probe;
    for (const float amplitude : {2000.0f, 60000.0f}) {
        SCOPED_TRACE(amplitude);
        Clip2Ch stage(&settings);
        std::vector<float> p;
        for (int block = 0; block < 3; ++block) {
            p = programme(n, amplitude, n);
            stage.process(t.frame, t.buffers, jobs, p.data(), mpx.get(), false, 2);
        }
        const std::vector<float> in = programme(n, amplitude, n);
        const float before = maskExcess(probe, *mpx, t, in.data(), order);
        const float after = maskExcess(probe, *mpx, t, p.data(), order);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_LE(std::fabs(p[c * kPlane + i]), std::fabs(in[c * kPlane + i]) * 1.000001f);
        if (amplitude < 10000.0f) {
            ASSERT_LE(before, 1.0f);
            EXPECT_EQ(p, in);
        } else {
            ASSERT_GT(before, 2.0f);
            EXPECT_LT(after, 0.5f * before);
        }
        EXPECT_EQ(stage.skippedCount(), 0u);
    }
}

// The frame's ring wraps at 65,536: with a steady programme the block whose
// frame crosses the end gets the gains of the blocks before it. The shortest
// frame (128 samples) spreads the gain of its 80th sample over the rest, and
// frames out of range pass unchanged, counted.
TEST_F(Clip2ChTest, RingWrapShortFramesAndFramesOutOfRange) {
    const int order = 11, n = 2048, overlap = 512, hop = n - overlap;
    plainFrame(order, overlap);
    Clip2Ch stage(&settings);
    // A stream periodic in the hop, so that every frame is the same.
    const std::vector<float> period = programme(hop, 60000.0f, hop);
    std::vector<float> frameIn(2 * kPlane, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) frameIn[c * kPlane + i] = period[c * kPlane + i % hop];
    std::vector<std::vector<float>> out;
    for (int block = 0; block < 11; ++block) {
        std::vector<float> p = frameIn;
        stage.process(t.frame, t.buffers, jobs, p.data(), mpx.get(), false, 2);
        out.push_back(p);
    }
    EXPECT_EQ(stage.compositeRingPos, (11 * 4 * hop) % 65536);
    ASSERT_LT(10 * 4 * hop, 65536);
    ASSERT_GT(10 * 4 * hop + 4 * n, 65536); // block 10's frame crosses the end
    float reduced = 1.0f;
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(out[10][i], out[5][i], 1e-3f * 60000.0f) << i;
        if (std::fabs(frameIn[i]) > 1000.0f) reduced = std::min(reduced, out[10][i] / frameIn[i]);
    }
    EXPECT_LT(reduced, 0.95f);

    plainFrame(7, 0);
    Clip2Ch shortStage(&settings);
    std::vector<float> p = programme(128, 60000.0f, 128);
    const std::vector<float> in = p;
    for (int block = 0; block < 3; ++block) {
        p = in;
        shortStage.process(t.frame, t.buffers, jobs, p.data(), mpx.get(), false, 2);
    }
    const float tailGain = p[100] / in[100];
    EXPECT_LT(tailGain, 0.99f);
    for (int c = 0; c < 2; ++c)
        for (int i = 80; i < 128; ++i)
            if (std::fabs(in[c * kPlane + i]) > 100.0f) {
                ASSERT_NEAR(p[c * kPlane + i] / in[c * kPlane + i], tailGain, 1e-4f) << c << i;
            }

    struct Case {
        int order, length;
    };
    for (const Case c : {Case{7, 64}, Case{13, 4096}}) {
        t.frame.setGeometry(c.order, c.length, 0, 0.0f, kRate);
        std::vector<float> q = programme(c.length, 60000.0f, 64);
        const std::vector<float> before = q;
        const auto skipped = shortStage.skippedCount();
        shortStage.process(t.frame, t.buffers, jobs, q.data(), mpx.get(), false, 2);
        EXPECT_EQ(q, before);
        EXPECT_EQ(shortStage.skippedCount(), skipped + 1);
    }
}

} // namespace
