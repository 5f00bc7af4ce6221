// Stages switched on by their settings inside the whole instance: samples go
// in through the per-sample entry at FFT order 12, the instance derives the
// chain's switches from the settings at every block start, and each stage
// whose setting is on changes what comes out; at factory settings the same
// signal passes unchanged.
#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/FrameworkOutputs.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;

/// The eleven-band multiband switched on with a band layout, thresholds of
/// -21 dBFS and limiter speeds (its record has no factory layout: its page
/// gives one; with every band frequency at 0 every band is empty).
void elevenBands(chain::ChainSettings& s) {
    auto& m = s.multiband2;
    m.enabled = true;
    const float edges[10] = {60, 120, 250, 500, 1000, 2000, 4000, 6000, 9000, 13000};
    for (int k = 0; k < 10; ++k) m.bandFrequency[k] = edges[k];
    for (int k = 0; k < 11; ++k) {
        m.threshold[k] = 3000.0f;
        m.attack[k] = 0.001f;
        m.release[k] = 0.00005f;
        m.clipLevel[k] = 20.0f;
    }
    m.totalLevel = 1.0f;
}

/// Amplitude of the tone at `hz` in `x` over [from, to).
double toneLevel(const std::vector<float>& x, std::size_t from, std::size_t to, float hz) {
    return testsupport::toneAmplitude(x.data() + from, static_cast<int>(to - from), hz, kRate);
}

class SwitchedStagesInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Runs `left` and `right` through a fresh instance at order 12 whose
    /// settings `configure` has set, in pieces of 1,024 frames, in place.
    /// Returns the instance's latency in frames.
    int run(const std::function<void(chain::ChainSettings&)>& configure, std::vector<float>& left,
            std::vector<float>& right, const std::function<void(Common&)>& instance = {}) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        if (instance)
            instance(*c);
        c->applyInstanceSettings();
        testsupport::feedStereo(*c, left, right, true, kRate);
        lastSwitches = c->mainChain->switches().load();
        lastFailures = 0;
        for (const auto& f : c->mainFramework->failures) lastFailures += f.load();
        return c->latency.load();
    }

    static std::vector<float> tone(int n, float hz, float amplitude) {
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(kTwoPi * hz * i / kRate);
        return x;
    }

    static float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
        return testsupport::peak(x, from, to);
    }

    static double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(to - from));
    }

    chain::ChainSwitches lastSwitches;
    std::uint32_t lastFailures = 0;
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

// The multiband AGC of the AGC page's first generation rides a tone above
// its target down towards it; the page switched off leaves the tone as it
// came.
TEST_F(SwitchedStagesInstanceTest, TheAgcRidesALoudToneDownToItsTarget) {
    const int n = 8 * 48000;
    const float amplitude = 32768.0f * 0.5f; // -6 dBFS
    double gain[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l = tone(n, 1000.0f, amplitude), r = l;
        run(
            [&](chain::ChainSettings& s) {
                s.agcSelection.enabled = on != 0;
                s.agcSelection.type = 1;
                s.agcLevels.targetLevel = 32768.0f * 0.125f; // -18 dBFS
            },
            l, r);
        EXPECT_EQ(lastSwitches.useAgc, on != 0);
        gain[on] = 20.0 * std::log10(rms(l, n - 48000, n) / (amplitude / std::sqrt(2.0)));
        std::printf("AGC %s: output %+.2f dB of the input\n", on ? "on" : "off", gain[on]);
    }
    EXPECT_NEAR(gain[0], 0.0, 0.05);
    EXPECT_LT(gain[1], -6.0);
}

// The hard limiter of the clipping section (the advanced clipper on) takes
// off most of what the clipper leaves above full scale of a tone driven 12 dB over it. (Both
// work frame by frame under their windows, so the crossfaded output may
// still pass full scale by a fraction of a percent.)
TEST_F(SwitchedStagesInstanceTest, TheHardLimiterTakesOffWhatIsLeftAboveFullScale) {
    const int n = 3 * 48000;
    double excess[2] = {};
    float peaks[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l = tone(n, 200.0f, 4.0f * 32768.0f), r = l;
        run(
            [&](chain::ChainSettings& s) { s.hardLimit.enabled = on != 0; }, l, r,
            [](Common& c) { c.clipperPages.advancedClipperOn = true; });
        EXPECT_EQ(lastSwitches.useHardLimit, on != 0);
        for (int i = n - 48000; i < n; ++i) excess[on] += std::max(std::fabs(l[i]) - 32768.0, 0.0);
        peaks[on] = peak(l, n - 48000, n);
        std::printf("hard limiter %s: peak %.1f, summed excess over full scale %.0f\n",
                    on ? "on" : "off", peaks[on], excess[on]);
    }
    EXPECT_LT(excess[1], 0.5 * excess[0]);
    EXPECT_LE(peaks[1], peaks[0]);
    EXPECT_LE(peaks[1], 32768.0f * 1.005f);
}

// The advanced clipper's switch runs the clipping section and its drive
// (times the quick loudness) sets the level going into it: a -12 dBFS tone
// comes out at its own level with the clipper off whatever the drive, and
// with it on raised by the drive; the relative drive for non-FM outputs
// raises it further, unless an FM output takes it. The simple clipper
// alone, at its factory pre-amp, still clips a tone driven 12 dB over full
// scale.
TEST_F(SwitchedStagesInstanceTest, TheAdvancedClipperSwitchAndDriveSetTheClippingLevel) {
    const int n = 3 * 48000;
    const float quiet = 0.25f * 32768.0f;
    const struct {
        const char* name;
        bool on;
        float drive, quickLoudness, normalDrive;
        bool fm;
        double gainDb; ///< the tone's expected gain
    } cases[] = {
        {"off at drive 2", false, 2.0f, 1.0f, 1.0f, false, 0.0},
        {"on at drive 1", true, 1.0f, 1.0f, 1.0f, false, 0.0},
        {"on at drive 2", true, 2.0f, 1.0f, 1.0f, false, 6.02},
        {"on at drive 2 with the quick loudness at 1.5", true, 2.0f, 1.5f, 1.0f, false, 9.54},
        {"off with the non-FM drive at 2", false, 1.0f, 1.0f, 2.0f, false, 0.0},
        {"on at drive 1 with the non-FM drive at 2", true, 1.0f, 1.0f, 2.0f, false, 6.02},
        {"on the FM output, the non-FM drive at 2", true, 1.0f, 1.0f, 2.0f, true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> l = tone(n, 1000.0f, quiet), r = l;
        run([](chain::ChainSettings&) {}, l, r, [&](Common& common) {
            common.clipperPages.advancedClipperOn = c.on;
            common.clipperPages.clipperDriveOffset = c.drive - 1.0f;
            common.clipperPages.clipperNormalDrive = c.normalDrive;
            common.quick.loudness = c.quickLoudness;
            common.fmPathActive = c.fm;
        });
        EXPECT_EQ(lastSwitches.useFinalClipping, c.on);
        const double gain = 20.0 * std::log10(toneLevel(l, n - 48000, n, 1000.0f) / quiet);
        std::printf("advanced clipper %s: 1 kHz %+.2f dB\n", c.name, gain);
        EXPECT_NEAR(gain, c.gainDb, 0.5);
    }

    std::vector<float> l = tone(n, 200.0f, 4.0f * 32768.0f), r = l;
    run([](chain::ChainSettings& s) { s.finalClipper.enabled = true; }, l, r);
    EXPECT_FALSE(lastSwitches.useFinalClipping);
    const float simplePeak = peak(l, n - 48000, n);
    std::printf("simple clipper alone: peak %.1f of a tone at 131072\n", simplePeak);
    // Its clipper works frame by frame under a window, so the crossfaded
    // output passes full scale by up to about 1 dB.
    EXPECT_LE(simplePeak, 32768.0f * 1.12f);
}

// The de-esser in front of the advanced clipper rides a loud 7 kHz tone
// down once its limit is below "off"; the 1 kHz tone beside it stays.
TEST_F(SwitchedStagesInstanceTest, TheClipperDeesserRidesLoudHighsDown) {
    const int n = 3 * 48000;
    const float amplitude = 0.7f * 32768.0f;
    double highs[2] = {}, mids[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l(n);
        for (int i = 0; i < n; ++i)
            l[i] = amplitude * (0.25f * std::sin(kTwoPi * 1000.0f * i / kRate) +
                                std::sin(kTwoPi * 7000.0f * i / kRate));
        std::vector<float> r = l;
        run([&](chain::ChainSettings& s) { s.agcDeesser.deessLevel = on ? 16384.0f : 200000.0f; },
            l, r, [](Common& c) { c.clipperPages.advancedClipperOn = true; });
        mids[on] = toneLevel(l, n - 48000, n, 1000.0f) / (0.25 * amplitude);
        highs[on] = toneLevel(l, n - 48000, n, 7000.0f) / amplitude;
        std::printf("de-esser %s: 1 kHz %.3f, 7 kHz %.3f of the input\n", on ? "at 16384" : "off",
                    mids[on], highs[on]);
    }
    EXPECT_LT(highs[1], 0.7 * highs[0]);
    EXPECT_NEAR(mids[1] / mids[0], 1.0, 0.1);
}

// The output band limits: the bandpass switch puts its low-pass and its
// high-pass in force (at 4 kHz and 150 Hz: a 6 kHz and a 50 Hz tone go, a
// 1 kHz one stays), the high-pass in each form the linearity setting picks;
// each difference switch lets only what its filter takes away through; an
// FM or AM output band-limits by its transmitter's low-pass (here 4 kHz)
// with the bandpass off. Switched off, every tone passes.
TEST_F(SwitchedStagesInstanceTest, TheBandLimitsShapeTheOutputBand) {
    const int n = 3 * 48000;
    const float amplitude = 0.2f * 32768.0f;
    const float tones[3] = {50.0f, 1000.0f, 6000.0f};
    enum Hear { Output, HighpassDifference, LowpassDifference };
    const struct {
        const char* name;
        bool bandpass;
        float lowpass, highpass;
        int linearity;
        bool fm, am;
        Hear hear;
        int kept[3]; ///< 1: the tone comes through, 0: it goes, -1: not checked
        bool linearTaper, iir;
    } cases[] = {
        {"bandpass off", false, 4000, 150, 1, false, false, Output, {1, 1, 1}, false,
         false},
        {"low-pass at 4 kHz", true, 4000, 0, 1, false, false, Output, {1, 1, 0}, false,
         false},
        {"high-pass at 150 Hz, phase linear", true, 20000, 150, 1, false, false, Output,
         {0, 1, 1}, true, false},
        {"high-pass at 150 Hz, IIR", true, 20000, 150, 2, false, false, Output,
         {0, 1, 1}, false, true},
        {"high-pass at 150 Hz, automatic", true, 20000, 150, 0, false, false, Output,
         {0, 1, 1}, true, false},
        {"both at once", true, 4000, 150, 2, false, false, Output, {0, 1, 0}, false,
         true},
        {"the phase-linear high-pass's difference", true, 4000, 150, 1, false, false,
         HighpassDifference, {1, 0, 0}, true, false},
        // The IIR high-pass turns the phase of what it passes, so its
        // difference keeps part of the higher tones too.
        {"the IIR high-pass's difference", true, 20000, 150, 2, false, false, HighpassDifference,
         {1, -1, -1}, false, true},
        {"the low-pass's difference", true, 4000, 150, 1, false, false, LowpassDifference,
         {0, 0, 1}, true, false},
        {"FM output", false, 20000, 150, 1, true, false, Output, {1, 1, 0}, false,
         false},
        {"AM output", false, 20000, 150, 1, false, true, Output, {1, 1, 0}, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> l(n);
        for (int i = 0; i < n; ++i) {
            float x = 0.0f;
            for (float hz : tones) x += std::sin(kTwoPi * hz * i / kRate);
            l[i] = amplitude * x;
        }
        std::vector<float> r = l;
        run(
            [&](chain::ChainSettings& s) {
                s.lowpass.mainCutoff = c.lowpass;
                s.lowpass.iirFrequency = c.highpass;
                s.lowpass.cutoffA = s.lowpass.cutoffB = 4000.0f;
                s.lowpass.difference = c.hear == HighpassDifference;
                s.lowpass.flagB = c.hear == LowpassDifference;
                s.am.enabled = c.am;
            },
            l, r,
            [&](Common& common) {
                common.clipperPages.bandpassOn = c.bandpass;
                common.clipperPages.highpassPhaseLinearMode = c.linearity;
                // The post filter after the processing would take the IIR
                // high-pass's difference off again.
                common.clipperPages.highpassPostFilter = !(c.iir && c.hear == HighpassDifference);
                common.fmPathActive = c.fm;
            });
        EXPECT_EQ(lastSwitches.mainBandLimitOn, c.bandpass);
        EXPECT_EQ(lastSwitches.useLinearHighpass, c.linearTaper);
        EXPECT_EQ(lastSwitches.useInputIir, c.iir);
        EXPECT_EQ(lastFailures, 0u);
        double level[3];
        for (int k = 0; k < 3; ++k) level[k] = toneLevel(l, n - 48000, n, tones[k]) / amplitude;
        std::printf("%s: 50 Hz %.4f, 1 kHz %.4f, 6 kHz %.4f of the input\n", c.name, level[0],
                    level[1], level[2]);
        for (int k = 0; k < 3; ++k) {
            if (c.kept[k] == 1) {
                EXPECT_NEAR(level[k], 1.0, 0.06) << tones[k] << " Hz";
            } else if (c.kept[k] == 0) {
                EXPECT_LT(level[k], 0.01) << tones[k] << " Hz";
            }
        }
    }
}

// The bandpass's band filter before the processing: a loud 18 kHz tone
// beside a quiet 1 kHz one, with the low-pass at 12 kHz, rides the AGC down
// unless the band filter at the start (here at 16 kHz) takes it off first;
// the 1 kHz tone then keeps its level. A block heard before the bandpass's
// place (the AGC) is heard unfiltered: the 18 kHz tone comes through.
TEST_F(SwitchedStagesInstanceTest, TheBandpassFiltersBeforeTheProcessing) {
    const int n = 8 * 48000;
    const float quiet = 0.03f * 32768.0f, loud = 0.5f * 32768.0f;
    const struct {
        const char* name;
        bool before, heardAgc;
        double midsDb;  ///< the 1 kHz tone's gain, within 1 dB
        bool highsOut;  ///< the 18 kHz tone leaves the output
    } cases[] = {
        {"filter before processing off", false, false, -17.3, true},
        {"filter before processing on", true, false, 0.0, true},
        {"filter before processing on, the AGC heard", true, true, -17.3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> l(n);
        for (int i = 0; i < n; ++i)
            l[i] = quiet * std::sin(kTwoPi * 1000.0f * i / kRate) +
                   loud * std::sin(kTwoPi * 18000.0f * i / kRate);
        std::vector<float> r = l;
        run(
            [&](chain::ChainSettings& s) {
                s.agcSelection.enabled = true;
                s.agcSelection.type = 1;
                s.agcLevels.targetLevel = 32768.0f * 0.125f; // -18 dBFS
                s.lowpass.mainCutoff = 12000.0f;
                s.lowpass.iirFrequency = 0.0f;
            },
            l, r,
            [&](Common& common) {
                common.clipperPages.bandpassOn = true;
                common.clipperPages.lowpassBeforeProcessing = c.before;
                if (c.heardAgc)
                    common.processingSettings->hear.firstActive = 24; // the AGC's place
            });
        EXPECT_EQ(lastSwitches.usePhaseFilter, c.before);
        const double mids = 20.0 * std::log10(toneLevel(l, n - 48000, n, 1000.0f) / quiet);
        const double highs = toneLevel(l, n - 48000, n, 18000.0f) / loud;
        std::printf("%s: 1 kHz %+.2f dB, 18 kHz %.4f of the input\n", c.name, mids, highs);
        EXPECT_NEAR(mids, c.midsDb, 1.0);
        if (c.highsOut)
            EXPECT_LT(highs, 0.001);
        else
            EXPECT_GT(highs, 0.01);
    }
}

// The AM output's mono fold-down: a tone in the left channel alone reaches
// the right one with it on, and stays left with the AM output in stereo.
TEST_F(SwitchedStagesInstanceTest, TheAmOutputFoldsDownToMono) {
    const int n = 3 * 48000;
    const float amplitude = 0.2f * 32768.0f;
    double right[2] = {};
    for (int downmix = 0; downmix < 2; ++downmix) {
        std::vector<float> l = tone(n, 1000.0f, amplitude), r(n, 0.0f);
        run(
            [&](chain::ChainSettings& s) {
                s.am.enabled = true;
                s.am.downmix = downmix != 0;
            },
            l, r);
        EXPECT_EQ(lastSwitches.useLateStereo, downmix != 0);
        right[downmix] = toneLevel(r, n - 48000, n, 1000.0f) / amplitude;
        std::printf("AM output %s: 1 kHz on the right %.4f of the left input\n",
                    downmix ? "mono" : "stereo", right[downmix]);
    }
    EXPECT_LT(right[0], 0.01);
    EXPECT_GT(right[1], 0.3);
}

// The reverb leaves a tail after a burst ends; without it the output falls
// silent with the input. The chain's reverb reverberates the side signal, so
// the burst is in the left channel only.
TEST_F(SwitchedStagesInstanceTest, TheReverbLeavesATailAfterABurst) {
    const int n = 5 * 48000, burst = 3 * 48000;
    double tails[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l = tone(n, 500.0f, 10000.0f);
        for (int i = burst; i < n; ++i) l[i] = 0.0f;
        std::vector<float> r(n, 0.0f);
        const int lag = run([&](chain::ChainSettings& s) { s.reverb.enabled = on != 0; }, l, r);
        EXPECT_EQ(lastSwitches.useReverb, on != 0);
        const std::size_t from = burst + lag + 4800; // 100 ms after the burst left
        tails[on] = rms(l, from, from + 9600);
        std::printf("reverb %s: tail rms %.3f\n", on ? "on" : "off", tails[on]);
    }
    EXPECT_LT(tails[0], 0.01);
    EXPECT_GT(tails[1], 1.0);
}

// The channel delay delays the right channel by its setting (above 0).
TEST_F(SwitchedStagesInstanceTest, TheChannelDelayShiftsOneChannel) {
    const int n = 3 * 48000;
    std::vector<float> l(n), r;
    for (int i = 0; i < n; ++i)
        l[i] = 8000.0f * std::sin(kTwoPi * 300.0f * i / kRate) *
               (0.6f + 0.4f * std::sin(kTwoPi * 3.0f * i / kRate));
    r = l;
    run(
        [](chain::ChainSettings& s) {
            s.channelDelay.enabled = 1;
            s.channelDelay.leftDelay = 0.002f; // 96 samples
        },
        l, r);
    ASSERT_TRUE(lastSwitches.useChannelDelay);
    // The lag at which the right channel best matches the left.
    int best = 0;
    double bestError = 1e300;
    for (int lag = 0; lag <= 200; ++lag) {
        double e = 0.0;
        for (int i = n - 48000; i < n; ++i) {
            const double d = r[i] - l[i - lag];
            e += d * d;
        }
        if (e < bestError) {
            bestError = e;
            best = lag;
        }
    }
    EXPECT_EQ(best, 96);
}

// The highs exciter adds harmonics above its start frequency to a tone
// below it.
TEST_F(SwitchedStagesInstanceTest, TheHighsExciterAddsHarmonics) {
    const int n = 3 * 48000;
    double highs[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l = tone(n, 2500.0f, 12000.0f), r = l;
        run(
            [&](chain::ChainSettings& s) {
                s.highsExciter.on = on != 0;
                s.highsExciter.effectStrength = 1.0f;
                // A ramp from 4 to 8 kHz and a loose, slow, plain slew limit.
                s.highsExciter.startFrequency = 4000.0f;
                s.highsExciter.percentageOfPeak = 0.5f;
                s.highsExciter.percentageOfAdjustment = 0.001f;
                s.highsExciter.oversample = 0;
            },
            l, r);
        EXPECT_EQ(lastSwitches.useHighsExciter, on != 0);
        // What is left after the 2.5 kHz tone is taken out (a second-order
        // difference notch at the tone's frequency).
        const double k = 2.0 * std::cos(kTwoPi * 2500.0 / kRate);
        std::vector<float> rest(n);
        for (int i = 2; i < n; ++i) rest[i] = static_cast<float>(l[i] - k * l[i - 1] + l[i - 2]);
        highs[on] = rms(rest, n - 48000, n);
        std::printf("highs exciter %s: residue rms %.2f\n", on ? "on" : "off", highs[on]);
    }
    EXPECT_GT(highs[1], 2.0 * highs[0]);
}

// The eleven-band multiband pulls a loud low band down to its threshold and
// leaves a quiet band above it as it is.
TEST_F(SwitchedStagesInstanceTest, TheElevenBandMultibandHoldsALoudBandAtItsThreshold) {
    const int n = 4 * 48000;
    double low[2] = {}, high[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l(n);
        for (int i = 0; i < n; ++i)
            l[i] = 16000.0f * std::sin(kTwoPi * 150.0f * i / kRate) +
                   1000.0f * std::sin(kTwoPi * 3000.0f * i / kRate);
        std::vector<float> r = l;
        run(on ? elevenBands : [](chain::ChainSettings&) {}, l, r);
        EXPECT_EQ(lastSwitches.useMultiband2, on != 0);
        low[on] = toneLevel(l, n - 48000, n, 150.0f);
        high[on] = toneLevel(l, n - 48000, n, 3000.0f);
        std::printf("eleven bands %s: 150 Hz %.0f, 3 kHz %.0f\n", on ? "on" : "off", low[on],
                    high[on]);
    }
    EXPECT_NEAR(low[0], 16000.0, 50.0);
    EXPECT_LT(20.0 * std::log10(low[1] / low[0]), -6.0);
    EXPECT_NEAR(20.0 * std::log10(high[1] / high[0]), 0.0, 1.5);
}

// The loudness distortion protection holds deep bass driven 12 dB over full
// scale below twice full scale (its clip level is 140 % of full scale at its
// factory values).
TEST_F(SwitchedStagesInstanceTest, TheLoudnessDistortionProtectionHoldsDeepBass) {
    const int n = 3 * 48000;
    float peaks[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l = tone(n, 60.0f, 4.0f * 32768.0f), r = l;
        run([&](chain::ChainSettings& s) { s.ildp.enabled = on != 0; }, l, r);
        EXPECT_EQ(lastSwitches.useIldp, on != 0);
        peaks[on] = peak(l, n - 48000, n);
        std::printf("loudness distortion protection %s: peak %.0f\n", on ? "on" : "off",
                    peaks[on]);
    }
    EXPECT_GT(peaks[0], 3.9f * 32768.0f);
    EXPECT_LT(peaks[1], 2.0f * 32768.0f);
}

// Every stage these settings switch on keeps the programme finite and
// bounded at its record's factory values (the eleven-band multiband with a
// band layout, which its record lacks): a music-like signal (a chord over
// noise with a slow envelope) near full scale, different in each channel.
TEST_F(SwitchedStagesInstanceTest, EachSwitchedStageKeepsTheProgrammeFiniteAtItsFactoryValues) {
    struct Case {
        const char* name;
        void (*set)(chain::ChainSettings&);
        bool chain::ChainSwitches::*field;
        void (*instance)(Common&) = nullptr;
    };
    const Case cases[] = {
        {"AGC with its first pass and bass AGC",
         [](chain::ChainSettings& s) {
             s.agcSelection.enabled = true;
             s.agcSelection.type = 1;
             s.agcSelection.bassEnabled = 1;
         },
         &chain::ChainSwitches::useAgcFirstPass,
         [](Common& c) {
             c.mainChain->agc->forms.tiltDetection = 1;
             c.mainChain->agc->forms.shelfDetection = 1;
         }},
        {"three-band AGC",
         [](chain::ChainSettings& s) {
             s.agcSelection.enabled = true;
             s.agcSelection.type = 1;
             s.agc.bandCount = 3;
         },
         &chain::ChainSwitches::useAgc},
        {"eleven-band multiband", elevenBands, &chain::ChainSwitches::useMultiband2},
        {"highs exciter", [](chain::ChainSettings& s) { s.highsExciter.on = 1; },
         &chain::ChainSwitches::useHighsExciter},
        {"reverb", [](chain::ChainSettings& s) { s.reverb.enabled = 1; },
         &chain::ChainSwitches::useReverb},
        {"channel delay", [](chain::ChainSettings& s) { s.channelDelay.enabled = 1; },
         &chain::ChainSwitches::useChannelDelay},
        {"loudness distortion protection", [](chain::ChainSettings& s) { s.ildp.enabled = 1; },
         &chain::ChainSwitches::useIldp},
        {"loudness distortion protection in the clipping section",
         [](chain::ChainSettings& s) {
             s.ildp.enabled = 1;
             s.finalClipper.enabled = true;
             s.hardLimit.enabled = true;
         },
         &chain::ChainSwitches::useIldp,
         [](Common& c) { c.clipperPages.advancedClipperOn = true; }},
        {"phase rotation", [](chain::ChainSettings& s) { s.phaseRotation.enabled = 1; },
         &chain::ChainSwitches::usePhaseRotationEarly},
        {"the bandpass with its filter before the processing",
         [](chain::ChainSettings& s) {
             s.lowpass.mainCutoff = 15000.0f;
             s.lowpass.iirFrequency = 40.0f;
         },
         &chain::ChainSwitches::usePhaseFilter,
         [](Common& c) { c.clipperPages.bandpassOn = true; }},
    };
    const int n = 3 * 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> l(n), r(n);
        unsigned seed = 12345;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 6000.0f;
            const float envelope = 0.55f + 0.45f * std::sin(kTwoPi * 0.7f * i / kRate);
            float chord = 0.0f;
            for (float hz : {55.0f, 110.0f, 220.0f, 440.0f, 1760.0f, 5000.0f})
                chord += 4000.0f * std::sin(kTwoPi * hz * i / kRate);
            l[i] = envelope * (chord + noise);
            r[i] = envelope * (0.7f * chord - noise);
        }
        run(c.set, l, r, c.instance ? std::function<void(Common&)>(c.instance) : nullptr);
        EXPECT_TRUE(lastSwitches.*(c.field));
        EXPECT_EQ(lastFailures, 0u);
        bool finite = true;
        for (int i = 0; i < n; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        EXPECT_TRUE(finite);
        const float p = std::max(peak(l, 0, n), peak(r, 0, n));
        const double level = rms(l, n / 2, n);
        std::printf("%s: peak %.0f, rms %.0f\n", c.name, p, level);
        EXPECT_LT(p, 4.0f * 32768.0f);
        EXPECT_GT(level, 100.0);
    }
}


/// What the framework writes to the FM route (code 0): its left channel.
class FmRouteRecorder : public FrameworkOutputs {
public:
    bool routeActive(int code) const override { return code == 0; }
    void writeOutputBlock(int code, int, float* planes, int frames, int, int) override {
        if (code != 0)
            return;
        std::lock_guard<std::mutex> guard(lock);
        left.insert(left.end(), planes, planes + frames);
    }
    void monitorOutputFill(int, float) override {}
    std::mutex lock;
    std::vector<float> left;
};

// The FM route's pre-emphasis runs inside the chain: the route carries a
// 6 kHz tone raised against a 500 Hz one by the curve of the page's time
// (50 us: +6.5 dB, 75 us: +9.3 dB), while the normal output, which takes the
// de-emphasised copy, keeps both at their level. With the pre-emphasis
// switched off both stay flat on the route.
TEST_F(SwitchedStagesInstanceTest, TheFmRoutesPreEmphasisRunsBeforeTheClipping) {
    const int n = 4 * 48000;
    const float amplitude = 0.02f * 32768.0f; // well below any limiting
    const float tones[2] = {500.0f, 6000.0f};
    const struct {
        bool on;
        std::int32_t time; ///< the page's choice: 0 50 us, 1 75 us
        double us;
    } cases[] = {{false, 0, 0.0}, {true, 0, 50.0}, {true, 1, 75.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.us);
        // |H(f)| = sqrt(1 + (2 pi f tau)^2) at 6 kHz against 500 Hz.
        const auto curve = [&c](double hz) {
            const double w = 2.0 * M_PI * hz * c.us * 1e-6;
            return std::sqrt(1.0 + w * w);
        };
        const double expected = 20.0 * std::log10(curve(6000.0) / curve(500.0));
        std::vector<float> l(n);
        for (int i = 0; i < n; ++i)
            l[i] = amplitude * (std::sin(kTwoPi * tones[0] * i / kRate) +
                                std::sin(kTwoPi * tones[1] * i / kRate));
        std::vector<float> r = l;
        FmRouteRecorder route;
        float routeRate = kRate;
        run([](chain::ChainSettings&) {}, l, r, [&](Common& common) {
            common.fmPathActive = true;
            // The route takes the audio, not a multiplex made without an FM output.
            common.fmTransmitter.alwaysEncode = false;
            common.fmPreemphasisOn = c.on;
            common.fmPreemphasisTime = c.time;
            common.mainFramework->outputs = &route;
            routeRate = common.plan.outputRate;
        });
        EXPECT_EQ(lastSwitches.usePreEmphasis, c.on);
        EXPECT_EQ(lastSwitches.deEmphasizeOutputs, c.on);
        // The normal output: flat either way.
        double normal[2];
        for (int k = 0; k < 2; ++k)
            normal[k] = 20.0 * std::log10(toneLevel(l, n - 48000, n, tones[k]) / amplitude);
        std::lock_guard<std::mutex> guard(route.lock);
        const std::vector<float>& fm = route.left;
        ASSERT_GT(fm.size(), static_cast<std::size_t>(routeRate));
        const int span = static_cast<int>(routeRate / 2);
        const float* tail = fm.data() + fm.size() - static_cast<std::size_t>(span);
        const double fmTilt =
            20.0 * std::log10(testsupport::toneAmplitude(tail, span, tones[1], routeRate) /
                              testsupport::toneAmplitude(tail, span, tones[0], routeRate));
        std::printf("pre-emphasis %s (%.0f us): FM route 6 kHz %+.2f dB against 500 Hz (curve "
                    "%+.2f dB); normal output 500 Hz %+.2f dB, 6 kHz %+.2f dB\n",
                    c.on ? "on" : "off", c.us, fmTilt, expected, normal[0], normal[1]);
        EXPECT_NEAR(fmTilt, expected, 0.5);
        EXPECT_NEAR(normal[0], 0.0, 0.5);
        EXPECT_NEAR(normal[1], 0.0, 0.5);
    }
}

} // namespace
