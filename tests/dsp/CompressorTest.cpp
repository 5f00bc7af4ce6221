// The first-generation compressor on real signals through overlapping
// frames: the static curve, ratio 1, the limiter's ceiling on every path,
// the direct-gain mode with its spreading and linking, slew limiting, the
// detector weighting and linking, and what it does with input it must not
// trust (pool contents, extreme ratios, bad geometry).
#include "dsp/Compressor.h"

#include "DspTestSupport.h"
#include "FrameTestSupport.h"

#include "support/SameFloat.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int P = Audio::kPlaneFloats;
constexpr float kRate = 48000.0f;

/// A steady sine of peak `amp` (both channels), `count` samples.
std::vector<float> sine(float amp, float hz, int count, float phase = 0.0f) {
    std::vector<float> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = amp * std::sin(2.0f * float(M_PI) * hz * i / kRate + phase);
    return s;
}

/// Pink-ish noise (Paul Kellet's economy filter) scaled to peak `amp`.
std::vector<float> pinkNoise(float amp, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> s(count);
    float b0 = 0, b1 = 0, b2 = 0, peak = 1e-9f;
    for (int i = 0; i < count; ++i) {
        const float w = u(rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        s[i] = b0 + b1 + b2 + w * 0.1848f;
        peak = std::max(peak, std::fabs(s[i]));
    }
    for (float& v : s)
        v *= amp / peak;
    return s;
}

/// The switches of one path: the plain paths (0), the four-lane vector
/// paths (1) or the AVX2 paths (2).
struct PathScope {
    explicit PathScope(int path) : vector(path >= 1), avx2(path == 2) {}
    dsptest::VectorPathScope vector;
    dsptest::Avx2PathScope avx2;
};

/// The paths this processor runs: the AVX2 paths only where it has AVX2.
int pathCount() {
    return dsptest::Avx2PathScope::available() ? 3 : 2;
}

/// One compressor on its own records, run frame by frame over a stream.
class Rig {
public:
    explicit Rig(int kind = 0, bool direct = false, int order = 10, int overlap = 256)
        : planar(2 * P) {
        settings.prepare(&params, kind, direct);
        settings.setDefaults();
        geometry(order, overlap);
    }
    void geometry(int order, int overlap) { t.useRealWindows(order, 1 << order, overlap, kRate); }
    /// Windows under which the detector of overlapped plain frames is the
    /// input itself: crossfades that sum to 1, unit tail weights.
    void recombining() {
        const OverlapFrame& f = t.frame;
        t.useRecombiningWindows(f.order, f.length, f.overlap, kRate);
        for (int k : {6, 11, 24})
            std::fill(t.windows->table(k), t.windows->table(k) + f.length, 1.0f);
    }
    /// Unit drives, no weighting, one stage, fast path, peak detection.
    void plain(float threshold, float ratio, float knee = 0.0f) {
        params.levelScale = params.controlLevel = params.outputTrimA = params.outputTrimB = 1.0f;
        params.threshold = threshold;
        params.ratio = ratio;
        params.driveDb = knee;
        params.detectorMix = 0.0f;
        params.mode = 0;
        params.weightingFlagB = params.weightingFlagC = params.weightingFlagD = 0;
        settings.fastAttackOn = false;
        settings.slewLimitOn = false;
        settings.lookaheadMs = 0.0f;
    }
    Compressor& compressor() {
        if (!c)
            c = std::make_unique<Compressor>(&settings);
        return *c;
    }
    /// Runs `frames` frames over the streams (one per channel) and returns
    /// for each channel the output samples [from, hop) of every frame, with
    /// the matching input in `in`.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& streams, int frames,
                                        int from = 0,
                                        std::vector<std::vector<float>>* in = nullptr) {
        const OverlapFrame& f = t.frame;
        const int hop = f.length - f.overlap;
        const int channels = int(streams.size());
        std::vector<std::vector<float>> out(channels);
        if (in)
            in->assign(channels, {});
        // Frames reach a block windowed by the analysis window, as the
        // framework cuts them.
        const float* a = t.windows->outputWindow();
        for (int k = 0; k < frames; ++k) {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < f.length; ++i)
                    planar[ch * P + i] = a[i] * streams[ch][k * hop + i];
            reset_ss(t.pool);
            std::uint8_t before = toggle;
            compressor().process(t.buffers, f, planar.p, channels, &toggle);
            toggleFlips += toggle != before;
            for (int ch = 0; ch < channels; ++ch) {
                out[ch].insert(out[ch].end(), planar.p + ch * P + from, planar.p + ch * P + hop);
                if (in)
                    for (int i = from; i < hop; ++i)
                        (*in)[ch].push_back(a[i] * streams[ch][k * hop + i]);
            }
        }
        return out;
    }

    frametest::ThreadFrame t;
    CompressorCommonSettings params;
    CompressorSettings settings;
    std::unique_ptr<Compressor> c;
    dsptest::AlignedFloats planar;
    std::uint8_t toggle = 0;
    int toggleFlips = 0;
};

float peakOf(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

float db(float x) {
    return 20.0f * std::log10(x);
}

// The settled gain of a steady full-scale sine: the static curve's value,
// for peak and RMS detection and with full feedback.
TEST(CompressorTest, ASteadySineSettlesOnTheStaticCurve) {
    struct Case {
        const char* name;
        int detection;
        float feedback;
        float expected;
    };
    const float rms = 32768.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"peak", 0, 0.0f, std::pow(0.25f, 0.75f)},
        {"rms", 1, 0.0f, std::pow(8192.0f * 1.3f / rms, 0.75f)},
        {"feedback", 0, 1.0f, std::pow(0.25f, 0.75f / 1.75f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.recombining();
        rig.plain(8192.0f, 4.0f);
        rig.params.mode = c.detection;
        rig.params.detectorMix = c.feedback;
        const auto s = sine(32768.0f, 997.0f, 60000);
        std::vector<std::vector<float>> in;
        const auto out = rig.run({s}, 60, 0, &in);
        // The last few frames: the gain has settled.
        const std::size_t from = out[0].size() - 3 * 768;
        const float gain = peakOf(out[0], from) / peakOf(in[0], from);
        EXPECT_NEAR(db(gain), db(c.expected), 0.2f) << gain;
        EXPECT_EQ(rig.toggleFlips, 0); // the normal mode leaves the toggle as it was
    }
}

// Ratio 1 compresses nothing: the output is the input times the output
// gains on every path, whatever the density drive (its compensation takes
// the drive back).
TEST(CompressorTest, RatioOneGivesTheOutputGainsOnEveryPath) {
    struct Path {
        const char* name;
        bool twoStages, slew;
        float lookaheadMs;
    };
    const Path paths[] = {{"fast", false, false, 0.0f},
                          {"fast, two stages", true, false, 0.0f},
                          {"slew", false, true, 0.0f},
                          {"look-ahead", false, false, 2.0f},
                          {"look-ahead, slew, two stages", true, true, 2.0f}};
    for (const Path& path : paths) {
        for (const float drive : {0.5f, 1.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << path.name << ", drive " << drive);
            Rig rig;
            rig.plain(8192.0f, 1.0f);
            rig.params.levelScale = drive;
            rig.params.controlLevel = 1.5f;
            rig.params.outputTrimA = 0.8f;
            rig.params.outputTrimB = 0.9f;
            rig.settings.fastAttackOn = path.twoStages;
            rig.settings.slewLimitOn = path.slew;
            rig.settings.lookaheadMs = path.lookaheadMs;
            const auto s = pinkNoise(20000.0f, 30000, 3);
            std::vector<std::vector<float>> in;
            const auto out = rig.run({s, sine(15000.0f, 440.0f, 30000)}, 30, 0, &in);
            const float g = 1.5f * 0.8f * 0.9f;
            for (int ch = 0; ch < 2; ++ch) {
                float worst = 0.0f;
                for (std::size_t i = 0; i < out[ch].size(); ++i)
                    worst = std::max(worst, std::fabs(out[ch][i] - in[ch][i] * g));
                EXPECT_LT(worst, 20000.0f * g * 1e-3f) << "channel " << ch;
            }
        }
    }
}

// The limiter keeps the output at the ceiling clip × output gains where the
// detector is the plain input (outside the frame's overlaps), on each path
// that limits.
TEST(CompressorTest, TheLimiterKeepsPeaksAtTheCeiling) {
    struct Path {
        const char* name;
        bool slew;
        float lookaheadMs;
        float ratio;
    };
    const Path paths[] = {{"fast", false, 0.0f, 1.0f},
                          {"fast, compressing", false, 0.0f, 4.0f},
                          {"slew", true, 0.0f, 1.0f},
                          {"look-ahead", false, 1.5f, 1.0f},
                          {"look-ahead with slew", true, 1.5f, 3.0f}};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        Rig rig;
        rig.plain(16384.0f, path.ratio);
        rig.params.outputTrimA = 0.7f;
        rig.params.outputTrimB = 1.1f;
        rig.params.detectorLimit = 6000.0f;
        rig.settings.slewLimitOn = path.slew;
        rig.settings.lookaheadMs = path.lookaheadMs;
        const auto s = pinkNoise(30000.0f, 40000, 7);
        std::vector<std::vector<float>> in;
        const int K = rig.t.frame.overlap;
        const auto out = rig.run({s}, 40, K, &in);
        const float ceiling = 6000.0f * 0.7f * 1.1f;
        EXPECT_LE(peakOf(out[0]), ceiling * 1.001f);
        // It limits rather than silences: the loud passages reach the ceiling.
        EXPECT_GT(peakOf(out[0]), ceiling * 0.9f);
    }
}

// Gain spreading of the direct-gain mode: each value becomes the larger of
// itself and the one W samples later (W the multiple of 8 nearest the
// look-ahead w, none below w = 4); then the channels are linked.
TEST(CompressorTest, SpreadingWidensPeaksByTheRoundedLookAhead) {
    struct Case {
        int w;
        int W; // 0: no spreading
    };
    for (const Case c : {Case{3, 0}, Case{4, 8}, Case{11, 8}, Case{12, 16}, Case{20, 24}}) {
        SCOPED_TRACE(c.w);
        Rig rig(-1, true);
        rig.settings.lookaheadMs = float(c.w) * 1000.0f / kRate;
        rig.params.channelLink = 1.0f;
        Compressor& k = rig.compressor();
        ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 1));
        std::fill(k.gainCurve[0], k.gainCurve[0] + P, 1.0f);
        k.gainCurve[0][100] = 2.0f;
        k.gainCurve[0][1023] = 3.0f; // the block's last value reaches the last W positions
        k.spreadGains();
        std::vector<int> raised, third;
        for (int i = 0; i < 1024; ++i) {
            if (k.gainCurve[0][i] == 2.0f)
                raised.push_back(i);
            if (k.gainCurve[0][i] == 3.0f)
                third.push_back(i);
        }
        const std::vector<int> expected =
            c.W ? std::vector<int>{100 - c.W, 100} : std::vector<int>{100};
        EXPECT_EQ(raised, expected);
        EXPECT_EQ(third.front(), c.W ? 1023 - c.W : 1023);
        k.releaseBuffers();
    }
}

// The spreading and the channel link give every gain of the plain path on
// each vector path, bit for bit, NaNs and signed zeros included, for
// look-aheads shorter and longer than the block and blocks of 128 and
// 1,024 samples.
TEST(CompressorTest, SpreadingGivesThePlainGainsOnEveryPath) {
    for (const int order : {7, 10}) {
        for (const int w : {4, 20, 200, 2000}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", w " << w);
            auto spread = [&](int path) {
                const PathScope scope(path);
                Rig rig(-1, true, order, (1 << order) / 4);
                rig.settings.lookaheadMs = float(w) * 1000.0f / kRate;
                rig.params.channelLink = 0.3f;
                Compressor& k = rig.compressor();
                EXPECT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2));
                std::mt19937 random(5);
                std::uniform_real_distribution<float> gain(0.5f, 4.0f);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < P; ++i)
                        k.gainCurve[c][i] = gain(random);
                k.gainCurve[0][3] = NAN;
                k.gainCurve[1][40] = NAN;
                k.gainCurve[0][50] = -0.0f;
                k.gainCurve[1][50] = 0.0f;
                k.gainCurve[0][(1 << order) - 1] = 5.0f; // the last gain reaches the last w
                k.spreadGains();
                std::vector<float> out(k.gainCurve[0], k.gainCurve[0] + (1 << order));
                out.insert(out.end(), k.gainCurve[1], k.gainCurve[1] + (1 << order));
                k.releaseBuffers();
                return out;
            };
            const std::vector<float> plain = spread(0);
            for (int path = 1; path < pathCount(); ++path) {
                SCOPED_TRACE(path);
                const std::vector<float> other = spread(path);
                ASSERT_EQ(other.size(), plain.size());
                EXPECT_EQ(std::memcmp(other.data(), plain.data(), plain.size() * sizeof(float)), 0);
            }
        }
    }
}

TEST(CompressorTest, SpreadingLinksTheChannelsByTheSeparation) {
    struct Case {
        float link;
        float first, second; // from gains 2.0 and 4.0
    };
    for (const Case c : {Case{1.0f, 2.0f, 4.0f}, Case{0.0f, 2.0f, 2.0f}, Case{0.5f, 2.0f, 3.0f}}) {
        SCOPED_TRACE(c.link);
        Rig rig(-1, true);
        rig.settings.lookaheadMs = 0.0f;
        rig.params.channelLink = c.link;
        Compressor& k = rig.compressor();
        ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2));
        std::fill(k.gainCurve[0], k.gainCurve[0] + P, 2.0f);
        std::fill(k.gainCurve[1], k.gainCurve[1] + P, 4.0f);
        k.spreadGains();
        EXPECT_FLOAT_EQ(k.gainCurve[0][500], c.first);
        EXPECT_FLOAT_EQ(k.gainCurve[1][500], c.second);
        k.releaseBuffers();
    }
}

// The direct-gain mode only raises: its gains are at least 1 and the
// samples are multiplied by them; the toggle ends inverted.
TEST(CompressorTest, DirectGainModeOnlyRaises) {
    Rig rig(-1, true);
    rig.params.mode = 0;
    rig.params.channelLink = 0.5f;
    // Bursts over a quiet bed: peaks that stand out from the tracked level.
    std::vector<float> s = pinkNoise(2000.0f, 50000, 11);
    const auto burst = sine(20000.0f, 300.0f, 50000);
    for (int i = 0; i < 50000; ++i)
        if ((i / 3000) % 3 == 2)
            s[i] += burst[i];
    std::vector<std::vector<float>> in;
    const auto out = rig.run({s, pinkNoise(3000.0f, 50000, 12)}, 60, 0, &in);
    float lowest = 10.0f, highest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < out[ch].size(); ++i)
            if (std::fabs(in[ch][i]) > 100.0f) {
                const float g = out[ch][i] / in[ch][i];
                lowest = std::min(lowest, g);
                highest = std::max(highest, g);
            }
    EXPECT_GE(lowest, 1.0f - 1e-5f);
    EXPECT_GT(highest, 1.001f);
    EXPECT_EQ(rig.toggleFlips, 60);
}

// The direct-gain mode's terms are the record's: a depth of 0 leaves the
// bursts as they came, no rise level or a heavier peak weight raises them
// further than the defaults, and a cap of the boost bounds the raise.
TEST(CompressorTest, DirectGainTermsComeFromTheRecord) {
    struct Case {
        const char* name;
        void (*set)(CompressorSettings&);
        enum { Unchanged, Higher, AtMost } expect;
        float bound = 0.0f;
    };
    const Case cases[] = {
        {"no depth", [](CompressorSettings& s) { s.bandDepth = 0.0f; }, Case::Unchanged},
        {"no rise level",
         [](CompressorSettings& s) {
             s.useRiseLevel = false;
             s.riseLimit = 10.0f;
         },
         Case::Higher},
        {"heavier peaks", [](CompressorSettings& s) { s.peakWeight = 1.0f; }, Case::Higher},
        // Without the rise level the bursts rise by about 8 %: the cap holds them at 2 %.
        {"boost capped",
         [](CompressorSettings& s) {
             s.useRiseLevel = false;
             s.riseLimit = 10.0f;
             s.maxBoost = 0.02f;
         },
         Case::AtMost, 1.02f},
    };
    std::vector<float> s = pinkNoise(2000.0f, 50000, 11);
    const auto burst = sine(20000.0f, 300.0f, 50000);
    for (int i = 0; i < 50000; ++i)
        if ((i / 3000) % 3 == 2)
            s[i] += burst[i];
    const auto highestGain = [&](void (*set)(CompressorSettings&)) {
        Rig rig(-1, true);
        rig.params.mode = 0;
        if (set)
            set(rig.settings);
        std::vector<std::vector<float>> in;
        const auto out = rig.run({s, s}, 60, 0, &in);
        float highest = 0.0f;
        for (std::size_t i = 0; i < out[0].size(); ++i)
            if (std::fabs(in[0][i]) > 100.0f)
                highest = std::max(highest, out[0][i] / in[0][i]);
        return highest;
    };
    const float plain = highestGain(nullptr);
    ASSERT_GT(plain, 1.001f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float g = highestGain(c.set);
        if (c.expect == Case::Unchanged)
            EXPECT_NEAR(g, 1.0f, 1e-5f);
        else if (c.expect == Case::Higher)
            EXPECT_GT(g, plain + 0.01f);
        else
            EXPECT_LE(g, c.bound + 1e-4f);
    }
}

// The direct-gain mode's steadiness comes from its whole level histogram:
// over a programme whose level jumps up and down the histogram (loud, quiet,
// silent, in between, on 128-sample frames) the level of every block is the
// one the 512 bins give, however far the bins in use moved.
TEST(CompressorTest, DirectGainSteadinessReadsTheWholeHistogram) {
    Rig rig(-1, true, 7, 64);
    rig.params.mode = 0;
    const float levels[] = {20000.0f, 200.0f, 0.0f, 5000.0f, 30000.0f, 50.0f, 12000.0f};
    constexpr int kStretch = 40 * 64;
    std::vector<float> a = pinkNoise(1.0f, kStretch * 7 + 128, 21);
    std::vector<float> b = pinkNoise(1.0f, kStretch * 7 + 128, 22);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float level = levels[std::min<std::size_t>(i / kStretch, 6)];
        a[i] *= level;
        b[i] *= 0.5f * level;
    }
    const Compressor& k = rig.compressor();
    auto wholeLevel = [&](int ch) {
        std::int64_t count = 0, sum = 0, sumSq = 0;
        for (std::int64_t bin = 0; bin < 512; ++bin) {
            const std::int32_t h = k.directGainHistory[ch][bin];
            EXPECT_GE(h, 0);
            count += h;
            sum += bin * h;
            sumSq += bin * bin * h;
        }
        count = std::max<std::int64_t>(count, 1);
        const std::int64_t mean = std::max<std::int64_t>(sum / count, 1);
        const std::int64_t meanSq = std::max<std::int64_t>(sumSq / count, 1);
        const float spread =
            1.0f - static_cast<float>(mean) / std::sqrt(static_cast<float>(meanSq));
        return std::clamp(rig.settings.steadinessOffset + 1.0f - std::sqrt(std::max(0.0f, spread)),
                          0.0f, 1.0f);
    };
    std::set<float> seen;
    for (int f = 0; f < 7 * kStretch / 64; ++f) {
        SCOPED_TRACE(f);
        const std::vector<float> x(a.begin() + f * 64, a.begin() + f * 64 + 128);
        const std::vector<float> y(b.begin() + f * 64, b.begin() + f * 64 + 128);
        rig.run({x, y}, 1);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(k.directGainLevel[ch], wholeLevel(ch)) << "channel " << ch;
            seen.insert(k.directGainLevel[ch]);
        }
    }
    EXPECT_GT(seen.size(), 20u); // the level moved with the programme
}

// Slew limiting: a fall of the gain curve is anticipated by a ramp of at
// most 0.75 % per sample, a rise is slowed the same way.
TEST(CompressorTest, SlewLimitingTurnsGainStepsIntoRamps) {
    for (const bool falling : {true, false}) {
        SCOPED_TRACE(falling ? "falling" : "rising");
        Rig rig;
        rig.plain(8192.0f, 2.0f);
        rig.settings.slewLimitOn = true;
        Compressor& k = rig.compressor();
        ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 1));
        std::fill(k.envelopeBuf, k.envelopeBuf + P, 0.0f);
        std::fill(k.peakBuf, k.peakBuf + P, 0.0f);
        for (int i = 0; i < 1024; ++i) {
            k.activityCurve[0][i] = (i < 500) == falling ? 1.0f : 0.5f;
            rig.planar[i] = 1.0f;
        }
        k.limitAndApplyGains(0, 0, 1.0f);
        k.releaseBuffers();
        const float* x = rig.planar.p;
        const float tol = 1e-3f;
        if (falling) {
            EXPECT_NEAR(x[500], 0.5f, tol);
            EXPECT_NEAR(x[450], 0.5f * std::pow(1.0075f, 50.0f), tol);
            EXPECT_NEAR(x[500 - 94], 1.0f, tol); // the ramp starts about 93 samples earlier
            EXPECT_LT(x[500 - 91], 0.99f);
        } else {
            EXPECT_NEAR(x[499], 0.5f, tol);
            EXPECT_NEAR(x[550], 0.5f * std::pow(1.0075f, 51.0f), tol);
            EXPECT_NEAR(x[500 + 94], 1.0f, tol);
            EXPECT_LT(x[500 + 90], 0.99f);
        }
        for (int i = 1; i < 1024; ++i)
            ASSERT_LE(x[i], x[i - 1] * 1.0076f) << i;
    }
}

// The detector weighting per bin: bass and presence curves and the flat case.
TEST(CompressorTest, TheWeightingFollowsTheBassAndPresenceCurves) {
    struct Case {
        bool head, bass;
        int bin; // 46.875 Hz apart
        float weight;
    };
    const Case cases[] = {
        {false, false, 0, 1.0f},   {false, false, 213, 1.0f},
        {false, true, 0, 0.02f},   {false, true, 1, 0.53f + 6.875f * 0.0101f},
        {false, true, 7, 1.0f},    {false, true, 107, 1.0f},
        {true, false, 4, 1.0f},    {true, false, 86, 1.57f},
        {true, false, 256, 1.57f}, {true, true, 1, 0.53f + 6.875f * 0.0101f},
        {true, true, 16, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head << c.bass << " bin " << c.bin);
        Rig rig;
        rig.params.weightingFlagB = c.head;
        rig.params.weightingFlagC = c.bass;
        Compressor& k = rig.compressor();
        ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 1));
        EXPECT_NEAR(k.binWeight[c.bin], c.weight, 1e-4f);
        k.releaseBuffers();
    }
}

// Linking pulls both channels to the common level: the larger one for
// detection type 0, the power mean otherwise, halfway at separation 0.5.
TEST(CompressorTest, LinkingPullsTheChannelsTogether) {
    struct Case {
        int detection;
        float separation;
        float a, b; // from 3 and 4
    };
    const Case cases[] = {{0, 0.0f, 4.0f, 4.0f},
                          {0, 0.5f, 3.5f, 4.0f},
                          {1, 0.0f, std::sqrt(12.5f), std::sqrt(12.5f)},
                          {1, 1.0f, 3.0f, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.detection << " " << c.separation);
        Rig rig;
        rig.params.mode = c.detection;
        rig.params.channelLink = c.separation;
        Compressor& k = rig.compressor();
        ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2));
        for (float* buf : {k.detectorBuf, k.peakBuf}) {
            std::fill(buf, buf + 1024, 3.0f);
            std::fill(buf + P, buf + P + 1024, 4.0f);
        }
        k.linkChannels();
        for (float* buf : {k.detectorBuf, k.peakBuf}) {
            EXPECT_NEAR(buf[7], c.a, 1e-5f);
            EXPECT_NEAR(buf[P + 7], c.b, 1e-5f);
        }
        k.releaseBuffers();
    }
}

// The channel link on the vector paths (four levels at a time, and toward
// the larger level eight at a time on the AVX2 paths where the processor has
// them) gives the plain paths' levels bit for bit, in both link forms,
// whatever the levels hold (zeros, negative and huge values, infinities,
// NaN).
TEST(CompressorTest, TheVectorPathsLinkTheChannelsAsThePlainOnes) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float odd[] = {0.0f, -0.0f, -3.0f, 1e30f, INFINITY, -INFINITY, NAN, 1e-40f};
    for (int detection : {0, 1}) {
        for (float separation : {0.0f, 0.3f, 0.999f}) {
            SCOPED_TRACE(testing::Message() << detection << " " << separation);
            std::vector<float> levels[3];
            const int paths = pathCount();
            for (int path = 0; path < paths; ++path) {
                const PathScope scope(path);
                Rig rig;
                rig.params.mode = detection;
                rig.params.channelLink = separation;
                Compressor& k = rig.compressor();
                ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2));
                std::mt19937 same = rng;
                for (float* buf : {k.detectorBuf, k.peakBuf}) {
                    for (int i = 0; i < 1024; ++i) {
                        buf[i] = i % 16 == 7 ? odd[(i / 16 + 3) % 8] : 5000.0f * u(same);
                        buf[P + i] = i % 16 == 3 ? odd[(i / 16) % 8] : 5000.0f * u(same);
                    }
                }
                k.linkChannels();
                for (float* buf : {k.detectorBuf, k.peakBuf}) {
                    levels[path].insert(levels[path].end(), buf, buf + 1024);
                    levels[path].insert(levels[path].end(), buf + P, buf + P + 1024);
                }
                k.releaseBuffers();
            }
            for (int path = 1; path < paths; ++path) {
                ASSERT_EQ(levels[0].size(), levels[path].size());
                EXPECT_EQ(std::memcmp(levels[0].data(), levels[path].data(),
                                      levels[0].size() * sizeof(float)),
                          0)
                    << "path " << path;
            }
        }
    }
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2: the eight-level form was not run";
}

// The analysis on the vector paths (the group levels and the peak level's
// interpolation four samples at a time, the interpolation eight at a time on
// the AVX2 paths where the processor has them) writes the plain paths' level
// rows bit for bit, for detection by groups and by samples, on noise and on
// noise holding denormals, zeros, infinities and values that are not
// numbers (where a level that is not finite spreads to the groups before it).
TEST(CompressorTest, TheVectorPathsAnalyseAsThePlainOnes) {
    const float odd[] = {NAN, 1e-40f, -1e-41f, 0.0f, INFINITY, -INFINITY};
    for (bool perSample : {false, true}) {
        for (int oddEvery : {0, 1499, 211}) {
            SCOPED_TRACE(testing::Message() << "per sample " << perSample << ", odd " << oddEvery);
            std::vector<float> rows[3];
            const int paths = pathCount();
            for (int path = 0; path < paths; ++path) {
                const PathScope scope(path);
                Rig rig;
                Compressor& k = rig.compressor();
                k.forms.perSampleAnalysis = perSample;
                for (int ch = 0; ch < 2; ++ch) {
                    const std::vector<float> x = pinkNoise(20000.0f, 1024, 90 + ch);
                    std::copy(x.begin(), x.end(), rig.planar.p + ch * P);
                    for (int i = 700 + 57 * ch; oddEvery && i < 1024; i += oddEvery)
                        rig.planar.p[ch * P + i] = odd[(i / 7) % 6];
                }
                ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2));
                k.analyzeChannel(0);
                k.analyzeChannel(1);
                for (const float* buf : {k.detectorBuf, k.peakBuf})
                    for (int ch = 0; ch < 2; ++ch)
                        rows[path].insert(rows[path].end(), buf + ch * P, buf + ch * P + 1024);
                k.releaseBuffers();
            }
            for (int path = 1; path < paths; ++path)
                EXPECT_TRUE(testsupport::sameBits(rows[0], rows[path])) << "path " << path;
        }
    }
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2: the eight-sample interpolation was not run";
}

// The analysis leaves some level samples of the block unwritten (past a
// short frame, the last group of the block form, a bass power outside its
// range): the output must not depend on what the scratch pool held there.
TEST(CompressorTest, OutputDoesNotDependOnWhatThePoolHeld) {
    struct Case {
        const char* name;
        int detection;
        int bassPow;
        int length; // frame length below the block size
    };
    const Case cases[] = {{"block form", 0, 3, 1024},
                          {"bass power above range", 0, 7, 1024},
                          {"bass power below range", 0, -2, 1024},
                          {"rms, short frame", 1, 3, 1000},
                          {"peak, short frame", 0, 3, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> results[2];
        for (int run = 0; run < 2; ++run) {
            Rig rig;
            rig.plain(4000.0f, 4.0f);
            rig.params.mode = c.detection;
            rig.settings.peakBassPow = c.bassPow;
            rig.settings.fastAttackOn = true;
            rig.t.frame.length = c.length;
            const auto s = pinkNoise(25000.0f, 20000, 5);
            Compressor& k = rig.compressor();
            for (int f = 0; f < 8; ++f) {
                std::fill(&rig.t.pool->ss[0][0], &rig.t.pool->ss[0][0] + 94 * 8768,
                          run ? 1e7f : 0.0f);
                reset_ss(rig.t.pool);
                for (int i = 0; i < P; ++i)
                    rig.planar[i] = i < c.length ? s[f * 768 + i] : 0.0f;
                k.process(rig.t.buffers, rig.t.frame, rig.planar.p, 1, &rig.toggle);
                results[run].insert(results[run].end(), rig.planar.p, rig.planar.p + 1024);
            }
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (std::size_t i = 0; i < results[0].size(); ++i)
            ASSERT_EQ(results[0][i], results[1][i]) << "sample " << i;
    }
}

// A gain far above its target (an extreme ratio under a tiny threshold) would
// read the attack table's continuation below 0: the gain must stay a gain.
TEST(CompressorTest, AnExtremeAttackNeverTurnsTheGainNegative) {
    Rig rig;
    rig.plain(0.01f, 1000.0f);
    rig.params.detectorLimit = 1e30f; // no limiter
    const auto s = sine(30000.0f, 1000.0f, 3000);
    std::vector<std::vector<float>> in;
    const auto out = rig.run({s}, 3, 0, &in);
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[0][i])) << i;
        ASSERT_GE(out[0][i] * in[0][i], 0.0f) << i;
        ASSERT_LE(std::fabs(out[0][i]), std::fabs(in[0][i]) * 1.0001f) << i;
    }
}

// A look-ahead time too short for one sample (d = 0) off the fast path
// applies the limited gains of the stage loop, as the fast path does.
TEST(CompressorTest, AnEmptyLookAheadAppliesTheStageGains) {
    std::vector<float> outputs[2];
    for (int run = 0; run < 2; ++run) {
        Rig rig;
        rig.plain(4000.0f, 5.0f);
        rig.params.detectorLimit = 8000.0f;
        rig.settings.lookaheadMs = run ? 0.001f : 0.0f;
        outputs[run] = rig.run({pinkNoise(25000.0f, 20000, 9)}, 20)[0];
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < outputs[0].size(); ++i)
        worst = std::max(worst, std::fabs(outputs[0][i] - outputs[1][i]));
    EXPECT_LT(worst, 0.05f);
    EXPECT_LT(peakOf(outputs[1]), 25000.0f * 0.8f); // it did compress
}

// Geometry outside the limits: an overlap above the block runs as an overlap
// of the whole block, a negative look-ahead as none; blocks that cannot run
// pass through, counted, and hand their buffers back.
TEST(CompressorTest, OutOfRangeGeometryIsHeldOrRefused) {
    std::vector<float> outputs[2];
    for (int run = 0; run < 2; ++run) {
        Rig rig;
        rig.plain(4000.0f, 5.0f);
        rig.settings.slewLimitOn = true;
        rig.settings.lookaheadMs = run ? -3.0f : 0.0f;
        Compressor& k = rig.compressor();
        const auto s = pinkNoise(25000.0f, 1024, 4);
        for (int f = 0; f < 4; ++f) {
            rig.t.frame.overlap = run ? 5000 : 1024;
            reset_ss(rig.t.pool);
            std::copy(s.begin(), s.end(), rig.planar.p);
            k.process(rig.t.buffers, rig.t.frame, rig.planar.p, 1, &rig.toggle);
        }
        outputs[run].assign(rig.planar.p, rig.planar.p + 1024);
        for (float v : outputs[run])
            ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(outputs[0], outputs[1]);

    Rig rig;
    rig.plain(4000.0f, 5.0f);
    Compressor& k = rig.compressor();
    const auto s = pinkNoise(25000.0f, 1024, 4);
    auto passesThrough = [&](const char* what) {
        std::copy(s.begin(), s.end(), rig.planar.p);
        k.process(rig.t.buffers, rig.t.frame, rig.planar.p, 1, &rig.toggle);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), rig.planar.p)) << what;
    };
    // An exhausted pool: nothing claimed stays claimed.
    reset_ss(rig.t.pool);
    std::vector<float*> held;
    for (int i = 0; i < ScratchPool::kBufferCount - 2; ++i)
        held.push_back(claim_ss(rig.t.pool));
    passesThrough("two free buffers");
    EXPECT_EQ(claim_ss(rig.t.pool) != nullptr, true);
    reset_ss(rig.t.pool);
    rig.t.frame.length = 8192;
    passesThrough("frame above the largest block");
    EXPECT_EQ(k.refusedBlocks(), 2u);
    // Zero channels: preparation only, every buffer handed back.
    rig.t.frame.length = 1024;
    reset_ss(rig.t.pool);
    k.process(rig.t.buffers, rig.t.frame, rig.planar.p, 0, &rig.toggle);
    int inUse = 0;
    for (int i = 0; i < ScratchPool::kBufferCount; ++i)
        inUse += rig.t.pool->ss_inuse[i];
    EXPECT_EQ(inUse, 0);
}

// The channels share only what the block preparation built: run on two
// threads at once they give what they give one after the other.
TEST(CompressorTest, ChannelsOnTwoThreadsMatchTheSequentialRun) {
    std::vector<float> outputs[2];
    for (int run = 0; run < 2; ++run) {
        Rig rig;
        rig.plain(6000.0f, 3.0f);
        rig.settings.fastAttackOn = true;
        rig.settings.slewLimitOn = true;
        rig.settings.lookaheadMs = 1.0f;
        Compressor& k = rig.compressor();
        const auto a = pinkNoise(25000.0f, 20000, 21);
        const auto b = pinkNoise(25000.0f, 20000, 22);
        for (int f = 0; f < 10; ++f) {
            for (int i = 0; i < 1024; ++i) {
                rig.planar[i] = a[f * 768 + i];
                rig.planar[P + i] = b[f * 768 + i];
            }
            reset_ss(rig.t.pool);
            ASSERT_TRUE(k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2));
            k.analyzeChannel(0);
            k.analyzeChannel(1);
            k.linkChannels();
            if (run) {
                std::thread other([&] { k.processChannel(1, false); });
                k.processChannel(0, false);
                other.join();
            } else {
                k.processChannel(1, false);
                k.processChannel(0, false);
            }
            k.releaseBuffers();
            outputs[run].insert(outputs[run].end(), rig.planar.p, rig.planar.p + 2 * P);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}


// The cores of a list of runs (engines[k]'s channel channels[k], forced
// onto the general path where force[k]) over `frames` frames `hop` samples
// apart, each rig's frame prepared and analysed first; the cores run
// together (processChannels) or one at a time. Returns, after every frame,
// each rig's samples, gain rows and carried core state.
std::vector<float> coresOverFrames(std::vector<std::unique_ptr<Rig>>& rigs,
                                   const std::vector<std::vector<float>>& inputs,
                                   std::vector<Compressor*>& engines, std::vector<int>& channels,
                                   const bool* force, int frames, int hop, bool together) {
    std::vector<float> r;
    for (int f = 0; f < frames; ++f) {
        for (std::size_t e = 0; e < rigs.size(); ++e) {
            Rig& rig = *rigs[e];
            const int length = rig.t.frame.length;
            for (int i = 0; i < length; ++i) {
                rig.planar[i] = inputs[e][f * hop + i];
                rig.planar[P + i] = inputs[e][12000 + f * hop + i];
            }
            reset_ss(rig.t.pool);
            Compressor& k = rig.compressor();
            if (!k.prepareBlock(rig.t.buffers, rig.t.frame, rig.planar.p, 2)) {
                ADD_FAILURE() << "frame " << f << " refused";
                return r;
            }
            k.analyzeChannel(0);
            k.analyzeChannel(1);
            k.linkChannels();
        }
        if (together) {
            Compressor::processChannels(engines.data(), channels.data(), force,
                                        int(engines.size()));
        } else {
            for (std::size_t k = 0; k < engines.size(); ++k)
                engines[k]->processChannel(channels[k], force[k]);
        }
        for (auto& rig : rigs) {
            Compressor& k = rig->compressor();
            r.insert(r.end(), rig->planar.p, rig->planar.p + 2 * P);
            for (int ch = 0; ch < 2; ++ch) {
                r.insert(r.end(), k.gainCurve[ch], k.gainCurve[ch] + P);
                r.insert(r.end(), k.activityCurve[ch], k.activityCurve[ch] + P);
                for (float v : {k.meterGain[ch], k.meterCombinedGain[ch], k.meterLimiterMin[ch],
                                k.stage1Gain[ch], k.stage2Gain[ch], k.stage1Ramp[ch],
                                k.stage2Ramp[ch], k.stage1ReleaseSum[ch], k.stage2ReleaseSum[ch],
                                k.limiterGain[ch], k.activity[ch],
                                float(k.gainHistogramCount[ch])})
                    r.push_back(v);
                for (std::uint64_t h : k.gainHistogram[ch])
                    r.push_back(float(h));
            }
            k.releaseBuffers();
        }
    }
    return r;
}

// Cores run side by side give every channel what its core gives it alone,
// bit for bit, over frames that carry state from one to the next: the two
// channels of one compressor, five bands of different settings (both
// stages, look-ahead, slew limiting, the blended release, the fast path),
// forced general paths, a channel listed twice and an engine on another
// block size.
TEST(CompressorTest, CoresSideBySideGiveWhatEachGivesAlone) {
    enum Variant { kSlew, kFastPath, kTwoStages, kLookAhead, kLookAheadSlew, kBlend, kTwoFast };
    auto configure = [](Rig& rig, Variant v) {
        rig.plain(5000.0f, 4.0f, 3.0f);
        rig.params.detectorMix = 0.3f;
        rig.settings.slewLimitOn = v == kSlew || v == kLookAheadSlew || v == kBlend;
        rig.settings.lookaheadMs = v == kLookAhead || v == kLookAheadSlew ? 1.0f : 0.0f;
        rig.settings.fastAttackOn = v == kTwoStages || v == kTwoFast;
        if (v == kBlend) {
            rig.settings.dynamicRise = 0.5f;
            rig.settings.constantTo1 = 0.3f;
            rig.settings.continuousRelease = 0.2f;
        }
        rig.params.saturatingDetector = v != kFastPath;
    };
    struct Entry {
        int engine, channel;
        bool force;
    };
    struct Case {
        const char* name;
        std::vector<Variant> engines;
        std::vector<Entry> entries;
        int otherOrder = 0; // the last engine's block order, when not 10
    };
    const Case cases[] = {
        {"two channels", {kSlew}, {{0, 0, false}, {0, 1, false}}},
        {"five bands",
         {kSlew, kFastPath, kTwoStages, kLookAhead, kLookAheadSlew},
         {{0, 0, false}, {1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false},
          {0, 1, false}, {1, 1, false}, {2, 1, false}, {3, 1, false}, {4, 1, false}}},
        {"forced general paths",
         {kBlend, kTwoFast, kFastPath, kLookAhead},
         {{0, 0, true}, {1, 1, true}, {2, 0, true}, {3, 1, true}, {1, 0, false}, {2, 1, false}}},
        {"a channel listed twice", {kTwoStages}, {{0, 0, false}, {0, 0, false}, {0, 1, false}}},
        {"another block size", {kSlew, kTwoStages}, {{0, 0, false}, {1, 0, false}, {0, 1, false}}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> results[2];
        for (int together = 0; together < 2; ++together) {
            const int count = int(c.engines.size());
            std::vector<std::unique_ptr<Rig>> rigs;
            std::vector<std::vector<float>> inputs;
            for (int e = 0; e < count; ++e) {
                rigs.push_back(std::make_unique<Rig>());
                if (c.otherOrder && e == count - 1)
                    rigs.back()->geometry(c.otherOrder, 128);
                configure(*rigs.back(), c.engines[e]);
                inputs.push_back(pinkNoise(8000.0f + 5000.0f * e, 2 * 12000, 40 + e));
            }
            std::vector<Compressor*> engines;
            std::vector<int> channels;
            std::unique_ptr<bool[]> force(new bool[c.entries.size()]);
            for (std::size_t k = 0; k < c.entries.size(); ++k) {
                engines.push_back(&rigs[c.entries[k].engine]->compressor());
                channels.push_back(c.entries[k].channel);
                force[k] = c.entries[k].force;
            }
            results[together] = coresOverFrames(rigs, inputs, engines, channels, force.get(), 8,
                                                 640, together == 1);
        }
        EXPECT_TRUE(testsupport::sameBits(results[0], results[1]));
    }
}


// The stage loops as vector lanes (the vector paths, three runs or more) give
// every channel what its plain core gives it, bit for bit, over frames that
// carry state, in four lanes (SSE2) and in eight (AVX2, where the processor
// has it): lanes of different settings side by side (one or two stages,
// capped or not, look-ahead, slew limiting, the fast path, the blended
// release with constant recovery, no knee, full or no feedback, an extreme
// ratio that holds the attack at its table's end) and in different states at
// the same sample (one attacking while another releases, holds or stays
// silent), two to twelve runs at once (one to three vectors of four lanes,
// one or two of eight, the last one partly filled), and input holding
// denormals, zeros, infinities and values that are not numbers.
TEST(CompressorTest, CoresInVectorLanesGiveWhatThePlainCoreGives) {
    struct Lane {
        const char* name;
        float threshold, ratio, knee, feedback;
        bool twoStages, slew, capped;
        float lookaheadMs;
        float amp;  // the input's peak
        int signal; // 0 noise, 1 bursts, 2 silence, 3 noise with odd values
        bool forceGeneral;
    };
    const Lane lanes[] = {
        {"slew", 5000.0f, 4.0f, 3.0f, 0.3f, false, true, true, 0.0f, 20000.0f, 0, false},
        {"fast path", 3000.0f, 6.0f, 1.0f, 1.0f, false, false, false, 0.0f, 25000.0f, 1, false},
        {"two stages", 4000.0f, 3.0f, 2.0f, 0.0f, true, true, true, 0.0f, 30000.0f, 1, false},
        {"look-ahead", 6000.0f, 5.0f, 0.0f, 0.5f, false, false, true, 1.0f, 15000.0f, 0, false},
        {"blended", 2000.0f, 2.5f, 4.0f, 0.3f, true, true, false, 1.5f, 28000.0f, 1, false},
        {"silent", 5000.0f, 4.0f, 3.0f, 0.3f, false, true, true, 0.0f, 0.0f, 2, false},
        {"extreme ratio", 0.01f, 1000.0f, 1.0f, 0.0f, false, false, true, 0.0f, 30000.0f, 0, false},
        {"odd values", 3000.0f, 4.0f, 2.0f, 0.3f, true, true, true, 0.0f, 25000.0f, 3, false},
        {"forced", 4000.0f, 4.0f, 2.0f, 0.3f, false, false, true, 0.0f, 22000.0f, 1, true},
        {"forced look-ahead", 4000.0f, 3.0f, 1.0f, 1.0f, true, true, false, 2.0f, 22000.0f, 0, true},
    };
    enum { kSlew, kFast, kTwo, kLookAhead, kBlended, kSilent, kExtreme, kOdd, kForced, kForcedAhead };
    struct Case {
        const char* name;
        std::vector<int> engines; // lanes[] entries
        bool interleaved;         // channel 0 of every engine, then channel 1
        int channels = 2;         // the channels run of each engine
    };
    const Case cases[] = {
        {"one compressor's two channels", {kBlended}, false},
        {"three compressors, six runs", {kFast, kSilent, kLookAhead}, true},
        {"two compressors, four runs", {kTwo, kSlew}, false},
        {"five runs: a vector with one run", {kSlew, kFast, kTwo, kLookAhead, kBlended}, true, 1},
        {"ten runs: three vectors", {kSlew, kFast, kTwo, kLookAhead, kBlended}, true},
        {"extreme and silent beside others", {kExtreme, kSilent, kFast, kTwo}, true},
        {"odd values", {kOdd, kSlew, kExtreme}, true},
        {"forced general paths", {kForced, kForcedAhead, kFast}, true},
        {"three runs: one vector partly filled", {kTwo, kOdd, kSlew}, true, 1},
        {"nine runs", {kSlew, kFast, kTwo, kLookAhead, kBlended, kSilent, kExtreme, kOdd, kForced},
         true, 1},
        {"twelve runs: the most at once",
         {kSlew, kFast, kTwo, kLookAhead, kBlended, kOdd}, false},
    };
    // The paths: plain, four lanes, eight lanes.
    const bool eightLanes = dsptest::Avx2PathScope::available();
    auto input = [](const Lane& lane, int e, int count) {
        std::vector<float> s = pinkNoise(std::max(lane.amp, 1.0f), count, 70 + e);
        for (int i = 0; i < count; ++i) {
            if (lane.signal == 1 && (i / 700) % 3 != 0)
                s[i] *= 0.05f; // loud bursts among quiet passages
            else if (lane.signal == 2)
                s[i] = 0.0f;
            else if (lane.signal == 3 && i % 97 == 13) {
                const float odd[] = {NAN, 1e-40f, -1e-41f, 0.0f, INFINITY, -INFINITY};
                s[i] = odd[(i / 97) % 6];
            }
        }
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> results[3];
        for (int path = 0; path < (eightLanes ? 3 : 2); ++path) {
            const dsptest::VectorPathScope paths(path >= 1);
            const dsptest::Avx2PathScope avx2(path == 2);
            const int count = int(c.engines.size());
            std::vector<std::unique_ptr<Rig>> rigs;
            std::vector<std::vector<float>> inputs;
            for (int e = 0; e < count; ++e) {
                const Lane& lane = lanes[c.engines[e]];
                auto rig = std::make_unique<Rig>();
                rig->plain(lane.threshold, lane.ratio, lane.knee);
                rig->params.detectorMix = lane.feedback;
                rig->params.saturatingDetector = lane.capped;
                rig->params.detectorLimit = 12000.0f;
                rig->settings.fastAttackOn = lane.twoStages;
                rig->settings.slewLimitOn = lane.slew;
                rig->settings.lookaheadMs = lane.lookaheadMs;
                if (c.engines[e] == kBlended) {
                    rig->settings.dynamicRise = 0.5f;
                    rig->settings.constantTo1 = 0.3f;
                    rig->settings.continuousRelease = 0.2f;
                    rig->settings.upTravelFactor = 0.5f;
                }
                rigs.push_back(std::move(rig));
                inputs.push_back(input(lane, e, 2 * 12000));
            }
            std::vector<Compressor*> engines;
            std::vector<int> channels;
            std::unique_ptr<bool[]> forced(new bool[c.channels * count]);
            for (int k = 0; k < c.channels * count; ++k) {
                const int e = c.interleaved ? k % count : k / c.channels;
                engines.push_back(&rigs[e]->compressor());
                channels.push_back(c.interleaved ? k / count : k % c.channels);
                forced[k] = lanes[c.engines[e]].forceGeneral;
            }
            results[path] = coresOverFrames(rigs, inputs, engines, channels, forced.get(), 10,
                                            768, path >= 1);
        }
        for (int path = 1; path < (eightLanes ? 3 : 2); ++path) {
            SCOPED_TRACE(path == 1 ? "four lanes" : "eight lanes");
            ASSERT_EQ(results[0].size(), results[path].size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < results[0].size(); ++i)
                differ += std::memcmp(&results[0][i], &results[path][i], sizeof(float)) != 0;
            EXPECT_EQ(differ, 0u);
        }
    }
    if (!eightLanes)
        GTEST_SKIP() << "no AVX2: the eight-lane form was not run";
}

// The eight-lane form divides by the 256-bit reciprocal estimate where the
// plain core and the four-lane form take the 128-bit one: on one processor
// they must be the same numbers. Every mantissa of one octave (the estimate
// reads the mantissa's leading bits), a sweep of all bit patterns, and
// zeros, denormals, infinities and NaN.
LUMIVOX_AVX2 void eightLaneReciprocals(const float* x, float* r, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(r + i, _mm256_rcp_ps(_mm256_loadu_ps(x + i)));
}

TEST(CompressorTest, EightLaneReciprocalEstimatesAreTheFourLaneOnes) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2";
    std::vector<float> x;
    for (std::uint32_t m = 0; m < (1u << 23); ++m)
        x.push_back(std::bit_cast<float>(0x3f800000u | m));
    for (std::uint64_t b = 0; b < (1ull << 32); b += 4093)
        x.push_back(std::bit_cast<float>(std::uint32_t(b)));
    for (float v : {0.0f, -0.0f, 1e-40f, -1e-41f, 1.4e-45f, INFINITY, -INFINITY, NAN, -NAN,
                    3.4e38f, 1.1754944e-38f})
        x.push_back(v);
    x.resize((x.size() + 7) / 8 * 8, 1.0f);
    std::vector<float> four(x.size()), eight(x.size());
    for (std::size_t i = 0; i < x.size(); i += 4)
        _mm_storeu_ps(&four[i], _mm_rcp_ps(_mm_loadu_ps(&x[i])));
    eightLaneReciprocals(x.data(), eight.data(), x.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        differ += std::bit_cast<std::uint32_t>(four[i]) != std::bit_cast<std::uint32_t>(eight[i]);
    EXPECT_EQ(differ, 0u);
}

// The whole block on the vector paths (the group levels and the peak
// level's interpolation four at a time, the interpolation eight at a time on
// the AVX2 paths where the processor has them, the cores in lanes) gives the
// plain paths' samples bit for bit, frame after frame: the normal mode and
// the direct-gain mode, on steady noise and on noise holding denormals,
// zeros, infinities and values that are not numbers.
TEST(CompressorTest, TheVectorPathsGiveThePlainBlockOutput) {
    struct Case {
        const char* name;
        bool direct;
        bool odd;
    };
    const Case cases[] = {{"normal", false, false},
                          {"normal, odd values", false, true},
                          {"direct gain", true, false},
                          {"direct gain, odd values", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> outputs[3];
        const int paths = pathCount();
        for (int path = 0; path < paths; ++path) {
            const PathScope scope(path);
            Rig rig(c.direct ? -1 : 2, c.direct);
            rig.params.ratio = 4.0f;
            rig.params.threshold = 3000.0f;
            std::vector<float> a = pinkNoise(25000.0f, 20000, 5), b = pinkNoise(18000.0f, 20000, 6);
            if (c.odd) {
                const float odd[] = {NAN, 1e-40f, -1e-41f, 0.0f, INFINITY, -INFINITY};
                for (int i = 13; i < 20000; i += 211)
                    a[i] = odd[(i / 211) % 6];
            }
            outputs[path] = rig.run({a, b}, 20);
        }
        for (int path = 1; path < paths; ++path)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(testsupport::sameBits(outputs[0][ch], outputs[path][ch]))
                    << "path " << path << ", channel " << ch;
    }
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2: the eight-sample interpolation was not run";
}

// The slew limit on the vector paths (runs of four the limit leaves alone
// found at once, eight on the AVX2 paths where the processor has them) gives
// the plain paths' gains and samples bit for bit: gain rows that fall and
// rise in steps, rise slowly, hold still, hold lone raised or lowered gains
// (at every place in a run of four or eight), zeros, negative and denormal
// values, infinities and NaN, at lengths with every remainder of four and of
// eight, writing the row and applying to samples.
TEST(CompressorTest, TheVectorSlewLimitGivesThePlainGainsAndSamples) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.2f, 1.0f);
    const float odd[] = {0.0f, -0.0f, -0.5f, 1e-40f, INFINITY, NAN, 1.0f, 0.99f};
    auto row = [&](int shape, int n) {
        std::vector<float> g(n);
        float v = 0.5f;
        for (int i = 0; i < n; ++i) {
            switch (shape) {
            case 0: g[i] = (i / 37) % 2 ? 0.3f : 0.9f; break;       // steps both ways
            case 1: g[i] = v *= 1.004f; break;                       // a slow rise
            case 2: g[i] = 0.7f; break;                              // holding still
            case 3: g[i] = u(rng); break;                            // every sample limited
            case 4: g[i] = i % 13 == 6 ? 0.9f : 0.6f; break;         // lone raised gains
            case 5: g[i] = i % 13 == 6 ? 0.3f : 0.6f; break;         // lone lowered gains
            default: g[i] = i % 11 == 5 ? odd[(i / 11) % 8] : 0.6f;  // odd values among steady ones
            }
        }
        return g;
    };
    for (int shape = 0; shape < 7; ++shape) {
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 17, 22, 130, 4096}) {
            for (bool apply : {false, true}) {
                SCOPED_TRACE(testing::Message() << shape << " " << n << " " << apply);
                const std::vector<float> gains = row(shape, n);
                std::vector<float> result[3];
                const int paths = pathCount();
                for (int path = 0; path < paths; ++path) {
                    const PathScope scope(path);
                    std::vector<float> g = gains;
                    std::vector<float> x(n);
                    for (int i = 0; i < n; ++i)
                        x[i] = 1000.0f * std::sin(0.01f * float(i));
                    compressor::slewLimit(g.data(), n, apply ? x.data() : nullptr, 1.7f);
                    result[path] = g;
                    result[path].insert(result[path].end(), x.begin(), x.end());
                }
                for (int path = 1; path < paths; ++path) {
                    EXPECT_TRUE(testsupport::sameBits(result[0], result[path])) << "path " << path;
                }
            }
        }
    }
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2: the runs of eight were not checked";
}

} // namespace
