// The multiband processor: unity band engines give the input times the curve
// scale and amplification on both engine kinds, one and two channels, with
// and without the helper, and with sharpened curves the sum of the bands
// filtered again by their gain curves; tones are compressed and monitored by their own
// bands, and a band's attack and release on a tone burst follow the times set
// for it; steady tones through unequal band gains and unequal band mix levels
// carry no lines at the frame rate; the helper hand-overs per block; a failed helper, a frame the block
// cannot run and a missing engine pass audio through, counted; nine
// second-generation bands stay within the scratch pool; first-generation
// cores side by side give what they give one at a time.
#include "Compressor2TestSupport.h"
#include "DspTestSupport.h"
#include "dsp/HelperJobs.h"
#include "dsp/Multiband3.h"
#include "platform/Fft.h"
#include "support/PinkNoise.h"
#include "support/SameFloat.h"
#include "support/ThreadFrame.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kLength = 4096, kOverlap = 2048, kHop = kLength - kOverlap;
constexpr float kRate = 48000.0f;

/// A record released like its owner releases it.
struct Record : Multiband3Settings {
    ~Record() { release(); }
};

/// Band engines that leave their band as it is: ratio 1, unit levels and
/// trims, no limiter, no look-ahead, no sub-bands.
void unityEngines(Multiband3Settings& s) {
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        if (CompressorCommonSettings* k = s.commonBands[b]) {
            k->levelScale = k->controlLevel = k->outputTrimA = k->outputTrimB = 1.0f;
            k->threshold = 8192.0f;
            k->ratio = 1.0f;
            k->driveDb = 0.0f;
            k->detectorMix = 0.0f;
            k->mode = 0;
            k->weightingFlagA = k->weightingFlagB = k->weightingFlagC = k->weightingFlagD = 0;
            k->detectorLimit = 3e6f;
            k->gainRangeDb = 0.0f;
        }
        if (CompressorSettings* r = s.compressorBands[b]) {
            r->fastAttackOn = false;
            r->slewLimitOn = false;
            r->lookaheadMs = 0.0f;
        }
        if (Compressor2Settings* r = s.compressor2Bands[b]) {
            r->secondRatio = false;
            r->secondRatioValue = 1.0f;
            r->extraBandOn = false;
            r->subBandSpread = 1.0f;
            r->midSide = false;
            r->useControlsLevel = false;
            r->levelScale = 1.0f;
        }
    }
}

/// Pink-ish noise (three leaky integrators of white noise) plus a sine per
/// band, different per channel.
float programme(int ch, int n) {
    static const std::vector<float> noise = testsupport::pinkNoise(7, 1 << 17, 3000.0f);
    float y = noise[(n + 3331 * ch) & 0x1FFFF];
    for (float f : {80.0f, 300.0f, 1000.0f, 3000.0f, 12000.0f}) {
        y += 2000.0f * std::sin(2.0f * 3.14159265f * f * static_cast<float>(n) / kRate + ch);
    }
    return y;
}

/// Speech-like programme: a voiced pulse train gliding between 110 and
/// 190 Hz through two moving formant resonators, in syllables of about
/// 4 Hz with a pause every fourth, unvoiced hiss on each syllable's onset;
/// the right channel a little later and quieter.
float speechLike(int ch, int n) {
    static const std::vector<float> voice = [] {
        constexpr int kCount = 1 << 17;
        std::vector<float> v(kCount);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> hiss(-1.0f, 1.0f);
        float phase = 0.0f, y1[2] = {0, 0}, y2[2] = {0, 0};
        for (int i = 0; i < kCount; ++i) {
            const float t = static_cast<float>(i) / kRate;
            const float pitch = 150.0f + 40.0f * std::sin(2.0f * 3.14159265f * 0.7f * t);
            phase += pitch / kRate;
            float x = 0.0f;
            if (phase >= 1.0f) {
                phase -= 1.0f;
                x = 1.0f;
            }
            const float syllable = std::fmod(t * 4.0f, 1.0f);
            const bool pause = static_cast<int>(t * 4.0f) % 4 == 3;
            const float envelope = pause ? 0.0f : std::sin(3.14159265f * syllable);
            float out = syllable < 0.12f && !pause ? 0.05f * hiss(rng) : 0.0f;
            const float formant[2] = {500.0f + 200.0f * std::sin(2.0f * 3.14159265f * 1.3f * t),
                                      1500.0f + 600.0f * std::sin(2.0f * 3.14159265f * 0.9f * t)};
            for (int k = 0; k < 2; ++k) {
                const float r = 0.995f, w = 2.0f * 3.14159265f * formant[k] / kRate;
                const float y = x + 2.0f * r * std::cos(w) * y1[k] - r * r * y2[k];
                y2[k] = y1[k];
                y1[k] = y;
                out += 0.02f * y;
            }
            v[i] = 20000.0f * envelope * out;
        }
        return v;
    }();
    return (ch == 0 ? 1.0f : 0.7f) * voice[(n + 480 * ch) & 0x1FFFF];
}

float pinkOnly(int ch, int n) {
    static const std::vector<float> noise = testsupport::pinkNoise(5, 1 << 17, 6000.0f);
    return (ch == 0 ? 1.0f : 0.5f) * noise[(n + 7919 * ch) & 0x1FFFF];
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b, int channels) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * kPlane * channels) == 0;
}

float worstError(const std::vector<float>& out, const std::vector<float>& in, float gain,
                 int channels) {
    float worst = 0.0f;
    for (int ch = 0; ch < channels; ++ch) {
        for (int i = 0; i < kLength; ++i) {
            worst = std::max(worst, std::fabs(out[ch * kPlane + i] - gain * in[ch * kPlane + i]));
        }
    }
    return worst;
}

/// One multiband on its own record and thread resources, fed with the
/// overlapping windowed frames of a continuous signal.
struct Rig {
    explicit Rig(const Multiband3Construction& k = kMainMultiband3Construction, int directGain = 0,
                 int variantB = 0) {
        t.useRealWindows(12, kLength, kOverlap, kRate);
        record.init(k);
        unityEngines(record);
        record.couplingDecay = 0.0f;
        record.curveSharpening = 0.0f;
        record.lowLinkAmount = record.lowLinkVoiceFactor = 0.0f;
        record.curveScale = 1.0f;
        record.amplification = 1.0f;
        block = std::make_unique<Multiband3>(directGain, &record, 30, false, 0, variantB);
    }

    std::vector<float> frame(int b, const std::function<float(int, int)>& signal) const {
        std::vector<float> x(2 * kPlane, 0.0f);
        const float* a = t.windows->outputWindow();
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < kLength; ++i) {
                x[ch * kPlane + i] = a[i] * signal(ch, b * kHop + i);
            }
        }
        return x;
    }
    std::vector<float> run(int b, const std::function<float(int, int)>& signal, int channels = 2) {
        std::vector<float> x = frame(b, signal);
        reset_ss(t.pool);
        block->process(t.buffers, jobs, t.frame, x.data(), channels, nullptr, nullptr);
        return x;
    }
    /// Runs blocks 0 … `blocks` - 1 of `signal`; the last block's input frame and output.
    std::pair<std::vector<float>, std::vector<float>>
    runBlocks(int blocks, const std::function<float(int, int)>& signal) {
        std::vector<float> in, out;
        for (int b = 0; b < blocks; ++b) {
            in = frame(b, signal);
            out = run(b, signal);
        }
        return {in, out};
    }
    /// Runs blocks 0 … `blocks` - 1 of `signal` on `channels` channels: their
    /// outputs one after the other, each followed by what `afterBlock` adds.
    /// The bands must compress the signal, with nothing passed through and no
    /// helper failing.
    std::vector<float> outputs(int blocks, const std::function<float(int, int)>& signal,
                               int channels,
                               const std::function<void(std::vector<float>&)>& afterBlock = {}) {
        std::vector<float> all;
        bool changed = false;
        for (int b = 0; b < blocks; ++b) {
            const std::vector<float> in = frame(b, signal);
            const std::vector<float> out = run(b, signal, channels);
            changed = changed || worstError(out, in, 1.0f, channels) > 100.0f;
            all.insert(all.end(), out.begin(), out.begin() + channels * kPlane);
            if (afterBlock) {
                afterBlock(all);
            }
        }
        EXPECT_TRUE(changed) << "the bands compressed nothing";
        EXPECT_EQ(block->passedThrough.load(), 0u);
        EXPECT_EQ(block->helperFailures.load(), 0u);
        return all;
    }

    /// `bands` bands; nine of them split at 40, 100, 250, 600, 1,500, 3,500,
    /// 7,000, 12,000 and 17,000 Hz.
    void useBands(int bands) {
        record.bandCount = bands;
        const float nine[9] = {40, 100, 250, 600, 1500, 3500, 7000, 12000, 17000};
        if (bands == 9) {
            std::copy(std::begin(nine), std::end(nine), record.crossoverFrequencies);
        }
    }
    /// Five bands at 80, 300, 1,000, 3,000 and 10,000 Hz with steep slopes.
    void steepFiveBands() {
        const float f[5] = {80, 300, 1000, 3000, 10000};
        std::copy(std::begin(f), std::end(f), record.crossoverFrequencies);
        std::fill(std::begin(record.steepnessLeft), std::end(record.steepnessLeft), 48.0f);
        std::fill(std::begin(record.steepnessRight), std::end(record.steepnessRight), 48.0f);
    }
    void compressBand(int band, float ratio, float threshold) {
        record.commonBands[band]->ratio = ratio;
        record.commonBands[band]->threshold = threshold;
    }
    /// The first `bands` bands compress alike.
    void compressBands(float ratio, float threshold, int bands = Multiband3Settings::kBands) {
        for (int b = 0; b < bands; ++b) {
            compressBand(b, ratio, threshold);
        }
    }

    testsupport::ThreadFrame t;
    Record record;
    chain::HelperJobs jobs;
    std::unique_ptr<Multiband3> block;
};

/// The chain thread's helper as the chain runs it: serves the block's job
/// codes on channel 1 until stopped, or fails every job. Counts the jobs by
/// their part (1 … 4) and notes the pool's buffers in use while it works.
struct Helper {
    /// `silentPart`: a job of that part is taken and never answered.
    Helper(Rig& rig, bool fail = false, int silentPart = 0) : rig(rig) {
        chain::HelperSlot& s = rig.jobs.slot[1];
        s.running = true;
        thread = std::thread([this, fail, silentPart] {
            chain::HelperJobs& jobs = this->rig.jobs;
            chain::HelperSlot& s = jobs.slot[1];
            while (jobs.waitForJob(jobs.takeWakeAhead(), std::chrono::milliseconds(5000)) &&
                   !stop) {
                if (!jobs.claimJob()) {
                    continue; // a wake with no job behind it
                }
                const int part = s.jobCode.load() - this->rig.block->jobBase;
                ++parts[std::clamp(part, 0, 4)];
                if (part == silentPart) {
                    continue;
                }
                poolInUse = std::max(poolInUse.load(),
                                     compressor2test::buffersInUse(*this->rig.t.pool));
                if (fail) {
                    s.failed = true;
                } else {
                    if (part == 1 || part == 3) {
                        this->rig.block->processChannel(1, part == 3);
                    }
                    if (part == 2 || part == 3) {
                        this->rig.block->processCoupledBands(1);
                    }
                    if (part == 4) {
                        this->rig.block->finishChannel(1);
                    }
                }
                jobs.answer();
            }
        });
    }
    ~Helper() {
        stop = true;
        rig.jobs.slot[1].jobReady.signal();
        thread.join();
        rig.jobs.slot[1].jobReady.reset(0);
        rig.jobs.slot[1].running = false;
        rig.jobs.slot[1].failed = false;
    }
    Rig& rig;
    std::thread thread;
    std::atomic<int> parts[5] = {0, 0, 0, 0, 0};
    std::atomic<int> poolInUse{0};
    std::atomic<bool> stop{false};
};

TEST(Multiband3Test, UnityEnginesGiveTheInputTimesCurveScaleAndAmplification) {
    struct Case {
        const char* name;
        int engineMode; ///< 1 first generation, 2 Compressor2
        int bands;
        int channels;
        bool helper;
        float curveScale, amplification;
        bool flat = false; ///< flat band tops (with their slopes limited)
    };
    // In flat mode the bands' curves do not sum to 1: the correction curve
    // applied to their sum makes up the rest.
    const Case cases[] = {
        {"first generation, five bands, stereo, helper", 1, 5, 2, true, 1.5f, 0.8f},
        {"first generation, nine bands, flat band tops", 1, 9, 2, false, 1.0f, 1.0f, true},
        {"second generation, five bands, flat band tops, helper", 2, 5, 2, true, 1.5f, 0.8f,
         true},
        {"first generation, nine bands, mono", 1, 9, 1, false, 1.0f, 2.0f},
        {"first generation, one band, stereo", 1, 1, 2, false, 0.5f, 1.0f},
        {"second generation, five bands, stereo, helper", 2, 5, 2, true, 1.5f, 0.8f},
        {"second generation, nine bands, stereo", 2, 9, 2, false, 1.0f, 1.0f},
        {"second generation, one band, mono", 2, 1, 1, false, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.record.engineMode = c.engineMode;
        rig.useBands(c.bands);
        rig.record.curveScale = c.curveScale;
        rig.record.amplification = c.amplification;
        rig.record.flatResponse = rig.record.flatSlopeLimit = c.flat;
        std::unique_ptr<Helper> helper = c.helper ? std::make_unique<Helper>(rig) : nullptr;
        for (int b = 0; b < 6; ++b) {
            const auto in = rig.frame(b, programme);
            const auto out = rig.run(b, programme, c.channels);
            EXPECT_LT(worstError(out, in, c.curveScale * c.amplification, c.channels),
                      20000.0f * c.curveScale * c.amplification * 2e-3f)
                << "block " << b;
            if (c.channels == 1) {
                // The second plane is not the block's: left alone.
                EXPECT_EQ(out[kPlane + 100], in[kPlane + 100]);
            }
        }
        EXPECT_EQ(rig.block->passedThrough.load(), 0u);
        EXPECT_EQ(rig.block->helperFailures.load(), 0u);
    }
}

// Built on demand, a multiband has no band engines until it is given a
// record that switches it on; then it builds those the record's bands run
// (the band above them and at least two, second generation always, first
// generation in engine mode 1), keeps them, and gives the output of a block
// built whole.
TEST(Multiband3Test, EnginesBuiltOnDemandAreThoseARecordRunsAndGiveTheWholeBlocksOutput) {
    Rig whole, onDemand;
    onDemand.block = std::make_unique<Multiband3>(0, &onDemand.record, 30, false, 0, 0, true);
    Multiband3& block = *onDemand.block;
    const auto built = [&block](int b) {
        return std::pair<bool, bool>{block.firstBands[b] != nullptr, block.bands[b] != nullptr};
    };
    struct Step {
        bool enabled;
        int bandCount, engineMode;
        int seconds, firsts; ///< engines of each kind built after it
    };
    const Step steps[] = {
        {false, 5, 2, 0, 0}, // off: nothing
        {true, 0, 2, 2, 0},  // the one-band path's wideband engine, band 1
        {true, 3, 2, 4, 0},  // three bands and the one above
        {true, 2, 1, 4, 3},  // the first generation's in its mode; none goes
        {true, 9, 2, 9, 3},
    };
    for (const Step& step : steps) {
        Record wanted;
        wanted.init(kMainMultiband3Construction);
        wanted.enabled = step.enabled;
        wanted.bandCount = step.bandCount;
        wanted.engineMode = step.engineMode;
        block.provideEngines(wanted);
        int seconds = 0, firsts = 0;
        for (int b = 0; b < Multiband3::kBands; ++b) {
            firsts += built(b).first ? 1 : 0;
            seconds += built(b).second ? 1 : 0;
            EXPECT_EQ(built(b).second, b < step.seconds) << "band " << b;
        }
        EXPECT_EQ(seconds, step.seconds) << step.bandCount;
        EXPECT_EQ(firsts, step.firsts) << step.bandCount;
        EXPECT_EQ(static_cast<Compressor2*>(block.wideband),
                  static_cast<Compressor2*>(block.bands[1]));
    }
    for (Rig* rig : {&whole, &onDemand}) {
        rig->record.bandCount = 5;
        rig->record.engineMode = 2;
        rig->record.couplingDecay = 0.5f;
    }
    for (int b = 0; b < 8; ++b) {
        const std::vector<float> a = whole.run(b, programme);
        const std::vector<float> d = onDemand.run(b, programme);
        ASSERT_TRUE(sameBits(a, d, 2)) << "block " << b;
    }
    EXPECT_EQ(onDemand.block->passedThrough.load(), 0u);
}

TEST(Multiband3Test, SharpenedCurvesFilterEachSummedBandAgainByItsOwnGainCurve) {
    // Unity engines with sharpened curves: each channel is the sum over the
    // bands heard of the input filtered by the band's response and then by
    // its gain curve, times the amplification, against a reference built
    // from the layout's own curves, on both engine kinds, with a monitored
    // band heard alone and with the helper taking channel 1. Both filterings
    // work on the frame under the block's split weight, which is taken off
    // again after each.
    struct Case {
        const char* name;
        int engineMode;
        int monitored; ///< -1: every band heard
        bool helper;
    };
    const Case cases[] = {
        {"first generation", 1, -1, false},
        {"second generation, helper", 2, -1, true},
        {"first generation, band 2 heard alone, helper", 1, 2, true},
        {"second generation, band 4 heard alone", 2, 4, false},
    };
    constexpr int kN = kLength, kHalf = kN / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const platform::FftSpec* spec = platform::fftSpec(12); // set up by the rig
        rig.record.engineMode = c.engineMode;
        rig.record.curveSharpening = 0.54f;
        rig.record.amplification = 0.8f;
        if (c.monitored >= 0) {
            rig.record.monitor[c.monitored] = true;
        }
        std::unique_ptr<Helper> helper = c.helper ? std::make_unique<Helper>(rig) : nullptr;
        for (int b = 0; b < 4; ++b) {
            const std::vector<float> in = rig.frame(b, programme);
            const std::vector<float> out = rig.run(b, programme);
            const Multiband3Curves& curves = rig.block->layout().curves();
            ASSERT_EQ(curves.fftSize, kN);
            const float* weight = rig.block->splitWeight();
            float worst = 0.0f, unfiltered = 0.0f;
            for (int ch = 0; ch < 2; ++ch) {
                std::vector<float> spectrum(kN + 2), band(kN + 2), reference(kN, 0.0f),
                    plain(kN, 0.0f), weighted(kN);
                for (int i = 0; i < kN; ++i) {
                    weighted[i] = in[ch * kPlane + i] * weight[i];
                }
                platform::fftForward(spec, weighted.data(), spectrum.data(), nullptr);
                for (int k = 0; k < rig.record.bandCount; ++k) {
                    if (c.monitored >= 0 && k != c.monitored) {
                        continue;
                    }
                    for (int j = 0; j <= kHalf; ++j) {
                        band[2 * j] = spectrum[2 * j] * curves.response[k][j];
                        band[2 * j + 1] = spectrum[2 * j + 1] * curves.response[k][j];
                    }
                    platform::fftInverseInPlace(spec, band.data(), nullptr);
                    for (int i = 0; i < kN; ++i) {
                        plain[i] += 0.8f * band[i] / weight[i];
                    }
                    platform::fftForwardInPlace(spec, band.data(), nullptr);
                    for (int j = 0; j <= kHalf; ++j) {
                        band[2 * j] *= curves.gain[k][j];
                        band[2 * j + 1] *= curves.gain[k][j];
                    }
                    platform::fftInverseInPlace(spec, band.data(), nullptr);
                    for (int i = 0; i < kN; ++i) {
                        reference[i] += 0.8f * band[i] / weight[i];
                    }
                }
                for (int i = 0; i < kN; ++i) {
                    worst = std::max(worst, std::fabs(out[ch * kPlane + i] - reference[i]));
                    unfiltered = std::max(unfiltered, std::fabs(plain[i] - reference[i]));
                }
            }
            // The engines' unity gains leave a small error; the curves'
            // second filtering moves the sum by far more.
            EXPECT_LT(worst, 20000.0f * 0.8f * 2e-3f) << "block " << b;
            EXPECT_GT(unfiltered, 10.0f * worst) << "block " << b;
        }
        EXPECT_EQ(rig.block->passedThrough.load(), 0u);
        EXPECT_EQ(rig.block->helperFailures.load(), 0u);
    }
}

/// A multiband whose mid starts late: the calling thread sleeps before the
/// mid's split and analysis, so that the side's thread, on the helper, comes
/// to the mid's detectors first.
struct LateMid : Multiband3 {
    using Multiband3::Multiband3;
    void processChannel(int channel, int runDynamics) override {
        if (channel == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Multiband3::processChannel(channel, runDynamics);
    }
};

TEST(Multiband3Test, TheHelperDoesChannelOneWithTheSameResultAndItsHandOversPerBlock) {
    // The same operations on another thread: the output is the same bit for
    // bit on each programme. In mid/side the side goes to the helper once,
    // its detectors taking their share of the mid's between its analysis and
    // its dynamics, band by band as the mid's analysis gets there (a side
    // ahead of the mid waits for each band); an engine whose analysis leaves
    // values shared by both channels keeps the side's analysis on the
    // calling thread, after the mid's, and hands out only the side's
    // dynamics, and in stereo runs both channels there in turn.
    struct Case {
        const char* name;
        int engineMode;
        int directGain;
        int channels;
        bool midSide;
        int bands;
        int part1, part2, part3; ///< hand-overs per block
        bool releaseLimit = false; ///< the level-dependent release limit
        float laterThreshold = 0.0f; ///< from block 3 on: a changed slot scale
        int unhandedBlocks = 0;      ///< blocks that keep the analysis here
        int shared2 = 0;             ///< part-2 hand-overs of each of those blocks
        bool lateMid = false;        ///< the mid's thread starts late (LateMid)
    };
    const Case cases[] = {
        {"first generation: analysis, link, then dynamics", 1, 0, 2, false, 5, 1, 1, 0},
        {"first generation with direct gain: one hand-over", 1, 1, 2, false, 5, 0, 0, 1},
        {"second generation: one hand-over", 2, 0, 2, false, 5, 0, 0, 1},
        {"second generation in mid/side: one hand-over", 2, 0, 2, true, 5, 0, 0, 1},
        {"nine bands in mid/side", 2, 0, 2, true, 9, 0, 0, 1},
        {"mid/side with the level-dependent release limit: the analysis here", 2, 0, 2, true, 5,
         0, 1, 0, true},
        {"one channel: nothing handed out", 2, 0, 1, false, 5, 0, 0, 0},
        {"stereo with the level-dependent release limit: both channels here in turn", 2, 0, 2,
         false, 5, 0, 0, 0, true},
        {"stereo with a band scale changed: that block here", 2, 0, 2, false, 5, 0, 0, 1, false,
         5000.0f, 1},
        {"mid/side with a band scale changed: that block's analysis here", 2, 0, 2, true, 5, 0, 0,
         1, false, 5000.0f, 1, 1},
        {"mid/side with the side ahead: it waits for each band of the mid", 2, 0, 2, true, 5, 0, 0,
         1, false, 0.0f, 0, 0, true},
    };
    const struct {
        const char* name;
        float (*signal)(int, int);
    } programmes[] = {{"tones and noise", programme}, {"pink noise", pinkOnly},
                      {"speech-like", speechLike}};
    auto prepare = [](Rig& rig, const Case& c) {
        rig.record.engineMode = c.engineMode;
        rig.useBands(c.bands);
        rig.compressBands(4.0f, 2000.0f);
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            Compressor2Settings& r = *rig.record.compressor2Bands[b];
            r.midSide = c.midSide && b == 0;
            r.sideDetectorMix = 0.3f;
            r.sideGain = 1.5f;
            r.sideScaleB = b == 2 ? 1.5f : 1.0f;
            if (c.releaseLimit) {
                r.levelReleaseLimitOn = true;
                r.useControlsLevel = true;
                r.releaseLimitLow = 0.1f;
                r.releaseLimitHigh = 4.0f;
            }
        }
        rig.record.couplingDecay = 0.4f; // coupled, so the block applies the gains
    };
    for (const Case& c : cases) {
        for (const auto& p : programmes) {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            Rig alone(kMainMultiband3Construction, c.directGain);
            Rig helped(kMainMultiband3Construction, c.directGain);
            if (c.lateMid) {
                helped.block = std::make_unique<LateMid>(c.directGain, &helped.record, 30, false,
                                                         0, 0);
            }
            prepare(alone, c);
            prepare(helped, c);
            Helper helper(helped);
            constexpr int kBlocks = 6;
            bool changed = false;
            for (int b = 0; b < kBlocks; ++b) {
                if (b == 3 && c.laterThreshold > 0.0f) {
                    for (Rig* rig : {&alone, &helped}) {
                        for (int k = 0; k < Multiband3Settings::kBands; ++k) {
                            rig->record.commonBands[k]->threshold = c.laterThreshold;
                        }
                    }
                }
                const auto in = alone.frame(b, p.signal);
                const auto a = alone.run(b, p.signal, c.channels);
                const auto h = helped.run(b, p.signal, c.channels);
                EXPECT_TRUE(sameBits(h, a, c.channels)) << "block " << b;
                changed = changed || worstError(a, in, 1.0f, c.channels) > 100.0f;
            }
            EXPECT_TRUE(changed) << "the bands compressed nothing";
            // The gain histograms too: their dithered bins drawn channel
            // after channel from each engine's one generator.
            for (int k = 0; k < c.bands && alone.block->bands[k]; ++k) {
                const Compressor2& x = *alone.block->bands[k];
                const Compressor2& y = *helped.block->bands[k];
                EXPECT_EQ(std::memcmp(x.gainHistogram, y.gainHistogram, sizeof x.gainHistogram), 0)
                    << "band " << k;
                EXPECT_EQ(x.noiseSeed, y.noiseSeed) << "band " << k;
            }
            const int handing = kBlocks - c.unhandedBlocks;
            EXPECT_EQ(helper.parts[1].load(), handing * c.part1);
            EXPECT_EQ(helper.parts[2].load(), kBlocks * c.part2 + c.unhandedBlocks * c.shared2);
            EXPECT_EQ(helper.parts[3].load(), handing * c.part3);
            // Every stereo block hands channel 1's band gains and sum out.
            EXPECT_EQ(helper.parts[4].load(), c.channels == 2 ? kBlocks : 0);
            EXPECT_EQ(helped.block->helperFailures.load(), 0u);
        }
    }
}

TEST(Multiband3Test, AFailedHelperPassesItsChannelThroughAndIsCounted) {
    Rig rig;
    rig.record.engineMode = 2;
    rig.record.curveScale = 2.0f;
    {
        Helper helper(rig, true);
        const auto in = rig.frame(0, programme);
        const auto out = rig.run(0, programme);
        EXPECT_EQ(helper.parts[3].load(), 1);
        for (int i = 0; i < kLength; i += 97) {
            EXPECT_EQ(out[kPlane + i], in[kPlane + i]) << i;
            EXPECT_NEAR(out[i], 2.0f * in[i], 40.0f) << i;
        }
        EXPECT_EQ(rig.block->helperFailures.load(), 1u);
        // A helper known to have failed gets nothing; the block does both.
        const auto in1 = rig.frame(1, programme);
        const auto out1 = rig.run(1, programme);
        EXPECT_EQ(helper.parts[3].load(), 1);
        EXPECT_LT(worstError(out1, in1, 2.0f, 2), 40.0f);
    }
}

TEST(Multiband3Test, InMidSideAHelperThatFailsOrNeverAnswersLeavesTheSideUnprocessed) {
    // Unity engines and a curve scale of 2: a processed channel doubles.
    // The side's helper fails its job, or takes it and never answers (the
    // wait times out): the mid is processed, the side keeps its input, and
    // the failure is counted once. The next block does both here.
    struct Case {
        const char* name;
        bool fail;
        int silentPart;
    };
    const Case cases[] = {
        {"the side's job fails", true, 0},
        {"the side's job never answers", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.record.engineMode = 2;
        rig.record.curveScale = 2.0f;
        rig.record.compressor2Bands[0]->midSide = true;
        Helper helper(rig, c.fail, c.silentPart);
        auto midAndSide = [](const std::vector<float>& x, int i) {
            return std::pair{0.5f * (x[i] + x[kPlane + i]), 0.5f * (x[i] - x[kPlane + i])};
        };
        const auto in = rig.frame(0, programme);
        const auto out = rig.run(0, programme);
        EXPECT_EQ(rig.block->helperFailures.load(), 1u);
        for (int i = 0; i < kLength; i += 61) {
            const auto [m, s] = midAndSide(in, i);
            const auto [mo, so] = midAndSide(out, i);
            EXPECT_NEAR(so, s, 0.05f) << i;
            EXPECT_NEAR(mo, 2.0f * m, 40.0f) << i;
        }
        const auto handedOut = [&] {
            return helper.parts[1].load() + helper.parts[2].load() + helper.parts[3].load();
        };
        const int handed = handedOut();
        const auto in1 = rig.frame(1, programme);
        const auto out1 = rig.run(1, programme);
        EXPECT_EQ(handedOut(), handed);
        EXPECT_LT(worstError(out1, in1, 2.0f, 2), 40.0f);
        EXPECT_EQ(rig.block->helperFailures.load(), 1u);
    }
}

TEST(Multiband3Test, EachToneIsCompressedAndMonitoredByItsOwnBand) {
    // Five bands at 80, 300, 1,000, 3,000 and 10,000 Hz with steep slopes:
    // 300 Hz is band 1's, 3 kHz band 3's.
    auto tones = [](int ch, int n) {
        const float t = static_cast<float>(n) / kRate;
        return 12000.0f * std::sin(2.0f * 3.14159265f * 300.0f * t + ch) +
               12000.0f * std::sin(2.0f * 3.14159265f * 3000.0f * t);
    };
    auto level = [](const std::vector<float>& x, double f) {
        return testsupport::toneAmplitude(x.data() + 1024, 2048, f, kRate);
    };
    for (int engineMode : {1, 2}) {
        SCOPED_TRACE(engineMode);
        {
            Rig rig;
            rig.record.engineMode = engineMode;
            rig.steepFiveBands();
            rig.compressBand(1, 10.0f, 1000.0f);
            const auto [in, out] = rig.runBlocks(30, tones);
            const double drop300 = 20.0 * std::log10(level(out, 300.0) / level(in, 300.0));
            const double drop3k = 20.0 * std::log10(level(out, 3000.0) / level(in, 3000.0));
            EXPECT_LT(drop300, -6.0);
            EXPECT_NEAR(drop3k, 0.0, 0.5);
        }
        {
            Rig rig;
            rig.record.engineMode = engineMode;
            rig.steepFiveBands();
            rig.record.monitor[3] = true;
            auto [in, out] = rig.runBlocks(4, tones);
            EXPECT_NEAR(level(out, 3000.0) / level(in, 3000.0), 1.0, 0.1);
            EXPECT_LT(level(out, 300.0) / level(in, 300.0), 0.05);
            // Hearing the difference adds the other bands back unscaled.
            rig.block->difference = true;
            rig.record.amplification = 0.5f;
            in = rig.frame(4, tones);
            out = rig.run(4, tones);
            EXPECT_NEAR(level(out, 300.0) / level(in, 300.0), 1.0, 0.1);
        }
    }
}

namespace {

/// Attack and release of one band on a tone burst at `frequency`: the tone
/// 30 dB over the bands' threshold from block 10 to block 50, 10 dB under
/// it otherwise. The band's gain is measured every 256 samples over the
/// middle half of each frame. The attack time is the time from the onset
/// until the gain has made 86 % of its drop (in dB), the release time the
/// time from the end of the burst until the gain has risen by 10 dB, both
/// in ms; the first 12 ms after each step, where the band filter's spread
/// mixes the two levels, are left out.
struct BurstTimes {
    double attackMs = -1.0, releaseMs = -1.0, dropDb = 0.0;
};

BurstTimes burstTimes(Rig& rig, double frequency, float threshold) {
    constexpr int kOnset = 10, kEnd = 50, kBlocks = 95, kWindow = 256;
    auto burst = [&](int ch, int n) {
        const bool loud = n >= kOnset * kHop + kLength / 2 && n < kEnd * kHop + kLength / 2;
        const float a = threshold * (loud ? 31.6f : 0.316f);
        return a * std::sin(2.0f * 3.14159265f * static_cast<float>(frequency) * n / kRate + ch);
    };
    std::vector<double> t, gainDb;
    for (int b = 0; b < kBlocks; ++b) {
        const auto in = rig.frame(b, burst);
        const auto out = rig.run(b, burst);
        for (int at = kLength / 4; at < 3 * kLength / 4; at += kWindow) {
            const double g =
                testsupport::toneAmplitude(out.data() + at, kWindow, frequency, kRate) /
                testsupport::toneAmplitude(in.data() + at, kWindow, frequency, kRate);
            t.push_back((b * kHop + at + kWindow / 2 - kLength / 2) * 1000.0 / kRate);
            gainDb.push_back(20.0 * std::log10(g));
        }
    }
    const double onset = kOnset * kHop * 1000.0 / kRate, end = kEnd * kHop * 1000.0 / kRate;
    double before = 0.0, held = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < onset)
            before = gainDb[i];
        if (t[i] < end)
            held = gainDb[i];
    }
    BurstTimes r;
    r.dropDb = before - held;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (r.attackMs < 0.0 && t[i] > onset + 12.0 && t[i] < end &&
            before - gainDb[i] >= 0.86 * r.dropDb)
            r.attackMs = t[i] - onset;
        if (r.releaseMs < 0.0 && t[i] > end + 12.0 && gainDb[i] - held >= 10.0)
            r.releaseMs = t[i] - end;
    }
    return r;
}

} // namespace

// Each band's attack and release follow the times set for it: the band's
// own time scales times the block's attack and release factors. Doubling
// the attack factor slows the attack alone, doubling the release factor the
// release alone; a band with longer settings is slower; with the
// second-generation engines a release takes about its set time to rise
// 10 dB (within 15 %) and an attack drops 86 % within its set time. Three bands at 375, 1,500 and
// 6,000 Hz whose times are set in the ratio 1 : 2 : 3.
TEST(Multiband3Test, EachBandsAttackAndReleaseFollowTheirSetTimes) {
    const float centres[3] = {375.0f, 1500.0f, 6000.0f};
    struct Case {
        const char* name;
        float attackFactor, releaseFactor;
    };
    const Case cases[3] = {{"base", 0.25f, 0.4f},
                           {"attack factor doubled", 0.5f, 0.4f},
                           {"release factor doubled", 0.25f, 0.8f}};
    auto setTime = [](float scale, float factor) { return static_cast<double>(scale * factor); };
    for (int engineMode : {1, 2}) {
        BurstTimes previous[3];
        for (int band = 0; band < 3; ++band) {
            SCOPED_TRACE(testing::Message() << (engineMode == 1 ? "first" : "second")
                                            << " generation, band " << band);
            const float attackScale = 200.0f * static_cast<float>(band + 1);
            const float releaseScale = 500.0f * static_cast<float>(band + 1);
            BurstTimes got[3];
            for (int c = 0; c < 3; ++c) {
                Rig rig;
                rig.record.engineMode = engineMode;
                rig.record.bandCount = 3;
                std::copy(std::begin(centres), std::end(centres), rig.record.crossoverFrequencies);
                std::fill(std::begin(rig.record.steepnessLeft), std::end(rig.record.steepnessLeft),
                          48.0f);
                std::fill(std::begin(rig.record.steepnessRight),
                          std::end(rig.record.steepnessRight), 48.0f);
                rig.record.attackMultiplier = cases[c].attackFactor;
                rig.record.releaseMultiplier = cases[c].releaseFactor;
                for (int b = 0; b < 3; ++b) {
                    CompressorCommonSettings& k = *rig.record.commonBands[b];
                    k.ratio = 10.0f;
                    k.threshold = 1000.0f;
                    k.attackTimeScale = 200.0f * static_cast<float>(b + 1);
                    k.releaseTimeScale = 500.0f * static_cast<float>(b + 1);
                }
                got[c] = burstTimes(rig, centres[band], 1000.0f);
                SCOPED_TRACE(cases[c].name);
                EXPECT_GT(got[c].dropDb, 10.0);
                ASSERT_GT(got[c].attackMs, 0.0);
                ASSERT_GT(got[c].releaseMs, 0.0);
            }
            const BurstTimes& base = got[0];
            EXPECT_GT(got[1].attackMs / base.attackMs, 1.5);
            EXPECT_LT(got[1].attackMs / base.attackMs, 2.7);
            EXPECT_NEAR(got[1].releaseMs / base.releaseMs, 1.0, 0.07);
            EXPECT_NEAR(got[2].releaseMs / base.releaseMs, 2.0, 0.2);
            EXPECT_NEAR(got[2].attackMs / base.attackMs, 1.0, 0.2);
            if (band > 0) {
                EXPECT_GT(base.attackMs, previous[0].attackMs);
                EXPECT_GT(base.releaseMs, previous[0].releaseMs);
            }
            if (engineMode == 2) {
                for (int c = 0; c < 3; ++c) {
                    SCOPED_TRACE(cases[c].name);
                    const double attack = setTime(attackScale, cases[c].attackFactor);
                    const double release = setTime(releaseScale, cases[c].releaseFactor);
                    EXPECT_NEAR(got[c].releaseMs, release, 0.15 * release);
                    EXPECT_GT(got[c].attackMs, 0.4 * attack);
                    EXPECT_LT(got[c].attackMs, 1.05 * attack);
                }
            }
            std::copy(std::begin(got), std::end(got), std::begin(previous));
        }
    }
}

/// A steady tone of `frequency` Hz (16,000 peak, channel 1 a radian ahead)
/// through the rig's block for 40 frames, each windowed by the analysis
/// window and its output weighted by the synthesis window and overlap-added
/// as the chain does: the strongest line at the tone plus or minus one to
/// three times the frame rate over the last 2^15 samples every frame has
/// reached, in dB re the tone; `gain` gets the tone's gain there.
double settledToneLines(Rig& rig, double frequency, double& gain) {
    constexpr int kBlocks = 40, kMeasured = 1 << 15;
    const float amplitude = 16000.0f;
    auto signal = [&](int ch, int n) {
        return amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * n / kRate + ch));
    };
    const float* v = rig.t.windows->synthesis();
    std::vector<float> y(static_cast<std::size_t>(kBlocks) * kHop + kLength, 0.0f);
    for (int b = 0; b < kBlocks; ++b) {
        const auto out = rig.run(b, signal);
        for (int i = 0; i < kLength; ++i)
            y[static_cast<std::size_t>(b) * kHop + i] += v[i] * out[i];
    }
    // Only what every frame that covers it has added.
    y.resize(static_cast<std::size_t>(kBlocks) * kHop);
    const float* settled = y.data() + y.size() - kMeasured;
    gain = testsupport::toneAmplitude(settled, kMeasured, frequency, kRate) / amplitude;
    return testsupport::strongestSideLine(settled, kMeasured, frequency, kRate / kHop, 3, kRate);
}

/// The frame-rate lines of a steady tone through five bands of an engine
/// kind, their curves sharpened by `sharpening` and the record set further
/// by `set`; printed with `what`, and the tone's gain in `gain`.
double fiveBandToneLines(const std::string& what, int engineMode, float sharpening,
                         const std::function<void(Multiband3Settings&)>& set, double frequency,
                         double& gain) {
    Rig rig;
    rig.record.engineMode = engineMode;
    rig.record.bandCount = 5;
    rig.record.curveSharpening = sharpening;
    set(rig.record);
    const double lines = settledToneLines(rig, frequency, gain);
    std::printf("multiband, %s, %5.0f Hz: gain %.3f, frame-rate lines %.1f dB\n", what.c_str(),
                frequency, gain, lines);
    return lines;
}

// Unequal band gains make the split's bands sum to a response that varies
// along the spectrum; a steady tone through it, its frames windowed and
// overlap-added as the chain does, must come out without lines at the tone
// plus and minus the rate the frames advance (and twice and three times it):
// on both engine kinds at fixed gains, and compressing 2:1 with sharpened
// curves as a broadcast preset runs it, for a tone 20 Hz under a crossover
// and tones inside bands. The band split of a frame is a circular filter,
// so beside a crossover in the bass some of a band's response wraps round
// the frame: there the bound is lower.
TEST(Multiband3Test, UnequalBandGainsLeaveASteadyToneFreeOfFrameRateLines) {
    struct Case {
        const char* name;
        int engineMode;
        float sharpening;
        bool compressing;
    };
    const Case cases[] = {{"first generation, fixed gains", 1, 0.0f, false},
                          {"second generation, fixed gains", 2, 0.0f, false},
                          {"second generation, compressing, sharpened", 2, 0.54f, true}};
    struct Tone {
        double frequency, bound;
    };
    const Tone tones[] = {{100.0, -72.0}, {1000.0, -90.0}, {6000.0, -120.0}};
    const float gains[5] = {0.5f, 1.6f, 0.7f, 1.3f, 0.8f};
    for (const Case& c : cases) {
        for (const Tone& tone : tones) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(int(tone.frequency)) + " Hz");
            const auto set = [&](Multiband3Settings& s) {
                const float f[5] = {120, 400, 1100, 5000, 12000};
                std::copy(std::begin(f), std::end(f), s.crossoverFrequencies);
                for (int b = 0; b < 5; ++b) {
                    CompressorCommonSettings& k = *s.commonBands[b];
                    k.outputTrimA = gains[b];
                    if (c.compressing) {
                        k.ratio = 2.0f;
                        k.threshold = 1460.0f;
                    }
                }
            };
            double gain = 0.0;
            const double lines =
                fiveBandToneLines(c.name, c.engineMode, c.sharpening, set, tone.frequency, gain);
            // The band gains do reach the tone.
            EXPECT_GT(std::fabs(gain - 1.0), 0.1);
            EXPECT_LT(lines, tone.bound);
        }
    }
}

// The band mix levels a broadcast preset gives its bands (+3.5 dB in the two
// lowest, +3 dB in the others) on the factory five-band layout, the bands'
// gains fixed: a steady tone in the bass, between the two lowest bands, and
// one in the middle come out without lines at the frame rate, on both engine
// kinds, with plain and sharpened curves. (With the split working on frames
// under the analysis window the bass tone carried lines near -80 dB and the
// middle one near -103 dB.)
TEST(Multiband3Test, UnequalBandMixLevelsAtFixedGainsLeaveSteadyTonesFreeOfFrameRateLines) {
    struct Case {
        const char* name;
        int engineMode;
        float sharpening;
    };
    const Case cases[] = {{"first generation", 1, 0.0f},
                          {"second generation", 2, 0.0f},
                          {"second generation, sharpened", 2, 0.54f}};
    struct Tone {
        double frequency, bound;
    };
    const Tone tones[] = {{100.0, -100.0}, {1000.0, -120.0}};
    const float levels[5] = {1.5f, 1.5f, 1.41f, 1.41f, 1.41f};
    for (const Case& c : cases) {
        for (const Tone& tone : tones) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(int(tone.frequency)) + " Hz");
            const auto set = [&](Multiband3Settings& s) {
                // The tone lies between the two lowest bands.
                ASSERT_LT(s.crossoverFrequencies[0], 100.0f);
                ASSERT_GT(s.crossoverFrequencies[1], 100.0f);
                for (int b = 0; b < 5; ++b)
                    s.commonBands[b]->outputTrimA = levels[b];
            };
            double gain = 0.0;
            const double lines =
                fiveBandToneLines(std::string("mix levels, ") + c.name, c.engineMode, c.sharpening,
                                  set, tone.frequency, gain);
            // The levels do reach the tone: between +3 and +3.5 dB.
            EXPECT_NEAR(20.0 * std::log10(gain), 3.25, 0.3);
            EXPECT_LT(lines, tone.bound);
        }
    }
}

TEST(Multiband3Test, TheDriveAndTheTiltGainsScaleEachBandByItsFrequency) {
    // Bands at 80, 300, 1,000, 3,000 and 10,000 Hz; a tone in band 1 (at
    // 300 Hz, close to the 330 Hz tilt point) and one in band 4 (at the
    // 10 kHz point). The drive scales every band's input; a tilt pair
    // scales the input or the output of the bands near its point, and
    // hardly those far from it. (The unity engines of the rig take their
    // input gain into the band signal.)
    struct Case {
        const char* name;
        float drive, input330, second330, second10k;
        double at300, at10k; ///< dB
    };
    const Case cases[] = {
        {"drive x2", 2.0f, 1.0f, 1.0f, 1.0f, 6.0, 6.0},
        {"input gain x2 at 330 Hz", 1.0f, 2.0f, 1.0f, 1.0f, 5.9, 0.0},
        {"second gain x2 at 330 Hz, x0.5 at 10 kHz", 1.0f, 1.0f, 2.0f, 0.5f, 5.9, -6.0},
    };
    auto tones = [](int ch, int n) {
        const float t = static_cast<float>(n) / kRate;
        return 4000.0f * std::sin(2.0f * 3.14159265f * 300.0f * t + ch) +
               4000.0f * std::sin(2.0f * 3.14159265f * 10000.0f * t);
    };
    auto gainDb = [](const std::vector<float>& out, const std::vector<float>& in, double f) {
        return 20.0 * std::log10(testsupport::toneAmplitude(out.data() + 1024, 2048, f, kRate) /
                                 testsupport::toneAmplitude(in.data() + 1024, 2048, f, kRate));
    };
    for (int engineMode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (engineMode == 1 ? ", first" : ", second") +
                         " generation");
            Rig rig;
            rig.record.engineMode = engineMode;
            rig.steepFiveBands();
            rig.record.drive = c.drive;
            rig.record.tiltGains[2] = c.input330;
            rig.record.tiltGains[3] = c.second330;
            rig.record.tiltGains[7] = c.second10k;
            const auto [in, out] = rig.runBlocks(4, tones);
            EXPECT_NEAR(gainDb(out, in, 300.0), c.at300, 0.5);
            EXPECT_NEAR(gainDb(out, in, 10000.0), c.at10k, 0.5);
            // The block keeps the factors.
            EXPECT_NEAR(rig.block->bandSecondGain(4), c.second10k, 0.01);
            // The band pages show each band's density and band mix with the
            // tilt the block applies to it; a band not in use with none.
            const Multiband3Display& shown = rig.block->display;
            EXPECT_FLOAT_EQ(shown.bandDisplayReference[4].get(), rig.block->bandSecondGain(4));
            EXPECT_FLOAT_EQ(shown.bandDisplayReference[1].get(), rig.block->bandSecondGain(1));
            EXPECT_NEAR(shown.bandDensityFactor[1].get(), c.input330, 0.1);
            EXPECT_FLOAT_EQ(shown.bandDensityFactor[8].get(), 1.0f);
            EXPECT_FLOAT_EQ(shown.bandDisplayReference[8].get(), 1.0f);
        }
    }
}

TEST(Multiband3Test, InMidSideTheBandsWorkOnMidAndSideAndTheSumTurnsBack) {
    // Band 0's switch turns the block to mid and side: with unity engines
    // the output is the input with its side scaled by band 0's side gain;
    // band 0's side reference and the bands' second side gains only scale
    // what the engines see and are undone. The side goes to the helper once,
    // for its analysis and its dynamics.
    struct Case {
        const char* name;
        float sideGain, sideReference, bandSideGain;
    };
    const Case cases[] = {
        {"unit side gains", 1.0f, 1.0f, 1.0f},
        {"side gain 2", 2.0f, 1.0f, 1.0f},
        {"side gain 2, reference 0.5, band side gains 3", 2.0f, 0.5f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.record.engineMode = 2;
        rig.record.curveScale = 1.5f;
        rig.record.amplification = 0.8f;
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            Compressor2Settings& r = *rig.record.compressor2Bands[b];
            r.midSide = b == 0;
            r.sideGain = c.sideGain;
            r.sideScaleA = c.sideReference;
            r.sideScaleB = c.bandSideGain;
        }
        Helper helper(rig);
        for (int b = 0; b < 4; ++b) {
            const auto in = rig.frame(b, programme);
            const auto out = rig.run(b, programme);
            float worst = 0.0f;
            for (int i = 0; i < kLength; ++i) {
                const float mid = 0.5f * (in[i] + in[kPlane + i]);
                const float side = 0.5f * c.sideGain * (in[i] - in[kPlane + i]);
                const float g = 1.5f * 0.8f;
                worst = std::max({worst, std::fabs(out[i] - g * (mid + side)),
                                  std::fabs(out[kPlane + i] - g * (mid - side))});
            }
            EXPECT_LT(worst, 20000.0f * 1.2f * c.sideGain * 2e-3f) << "block " << b;
        }
        EXPECT_EQ(helper.parts[1].load(), 0);
        EXPECT_EQ(helper.parts[2].load(), 0);
        EXPECT_EQ(helper.parts[3].load(), 4);
        EXPECT_EQ(rig.block->helperFailures.load(), 0u);
    }
}

TEST(Multiband3Test, InMidSideALoudMidIsCompressedApartFromAQuietSide) {
    // Band 1 (300 Hz) compresses; a loud 300 Hz tone in the mid and a quiet
    // 250 Hz tone in the side both fall into it. In left and right each
    // channel carries both tones, so both come down together; in mid and
    // side the side's band (its gain not linked to the mid's) has its own
    // detector and leaves the quiet tone alone, until it takes the mid's
    // detector as its own (mix 1) and follows the mid's gain.
    struct Case {
        const char* name;
        bool midSide;
        float detectorMix;
        double sideAtLeast, sideAtMost; ///< the side tone's change, dB
    };
    const Case cases[] = {
        {"left and right", false, 0.0f, -40.0, -6.0},
        {"mid and side", true, 0.0f, -0.5, 0.5},
        {"mid and side, the side detecting the mid", true, 1.0f, -40.0, -6.0},
    };
    auto tones = [](int ch, int n) {
        const float t = static_cast<float>(n) / kRate;
        const float side = 400.0f * std::sin(2.0f * 3.14159265f * 250.0f * t);
        return 12000.0f * std::sin(2.0f * 3.14159265f * 300.0f * t) + (ch == 0 ? side : -side);
    };
    // The mid and side of a block's middle, and one tone's level in them.
    auto level = [](const std::vector<float>& x, bool side, double f) {
        std::vector<float> m(2048);
        for (int i = 0; i < 2048; ++i) {
            const float l = x[1024 + i], r = x[kPlane + 1024 + i];
            m[i] = 0.5f * (side ? l - r : l + r);
        }
        return testsupport::toneAmplitude(m.data(), 2048, f, kRate);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.record.engineMode = 2;
        rig.steepFiveBands();
        rig.compressBand(1, 10.0f, 1000.0f);
        // Each channel keeps its own gain (the factory links them).
        rig.record.commonBands[1]->channelLink = 1.0f;
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            Compressor2Settings& r = *rig.record.compressor2Bands[b];
            r.midSide = c.midSide && b == 0;
            r.sideDetectorMix = c.detectorMix;
        }
        const auto [in, out] = rig.runBlocks(30, tones);
        const double mid = 20.0 * std::log10(level(out, false, 300.0) / level(in, false, 300.0));
        const double side = 20.0 * std::log10(level(out, true, 250.0) / level(in, true, 250.0));
        EXPECT_LT(mid, -6.0);
        EXPECT_GT(side, c.sideAtLeast);
        EXPECT_LT(side, c.sideAtMost);
    }
}

TEST(Multiband3Test, TheHighLinkAndTheCouplingPullTheTopBandDownWithItsNeighbour) {
    // Only band 3 (3 kHz) compresses; the top band (12 kHz) follows it
    // through the highest link, and partly through the coupling.
    auto tones = [](int, int n) {
        const float t = static_cast<float>(n) / kRate;
        return 12000.0f * std::sin(2.0f * 3.14159265f * 3000.0f * t) +
               12000.0f * std::sin(2.0f * 3.14159265f * 12000.0f * t);
    };
    auto topDrop = [&](int engineMode, const std::function<void(Multiband3Settings&)>& set) {
        Rig rig;
        rig.record.engineMode = engineMode;
        rig.compressBand(3, 10.0f, 1000.0f);
        set(rig.record);
        const auto [in, out] = rig.runBlocks(30, tones);
        auto level = [](const std::vector<float>& x) {
            return testsupport::toneAmplitude(x.data() + 1024, 2048, 12000.0, kRate);
        };
        return 20.0 * std::log10(level(out) / level(in));
    };
    for (int engineMode : {1, 2}) {
        SCOPED_TRACE(engineMode);
        const double alone = topDrop(engineMode, [](Multiband3Settings&) {});
        const double linked =
            topDrop(engineMode, [](Multiband3Settings& s) { s.highLinkAmount = 1.0f; });
        const double coupled =
            topDrop(engineMode, [](Multiband3Settings& s) { s.couplingDecay = 0.9f; });
        EXPECT_NEAR(alone, 0.0, 0.5);
        EXPECT_LT(linked, -6.0);
        EXPECT_LT(coupled, alone - 1.0);
    }
}

// The two forms of a neighbour link on a top band that compresses on its
// own (4 to 7 dB), linked by 0.3 towards a band that compresses far more:
// the mix form moves the top band's gain towards the lower one,
// (1 - a) g + a min(g', g); the gain-domain form (linkMethod) only caps
// it at 1 + (g' - 1) a, which the band's own gain is already below.
TEST(Multiband3Test, TheLinkFormsPullTheTopBandAsTheirLawsSay) {
    auto tones = [](int, int n) {
        const float t = static_cast<float>(n) / kRate;
        return 12000.0f * std::sin(2.0f * 3.14159265f * 3000.0f * t) +
               12000.0f * std::sin(2.0f * 3.14159265f * 12000.0f * t);
    };
    struct Gains {
        double top, neighbour; ///< linear gains on the 12 kHz and 3 kHz tones
    };
    auto gains = [&](int engineMode, float amount, bool gainDomain) {
        Rig rig;
        rig.record.engineMode = engineMode;
        rig.compressBand(3, 20.0f, 300.0f);
        rig.compressBand(4, 2.0f, 3000.0f);
        rig.record.highLinkAmount = amount;
        rig.record.linkMethod = gainDomain;
        const auto [in, out] = rig.runBlocks(30, tones);
        auto ratio = [&](double hz) {
            return testsupport::toneAmplitude(out.data() + 1024, 2048, hz, kRate) /
                   testsupport::toneAmplitude(in.data() + 1024, 2048, hz, kRate);
        };
        return Gains{ratio(12000.0), ratio(3000.0)};
    };
    auto db = [](double g) { return 20.0 * std::log10(g); };
    constexpr float kAmount = 0.3f;
    for (int engineMode : {1, 2}) {
        SCOPED_TRACE(engineMode);
        const Gains alone = gains(engineMode, 0.0f, false);
        const Gains mix = gains(engineMode, kAmount, false);
        const Gains domain = gains(engineMode, kAmount, true);
        std::printf("engine mode %d: top band alone %.2f dB, neighbour %.2f dB; mix form %.2f dB, "
                    "gain-domain form %.2f dB\n",
                    engineMode, db(alone.top), db(alone.neighbour), db(mix.top), db(domain.top));
        // The fixture: the top band compresses on its own, the neighbour
        // far more, below the cap 1 + (g' - 1) a leaves the top band.
        ASSERT_LT(db(alone.top), -3.0);
        ASSERT_LT(alone.top, 0.9 * (1.0 + (alone.neighbour - 1.0) * kAmount));
        const double mixLaw =
            (1.0 - kAmount) * alone.top + kAmount * std::min(alone.neighbour, alone.top);
        EXPECT_NEAR(db(mix.top), db(mixLaw), 1.5);
        EXPECT_NEAR(db(domain.top), db(alone.top), 0.5);
        EXPECT_LT(db(mix.top), db(domain.top) - 1.0);
    }
}

// The block's own settings of its band compressors, written into the
// band records the engines run from on every block: "Low CPU" in every multiband; in the auto
// EQ (construction flag e) also the detection (legacy mode: RMS, type 5;
// else symmetrical RMS, type 9), the RMS size, the sudden-jump protection
// and the start-of-attack speed-up (immediate attack: full; legacy attack:
// none), whatever the band records say. The main multiband keeps its bands'
// own detection and speed-up.
TEST(Multiband3Test, TheBlockSetsItsBandCompressorsOwnSettings) {
    struct Case {
        const char* name;
        bool autoEq, legacy, lowCpu, jump, immediate;
        int rmsSize;
    };
    const Case cases[] = {
        {"auto EQ, legacy mode, low CPU, legacy attack", true, true, true, true, false, 20},
        {"auto EQ, symmetrical RMS, heavy CPU", true, false, false, false, true, 35},
        {"main multiband", false, true, false, true, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.autoEq ? kPeMultiband3Construction : kMainMultiband3Construction);
        rig.record.engineMode = 2;
        rig.useBands(3);
        rig.record.legacyMode = c.legacy;
        rig.record.lowCpu = c.lowCpu;
        rig.record.suddenJumpProtection = c.jump;
        rig.record.rmsSize = c.rmsSize;
        rig.record.immediateAttack = c.immediate;
        for (int b = 0; b < 3; ++b) {
            rig.record.compressor2Bands[b]->overshootLimitSetting = 0.5f;
            rig.record.compressor2Bands[b]->lookaheadSetting = 3;
            rig.record.compressor2Bands[b]->extraBandOn = !c.jump;
            rig.record.compressor2Bands[b]->allowReducedRate = !c.lowCpu;
        }
        rig.runBlocks(4, [](int, int n) {
            return 3000.0f * std::sin(0.05f * static_cast<float>(n));
        });
        ASSERT_EQ(rig.block->passedThrough.load(), 0u);
        // What each band's engine took from its record for the block.
        for (int b = 0; b < 3; ++b) {
            const Compressor2& e = *rig.block->bands[b];
            EXPECT_EQ(e.mode, c.autoEq ? (c.legacy ? 5u : 9u) : 0u) << b;
            EXPECT_EQ(e.lookahead, c.autoEq ? c.rmsSize : 3) << b;
            EXPECT_EQ(e.extraBandCount, (c.autoEq ? c.jump : !c.jump) ? 2 : 0) << b;
            EXPECT_FLOAT_EQ(e.overshootLimit, c.autoEq ? (c.immediate ? 1.0f : 0.0f) : 0.5f) << b;
            if (c.autoEq) {
                EXPECT_EQ(e.reducedRate, c.lowCpu) << b; // the RMS detections may run reduced
            }
        }
    }
}

// The first-generation band compressors hold their release by the record's
// release hold multiplier: after each loud burst a longer hold keeps the
// gain down longer, so the quiet stretches come out lower.
TEST(Multiband3Test, FirstGenerationBandsHoldByTheRecordsMultiplier) {
    const auto bursts = [](int ch, int n) {
        const float a = (n / 4000) % 2 == 0 ? 20000.0f : 2000.0f;
        return a * std::sin(0.05f * static_cast<float>(n) + static_cast<float>(ch));
    };
    const auto quietLevel = [&](float hold) {
        Rig rig;
        rig.record.engineMode = 1;
        rig.useBands(3);
        rig.record.releaseHoldMultiplier = hold;
        for (int b = 0; b < 3; ++b) {
            rig.record.commonBands[b]->ratio = 8.0f;
            rig.record.commonBands[b]->threshold = 1000.0f;
            rig.record.compressorBands[b]->releaseHoldMs = 40.0f;
        }
        double quiet = 0.0;
        for (int b = 0; b < 40; ++b) {
            const auto out = rig.run(b, bursts);
            for (int i = 0; i < kHop; ++i)
                if (((b * kHop + i) / 4000) % 2 == 1)
                    quiet += std::fabs(out[static_cast<std::size_t>(i)]);
        }
        return quiet;
    };
    const double plain = quietLevel(1.0f);
    const double held = quietLevel(8.0f);
    EXPECT_LT(held, 0.98 * plain) << plain << " " << held;
}

// The coupled-band law: a band's release factor from its curve gain against
// the bands' mean, by its knee, amount and exponent, straight or smooth
// inside the knee.
TEST(Multiband3Test, TheCoupledBandFactorFollowsItsLaw) {
    struct Case {
        const char* name;
        float mean, own, threshold, amount, exponent;
        bool smooth;
        float factor;
    };
    const float inside = std::pow(3.0f / 3.5f, 3.5f); // (x / u)^u at x = 3, u = 3.5
    const Case cases[] = {
        {"at the mean", 0.5f, 0.5f, 2.5f, 3.0f, 2.0f, false, 1.0f},
        {"above the mean", 0.5f, 0.9f, 2.5f, 3.0f, 2.0f, false, 1.0f},
        {"inside the knee, straight", 0.9f, 0.3f, 2.5f, 3.0f, 2.0f, false, 6.25f},
        {"inside the knee, smooth", 0.9f, 0.3f, 2.5f, 3.0f, 2.0f, true,
         (inside * 3.0f + 1.0f) * (inside * 3.0f + 1.0f)},
        {"beyond the knee, either curve", 1.0f, 0.2f, 2.5f, 3.0f, 2.0f, true, 72.25f},
        {"no amount", 1.0f, 0.2f, 2.5f, 0.0f, 2.0f, false, 1.0f},
        {"exponent one", 1.0f, 0.2f, 2.5f, 3.0f, 1.0f, false, 8.5f},
        {"a mean that is not a number", NAN, 0.2f, 2.5f, 3.0f, 2.0f, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float f = multiband3::coupledBandFactor(c.mean, c.own, c.threshold, c.amount,
                                                      c.exponent, c.smooth);
        EXPECT_NEAR(f, c.factor, 1e-4f * c.factor);
    }
    // A band at no gain at all: a finite factor.
    EXPECT_TRUE(std::isfinite(multiband3::coupledBandFactor(1.0f, 0.0f, 2.5f, 3.0f, 9.0f, false)));
}

// Under the coupled-band law (second generation, bandCoupling) the bands'
// dynamics run in 64-sample segments: with no coupling amount a band's
// release is the one of the whole-block dynamics; with the factory law a
// band compressed far below the others releases several times faster.
TEST(Multiband3Test, UnderTheCoupledLawABandBelowTheOthersReleasesFaster) {
    // Three bands at 375, 1,500 and 6,000 Hz; bursts in the middle one,
    // which alone compresses.
    auto release = [](bool law, float amount) {
        Rig rig;
        rig.record.engineMode = 2;
        rig.record.bandCount = 3;
        const float centres[3] = {375.0f, 1500.0f, 6000.0f};
        std::copy(std::begin(centres), std::end(centres), rig.record.crossoverFrequencies);
        std::fill(std::begin(rig.record.steepnessLeft), std::end(rig.record.steepnessLeft), 48.0f);
        std::fill(std::begin(rig.record.steepnessRight), std::end(rig.record.steepnessRight),
                  48.0f);
        rig.record.bandCoupling = law;
        std::fill(std::begin(rig.record.couplingAmount), std::end(rig.record.couplingAmount),
                  amount);
        rig.compressBand(1, 10.0f, 1000.0f);
        rig.record.commonBands[1]->releaseTimeScale = 1000.0f;
        const BurstTimes r = burstTimes(rig, 1500.0, 1000.0f);
        EXPECT_EQ(rig.block->passedThrough.load(), 0u);
        EXPECT_EQ(rig.block->bands[1]->rejectedReleaseScales.load(), 0u);
        return r;
    };
    const BurstTimes whole = release(false, 3.0f);
    const BurstTimes segments = release(true, 0.0f);
    const BurstTimes coupled = release(true, 3.0f);
    std::printf("release: %.0f ms over whole blocks, %.0f ms in segments, %.0f ms coupled\n",
                whole.releaseMs, segments.releaseMs, coupled.releaseMs);
    ASSERT_GT(whole.dropDb, 10.0);
    ASSERT_GT(whole.releaseMs, 0.0);
    EXPECT_NEAR(segments.releaseMs, whole.releaseMs, 0.05 * whole.releaseMs);
    EXPECT_NEAR(segments.dropDb, whole.dropDb, 0.5);
    EXPECT_GT(coupled.releaseMs, 0.0);
    EXPECT_LT(coupled.releaseMs, 0.5 * whole.releaseMs);
}

/// `outputs(vector, on, avx2)` gives a rig's output on the plain or vector
/// paths (AVX2 too where the processor has it) with the step under test on
/// or off: every vector path gives the plain path's floats bit for bit, and
/// the step changes the output (so both paths ran it).
template <class Outputs> void expectVectorPathsAsPlain(const Outputs& outputs) {
    const std::vector<float> plain = outputs(false, true, false);
    const std::vector<float> vector = outputs(true, true, false);
    ASSERT_EQ(plain.size(), vector.size());
    EXPECT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(float)), 0);
    EXPECT_NE(plain, outputs(true, false, false));
    if (dsptest::Avx2PathScope::available()) {
        const std::vector<float> avx2 = outputs(true, true, true);
        ASSERT_EQ(plain.size(), avx2.size());
        EXPECT_EQ(std::memcmp(plain.data(), avx2.data(), plain.size() * sizeof(float)), 0)
            << "AVX2";
    }
}

TEST(Multiband3Test, TheVectorPathsCombineTheBandGainsAsThePlainOnes) {
    // Compressing bands whose gains the coupling and the links combine: the
    // vector paths (SSE2, and AVX2 where the processor has it) give every
    // output sample of the plain ones bit for bit, and the combination
    // changes the output (so both ran it).
    struct Case {
        const char* name;
        int engineMode;
        int variantB;
        std::function<void(Multiband3Settings&)> set;
    };
    const Case cases[] = {
        {"automatic coupling", 1, 0, [](Multiband3Settings& s) { s.couplingDecay = 0.9f; }},
        {"automatic coupling, pulling down only", 2, 0,
         [](Multiband3Settings& s) {
             s.couplingDecay = 0.6f;
             s.onlyPullDown = true;
         }},
        {"a set row with zero weights, loosened ends", 1, 0,
         [](Multiband3Settings& s) {
             s.couplingDecay = 0.5f;
             s.loosenLowest = s.loosenHighest = 0.4f;
             s.couplingRowAutomatic[2] = false;
             const float row[5] = {0.0f, 1.0f, 0.0f, 2.0f, 0.5f};
             std::copy(std::begin(row), std::end(row), s.couplingMatrix[2]);
         }},
        {"every link, part strength", 2, 0,
         [](Multiband3Settings& s) {
             s.lowLinkAmount = 0.5f;
             s.lowLink2Amount = s.highLink2Amount = 0.3f;
             s.highLinkAmount = 0.6f;
         }},
        {"full links", 1, 0,
         [](Multiband3Settings& s) { s.highLinkAmount = s.lowLink2Amount = 1.0f; }},
        // (These links pull only bands that compress less than their
        // neighbours: bands 1 and 3 compress more here.)
        {"links in the gain domain", 2, 0,
         [](Multiband3Settings& s) {
             s.lowLinkAmount = 0.4f;
             s.lowLink2Amount = s.highLinkAmount = s.highLink2Amount = 0.6f;
             s.linkMethod = true;
             for (int b : {1, 3}) {
                 s.commonBands[b]->ratio = 20.0f;
                 s.commonBands[b]->threshold = 200.0f;
             }
         }},
        {"scaled links with the coupling", 2, 1,
         [](Multiband3Settings& s) {
             s.couplingDecay = 0.8f;
             s.highLinkAmount = 0.7f;
             s.highLink2Amount = 0.5f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outputs = [&](bool vector, bool combined, bool avx2 = false) {
            const dsptest::VectorPathScope paths(vector);
            const dsptest::Avx2PathScope avx2Paths(avx2);
            Rig rig(kMainMultiband3Construction, 0, c.variantB);
            rig.record.engineMode = c.engineMode;
            rig.compressBands(4.0f, 1000.0f, 5);
            if (combined) {
                c.set(rig.record);
            }
            std::vector<float> all;
            for (int b = 0; b < 6; ++b) {
                const std::vector<float> out = rig.run(b, programme);
                all.insert(all.end(), out.begin(), out.end());
            }
            EXPECT_EQ(rig.block->passedThrough.load(), 0u);
            return all;
        };
        expectVectorPathsAsPlain(outputs);
    }
}

TEST(Multiband3Test, TheVectorPathsNormaliseTheBandGainsAsThePlainOnes) {
    // The auto EQ's normalisation of second-generation bands: the vector
    // paths (SSE2, and AVX2 where the processor has it; the last samples of
    // a frame take the narrower widths and the plain step) give every output
    // sample of the plain ones bit for bit, with bands held at their ceiling
    // and at their floor and the gains fed back, and the normalisation
    // changes the output (so both ran it).
    struct Case {
        const char* name;
        std::function<void(Multiband3Settings&)> set;
    };
    const Case cases[] = {
        {"full and part amounts",
         [](Multiband3Settings& s) {
             const float amount[5] = {1.0f, 0.5f, 0.8f, 0.2f, 1.0f};
             std::copy(std::begin(amount), std::end(amount), s.normaliseAmount);
         }},
        {"ceilings and floors reached, no feedback",
         [](Multiband3Settings& s) {
             std::fill(std::begin(s.normaliseAmount), std::end(s.normaliseAmount), 1.0f);
             s.maxBoostDb[1] = 0.5f;
             s.maxBoostDb[3] = 1.0f;
             s.gainFloorDb[0] = -1.0f;
             s.gainFloorDb[4] = 3.0f;
             s.noGainFeedback = true;
         }},
        {"the silence memory rising",
         [](Multiband3Settings& s) {
             std::fill(std::begin(s.normaliseAmount), std::end(s.normaliseAmount), 0.7f);
             std::fill(std::begin(s.gateThreshold), std::end(s.gateThreshold), 0.6f);
             std::fill(std::begin(s.gateRiseRate), std::end(s.gateRiseRate), 20.0f);
         }},
    };
    const auto programme = [](int ch, int i) {
        const double t = i / kRate;
        const double a = 6000.0 * (1.0 + 0.8 * std::sin(2 * M_PI * 3.0 * t));
        return static_cast<float>(a * (std::sin(2 * M_PI * 150.0 * t) +
                                       0.3 * std::sin(2 * M_PI * (2500.0 + 400.0 * ch) * t)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outputs = [&](bool vector, bool normalised, bool avx2 = false) {
            const dsptest::VectorPathScope paths(vector);
            const dsptest::Avx2PathScope avx2Paths(avx2);
            Rig rig;
            rig.record.engineMode = 2;
            rig.compressBands(4.0f, 1000.0f, 5);
            rig.record.secondDetector = normalised;
            c.set(rig.record);
            std::vector<float> all;
            for (int b = 0; b < 8; ++b) {
                const std::vector<float> out = rig.run(b, programme);
                all.insert(all.end(), out.begin(), out.end());
            }
            EXPECT_EQ(rig.block->passedThrough.load(), 0u);
            return all;
        };
        expectVectorPathsAsPlain(outputs);
    }
}

// On speech a normalised band's boost is held down by the larger of the
// block's weight for all bands and the band's own: a band held at its
// largest boost comes down to about unity with either weight at 1, and
// partly with the all-band weight at half.
TEST(Multiband3Test, OnSpeechTheLargerOfTheAllBandAndTheBandsWeightHoldsTheBoostDown) {
    const auto programme = [](int, int i) {
        const double t = i / kRate;
        double y = 46.0 * std::sin(2 * M_PI * 1410.0 * t); // 35 dB under the others
        for (double f : {68.0, 350.0, 4530.0, 10000.0})
            y += 2600.0 * std::sin(2 * M_PI * f * t);
        return static_cast<float>(y);
    };
    // The quiet tone's gain (dB) with these weights while speech is on.
    const auto quietGain = [&](float allBands, float band) {
        // The auto EQ's own bands (its factory record), at full strength.
        Rig rig(kPeMultiband3Construction);
        EXPECT_TRUE(rig.record.init(kPeMultiband3Construction)); // its band records' too
        std::fill(std::begin(rig.record.normaliseAmount), std::end(rig.record.normaliseAmount), 1.0f);
        rig.record.releaseMultiplier = 100.0f; // a tenth of the factory adjustment time
        std::fill(std::begin(rig.record.gateVoiceWeight), std::end(rig.record.gateVoiceWeight), band);
        rig.record.voiceWeightAllBands = allBands;
        rig.block->speechAmount = 1.0f;
        const auto [in, out] = rig.runBlocks(100, programme);
        EXPECT_EQ(rig.block->passedThrough.load(), 0u);
        const double gainDb =
            20.0 * std::log10(testsupport::toneAmplitude(out.data() + 1024, 2048, 1410.0, kRate) /
                              testsupport::toneAmplitude(in.data() + 1024, 2048, 1410.0, kRate));
        std::printf("weights %.1f for all bands, %.1f per band: quiet tone %+.2f dB\n", allBands,
                    band, gainDb);
        return gainDb;
    };
    const double none = quietGain(0.0f, 0.0f);
    const double all = quietGain(1.0f, 0.0f), each = quietGain(0.0f, 1.0f);
    const double halfAll = quietGain(0.5f, 0.0f), halfAllEachFully = quietGain(0.5f, 1.0f);
    EXPECT_GT(none, 5.0); // boosted as far as it goes
    EXPECT_LT(all, 0.5);
    EXPECT_NEAR(all, each, 0.05);
    EXPECT_NEAR(halfAllEachFully, each, 0.05);
    EXPECT_GT(halfAll, all + 0.3);
    EXPECT_LT(halfAll, none - 2.0);
}

TEST(Multiband3Test, TheBandDynamicsInVectorLanesGiveThePlainOutputAndMeters) {
    // With the vector paths the second-generation bands' slots run four at a
    // time, and two groups of four at once as eight lanes (one AVX2 vector,
    // or two SSE2 vectors): groups of the bands of one channel, and without
    // a helper of both channels. Output, band meters, engine meters and slot
    // levels are those of the plain path bit for bit, in one and two
    // channels, left/right and mid/side, with and without the helper; where
    // a band runs other loops (another mode, an attack limit) its groups run
    // apart.
    struct Case {
        const char* name;
        std::function<void(Multiband3Settings&, int band)> set;
    };
    const Case cases[] = {
        {"peak mode 0, extra slots",
         [](Multiband3Settings& s, int b) { s.compressor2Bands[b]->extraBandOn = true; }},
        {"mode 7, extra slots, release limit below 49 dB",
         [](Multiband3Settings& s, int b) {
             s.commonBands[b]->mode = 7;
             s.compressor2Bands[b]->extraBandOn = true;
             s.compressor2Bands[b]->releaseLimitDb = 20.0f;
         }},
        {"mode 7, sub-slots (whose loops differ, so they run as pairs) and extra slots",
         [](Multiband3Settings& s, int b) {
             s.commonBands[b]->mode = 7;
             Compressor2Settings& r = *s.compressor2Bands[b];
             r.extraBandOn = true;
             r.subBandSpread = 1.5f;
             r.subBandSpreadUp = r.subBandSpreadDown = 0.5f;
             r.releaseLimitDb = 20.0f;
         }},
        {"averaging mode 1 with an RMS band and an attack-limited band",
         [](Multiband3Settings& s, int b) {
             s.commonBands[b]->mode = b == 2 ? 5 : 1;
             s.compressor2Bands[b]->extraBandOn = true;
             s.compressor2Bands[b]->attackLimitDb = b == 3 ? 6.0f : 50.0f;
         }},
        {"peak mode 0, extra slots in bands 0 to 2 only",
         [](Multiband3Settings& s, int b) { s.compressor2Bands[b]->extraBandOn = b < 3; }},
    };
    struct Layout {
        int channels;
        bool midSide, helper;
    };
    const Layout layouts[] = {
        {1, false, false}, {2, false, false}, {2, true, false}, {2, false, true}, {2, true, true}};
    const bool avx2 = dsptest::Avx2PathScope::available();
    enum Form { kPlain, kSse2, kAvx2 };
    for (const Case& c : cases) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", " << l.channels << " channel(s)"
                         << (l.midSide ? ", mid/side" : "") << (l.helper ? ", helper" : ""));
            auto outputs = [&](Form form) {
                const dsptest::VectorPathScope paths(form != kPlain);
                const dsptest::Avx2PathScope avx2Paths(form == kAvx2);
                Rig rig;
                rig.record.engineMode = 2;
                rig.record.couplingDecay = 0.4f; // coupled, so the block applies the gains
                rig.compressBands(4.0f, 1000.0f);
                for (int b = 0; b < Multiband3Settings::kBands; ++b) {
                    rig.record.compressor2Bands[b]->midSide = l.midSide && b == 0;
                    rig.record.compressor2Bands[b]->sideDetectorMix = 0.3f;
                    c.set(rig.record, b);
                }
                std::unique_ptr<Helper> helper = l.helper ? std::make_unique<Helper>(rig) : nullptr;
                return rig.outputs(5, speechLike, l.channels, [&](std::vector<float>& all) {
                    for (int k = 0; k < rig.record.bandCount; ++k) {
                        const Compressor2& e = *rig.block->bands[k];
                        for (int ch = 0; ch < l.channels; ++ch) {
                            all.push_back(rig.block->display.bandGain[k][ch].get());
                            all.push_back(rig.block->display.bandOutputFactor[k][ch].get());
                            all.push_back(e.meters[ch][0]);
                            all.push_back(e.meters[ch][1]);
                            for (int slot = 0; slot < Compressor2::kSlots; ++slot) {
                                all.push_back(e.bandLevel[slot][ch]);
                                all.push_back(e.levelAtHop[slot][ch]);
                            }
                        }
                    }
                });
            };
            const std::vector<float> plain = outputs(kPlain);
            for (const Form form : {kSse2, kAvx2}) {
                if (form == kAvx2 && !avx2) {
                    continue;
                }
                const std::vector<float> vector = outputs(form);
                ASSERT_EQ(plain.size(), vector.size());
                EXPECT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(float)), 0)
                    << (form == kAvx2 ? "AVX2" : "SSE2");
            }
        }
    }
}

TEST(Multiband3Test, FirstGenerationCoresSideBySideGiveTheOutputOfOneAtATime) {
    // The vector paths step the bands' first-generation cores side by side
    // (both channels' together when no helper takes channel 1); the plain
    // path runs them one after the other. Bands of different cores (two
    // stages, look-ahead, slew limiting, the fast path) over blocks that
    // carry their state: every output sample is the same bit for bit, with
    // the cores applying their gains, with the block applying them (the
    // coupling, links on some bands only), on nine bands, one channel and
    // with the helper.
    struct Case {
        const char* name;
        int bands;
        int channels;
        bool helper;
        std::function<void(Multiband3Settings&)> set;
    };
    const Case cases[] = {
        {"the cores apply their gains", 5, 2, false, [](Multiband3Settings&) {}},
        {"coupled: the block applies them", 5, 2, false,
         [](Multiband3Settings& s) { s.couplingDecay = 0.7f; }},
        {"links on the top bands only", 5, 2, false,
         [](Multiband3Settings& s) { s.highLinkAmount = s.highLink2Amount = 0.6f; }},
        {"nine bands", 9, 2, false, [](Multiband3Settings& s) { s.lowLinkAmount = 0.5f; }},
        {"one channel", 5, 1, false, [](Multiband3Settings&) {}},
        {"the helper does channel 1", 5, 2, true,
         [](Multiband3Settings& s) { s.couplingDecay = 0.7f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outputs = [&](bool sideBySide) {
            const dsptest::VectorPathScope paths(sideBySide);
            Rig rig;
            rig.record.engineMode = 1;
            rig.useBands(c.bands);
            rig.compressBands(4.0f, 1000.0f, c.bands);
            for (int b = 0; b < c.bands; ++b) {
                CompressorSettings& r = *rig.record.compressorBands[b];
                r.fastAttackOn = b % 3 == 0;
                r.lookaheadMs = b % 4 == 1 ? 1.0f : 0.0f;
                r.slewLimitOn = b % 4 == 2 || b == 5;
            }
            c.set(rig.record);
            std::unique_ptr<Helper> helper = c.helper ? std::make_unique<Helper>(rig) : nullptr;
            const std::vector<float> all = rig.outputs(6, programme, c.channels);
            if (helper) {
                EXPECT_EQ(helper->parts[2].load(), 6);
            }
            return all;
        };
        EXPECT_TRUE(testsupport::sameBits(outputs(false), outputs(true)));
    }
}

TEST(Multiband3Test, TheVectorGainSlopeLimitGivesThePlainGainsAndSamples) {
    // Gain curves that fall and rise in steps, rise slowly, hold still, are
    // limited at every sample, hold lone raised or lowered gains (at every
    // place in a run of four or eight) or odd values (zeros of both signs,
    // negative values, denormals, infinities, NaN) among steady ones, at
    // lengths with every remainder of four and of eight: the vector paths
    // (runs of four, and of eight on the AVX2 paths where the processor has
    // them) give the plain limited gains and samples bit for bit, and on
    // finite gains no gain ends above its neighbours' times 1.0075.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.2f, 1.0f);
    const float odd[] = {0.0f, -0.0f, -0.5f, 1e-40f, INFINITY, -INFINITY, NAN, 1.0f, 0.99f};
    auto curve = [&](int shape, int n) {
        std::vector<float> g(n);
        float v = 0.5f;
        for (int i = 0; i < n; ++i) {
            switch (shape) {
            case 0: g[i] = (i / 37) % 2 ? 0.3f : 0.9f; break;
            case 1: g[i] = v *= 1.004f; break;
            case 2: g[i] = 0.7f; break;
            case 3: g[i] = u(rng); break;
            case 4: g[i] = i % 13 == 6 ? 0.9f : 0.6f; break;
            case 5: g[i] = i % 13 == 6 ? 0.3f : 0.6f; break;
            default: g[i] = i % 11 == 5 ? odd[(i / 11) % 9] : 0.6f;
            }
        }
        return g;
    };
    for (int shape = 0; shape < 7; ++shape) {
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 17, 22, 130, 4096}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << n << " gains");
            const std::vector<float> gains = curve(shape, n);
            std::vector<float> result[3];
            const int paths = dsptest::Avx2PathScope::available() ? 3 : 2;
            for (int path = 0; path < paths; ++path) {
                const dsptest::VectorPathScope vector(path >= 1);
                const dsptest::Avx2PathScope avx2(path == 2);
                std::vector<float> g = gains, y(n);
                for (int i = 0; i < n; ++i) {
                    y[i] = 1000.0f * std::sin(0.01f * static_cast<float>(i));
                }
                multiband3::limitGainSlopeAndApply(g.data(), n, y.data(), 1.7f);
                result[path] = g;
                result[path].insert(result[path].end(), y.begin(), y.end());
            }
            for (int path = 1; path < paths; ++path) {
                EXPECT_TRUE(testsupport::sameBits(result[0], result[path])) << "path " << path;
            }
            if (shape < 6) {
                for (int i = 0; i + 1 < n; ++i) {
                    EXPECT_LE(result[1][i], result[1][i + 1] * 1.0075f) << i;
                    EXPECT_LE(result[1][i + 1], result[1][i] * 1.0075f) << i;
                }
            }
        }
    }
    if (!dsptest::Avx2PathScope::available()) {
        GTEST_SKIP() << "no AVX2: the runs of eight were not checked";
    }
}

// "Compensate steepness for band distances" is the record's: switched on,
// the next block lays the bands out with their slopes per octave of band
// spacing and without renormalising, so the curves the block splits by
// change (unevenly spaced bands make every slope differ).
TEST(Multiband3Test, TheBandDistanceSwitchOfTheRecordReshapesTheBands) {
    Rig rig;
    rig.useBands(5);
    const float far[5] = {60.0f, 150.0f, 1200.0f, 2000.0f, 12000.0f};
    for (int b = 0; b < 5; ++b)
        rig.record.crossoverFrequencies[b] = far[b];
    const auto curves = [&](int block) {
        rig.run(block, programme);
        const Multiband3Curves& c = rig.block->layout().curves();
        return std::vector<float>(&c.response[1][0], &c.response[1][0] + c.fftSize / 2 + 1);
    };
    const std::vector<float> plain = curves(0);
    rig.record.slopeRelativeToSpacing = true;
    ASSERT_GT(plain.size(), 100u);
    const std::vector<float> spaced = curves(1);
    float most = 0.0f;
    for (std::size_t i = 0; i < plain.size(); ++i)
        most = std::max(most, std::fabs(spaced[i] - plain[i]));
    EXPECT_GT(most, 0.05f);
    rig.record.slopeRelativeToSpacing = false;
    EXPECT_EQ(curves(2), plain);
}

// The natural-dynamics instance boosts each band by its direct gain, whose
// depth the block lowers on speech by the record's voice weight and scales
// by its total strength: full speech with full weight, or no strength,
// leaves the bands' sum as it came.
TEST(Multiband3Test, TheDirectGainDepthFollowsSpeechAndTheTotalStrength) {
    struct Case {
        const char* name;
        float speech, weight, strength;
        bool boosts;
    };
    const Case cases[] = {
        {"music", 0.0f, 1.0f, 1.0f, true},
        {"speech, full reduction", 1.0f, 1.0f, 1.0f, false},
        {"speech, no reduction", 1.0f, 0.0f, 1.0f, true},
        {"no strength", 0.0f, 1.0f, 0.0f, false},
    };
    // Bursts over a quiet bed: peaks the direct gain raises.
    const auto bursts = [](int ch, int n) {
        const float bed = 0.05f * programme(ch, n);
        return (n / 3000) % 3 == 2 ? bed + 20000.0f * std::sin(0.04f * static_cast<float>(n)) : bed;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kNdMultiband3Construction, 1);
        rig.record.voiceWeightAllBands = c.weight;
        rig.record.engineVoiceScale = c.strength;
        rig.block->speechAmount = c.speech;
        float worst = 0.0f;
        for (int b = 0; b < 40; ++b) {
            const auto in = rig.frame(b, bursts);
            const auto out = rig.run(b, bursts);
            worst = std::max(worst, worstError(out, in, 1.0f, 2));
        }
        if (c.boosts)
            EXPECT_GT(worst, 500.0f);
        else
            EXPECT_LT(worst, 40.0f);
    }
}

TEST(Multiband3Test, BlocksItCannotRunPassThroughCounted) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> spoil;
    };
    const Case cases[] = {
        {"no pool", [](Rig& r) { r.t.frame.pool = nullptr; }},
        {"length not the order's", [](Rig& r) { r.t.frame.length = 3000; }},
        {"no rate", [](Rig& r) { r.t.frame.sampleRate = 0.0f; }},
        {"first-generation mode without its engines", [](Rig& r) { r.record.construction.kinds = 2; }},
        {"a pool already empty",
         [](Rig& r) {
             while (claim_ss(r.t.pool)) {
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kLateMultiband3Construction); // Compressor2 engines only
        rig.record.curveScale = 3.0f;
        rig.record.engineMode = 1;
        if (std::string(c.name) != "first-generation mode without its engines") {
            rig.record.engineMode = 2;
        }
        c.spoil(rig);
        auto x = rig.frame(0, programme);
        const auto in = x;
        if (std::string(c.name) != "a pool already empty") {
            reset_ss(rig.t.pool);
        }
        rig.block->process(rig.t.buffers, rig.jobs, rig.t.frame, x.data(), 2, nullptr, nullptr);
        EXPECT_EQ(x, in);
        EXPECT_EQ(rig.block->passedThrough.load(), 1u);
    }
}

TEST(Multiband3Test, NineSecondGenerationBandsStayWithinThePool) {
    Rig rig;
    rig.record.engineMode = 2;
    rig.useBands(9);
    Helper helper(rig);
    rig.run(0, programme);
    rig.run(1, programme);
    std::printf("nine second-generation bands: peak %d of %d scratch buffers\n",
                helper.poolInUse.load(), ScratchPool::kBufferCount);
    EXPECT_GT(helper.poolInUse.load(), 80);
    EXPECT_LE(helper.poolInUse.load(), 91);
    EXPECT_EQ(rig.block->passedThrough.load(), 0u);
    EXPECT_EQ(compressor2test::buffersInUse(*rig.t.pool), 0);
}

} // namespace
