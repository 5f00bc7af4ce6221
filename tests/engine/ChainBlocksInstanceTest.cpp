// The single-band compressor, the dehummer, speech detection and the smart
// de-esser inside the whole instance: samples go in through the per-sample
// entry at FFT order 12, through the framework's threads and the main chain
// with the rest of the chain at factory settings, and come out delayed.
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/chain/ChainSettings.h"

#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "ProcessingChainRig.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <cstdio>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;

class ChainBlocksInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// A fresh instance at order 12 with `configure` applied to its settings.
    std::unique_ptr<Common> instance(const std::function<void(chain::ChainSettings&)>& configure) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        c->applyInstanceSettings(); // the chain latches it at its first block start
        return c;
    }

    /// Runs `left` and `right` (one value per frame) through `c` in place, in
    /// pieces of 1,024 frames; `first` marks the instance's first call.
    static void run(Common& c, std::vector<float>& left, std::vector<float>& right, bool first) {
        testsupport::feedStereo(c, left, right, first, kRate);
    }

    static float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
        return testsupport::peak(x, from, to);
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(ChainBlocksInstanceTest, TheSinglebandCompressorRaisesAQuietToneAndPullsBackOnABurst) {
    auto c = instance([](chain::ChainSettings& s) { s.singleband.enabled = true; });
    // A 1 kHz tone at -12 dBFS for 4 s: the release brings it to 1.5 times
    // (3.5 dB) louder.
    const int quiet = 4 * 48000;
    const float level = 32768.0f * 0.25f;
    std::vector<float> left(quiet), right(quiet);
    for (int i = 0; i < quiet; ++i) left[i] = right[i] = level * std::sin(kTwoPi * 1000.0f * i / kRate);
    run(*c, left, right, true);
    const float settled = peak(left, quiet - 48000, quiet);
    EXPECT_NEAR(settled / level, 1.5f, 0.01f);
    EXPECT_NEAR(c->mainChain->singleband->gain, 1.5f, 1e-3f);

    // Then 2 s of the tone near full scale: the gain falls below 1.5 and
    // the output stays near the ceiling rather than 1.5 times the burst.
    const int loud = 2 * 48000;
    const float burst = 32768.0f * 0.9f;
    std::vector<float> bl(loud), br(loud);
    for (int i = 0; i < loud; ++i) bl[i] = br[i] = burst * std::sin(kTwoPi * 1000.0f * i / kRate);
    run(*c, bl, br, false);
    EXPECT_LT(c->mainChain->singleband->gain, 1.45f);
    EXPECT_LT(peak(bl, loud - 24000, loud), 1.45f * burst);
}

/// Hum of 50 Hz and its harmonics up to 450 Hz (one period of 960 samples, tabled).
float hum(int n) {
    static const std::vector<float> period = [] {
        std::vector<float> t(960);
        for (int i = 0; i < 960; ++i)
            for (int h = 1; h <= 9; ++h)
                t[i] += 1200.0f * std::pow(0.7071f, h - 1) * std::sin(kTwoPi * 50.0f * h * i / kRate + h);
        return t;
    }();
    return period[n % 960];
}

/// Speech-like programme: a 140 Hz voice's partials from 700 Hz to 3 kHz
/// with a syllable envelope (clear of the hum's harmonics).
float voice(int n) {
    static const std::vector<float> period = [] {
        // 140 Hz and 4 Hz repeat every 12,000 samples at 48 kHz.
        std::vector<float> t(12000);
        for (int i = 0; i < 12000; ++i) {
            float v = 0.0f;
            for (int h = 5; h <= 21; ++h) v += 4500.0f / h * std::sin(kTwoPi * 140.0f * h * i / kRate);
            t[i] = (0.55f + 0.45f * std::sin(kTwoPi * 4.0f * i / kRate)) * v;
        }
        return t;
    }();
    return period[n % 12000];
}

/// Level of `x` around `hz` (Goertzel over [from, to)).
double toneLevel(const std::vector<float>& x, std::size_t from, std::size_t to, float hz) {
    const double w = 2.0 * 3.14159265358979 * hz / kRate;
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        re += x[i] * std::cos(w * i);
        im -= x[i] * std::sin(w * i);
    }
    return std::sqrt(re * re + im * im) / double(to - from);
}

TEST_F(ChainBlocksInstanceTest, TheDehummerTrainedOnHumRemovesItUnderSpeech) {
    auto c = instance([](chain::ChainSettings& s) { s.pnr.enabled = true; });
    // Training is a request to the running block, not a setting: it goes to
    // the state the chain's block works with.
    c->chainSettings->pnr.training = 1;
    std::mt19937 rng(9);
    std::normal_distribution<float> room(0.0f, 20.0f);
    // Hum over room noise until the main chain's block has collected its
    // 2,047 frames and ended the training by itself.
    int fed = 0;
    bool first = true;
    auto feedHum = [&](int frames) {
        std::vector<float> l(frames), r(frames);
        for (int i = 0; i < frames; ++i) l[i] = r[i] = hum(fed + i) + room(rng);
        run(*c, l, r, first);
        first = false;
        fed += frames;
    };
    while (c->chainSettings->pnr.training.load() && fed < 200 * 48000)
        feedHum(48000);
    ASSERT_EQ(c->chainSettings->pnr.training.load(), 0);
    // The block that ends the training derives the profile after it clears
    // the request; on a chain thread it may still be at work when the feed
    // returns. A little more hum lets it finish.
    for (int extra = 0; !c->chainSettings->pnr.filterUsable(0) && extra < 2 * 48000; extra += 4800)
        feedHum(4800);
    EXPECT_TRUE(c->chainSettings->pnr.filterUsable(0));

    // Speech over the same hum.
    const int n = 4 * 48000;
    std::vector<float> l(n), r(n), input(n);
    for (int i = 0; i < n; ++i) input[i] = l[i] = r[i] = hum(fed + i) + voice(fed + i) + room(rng);
    run(*c, l, r, false);
    const int lag = c->latency;
    const std::size_t from = 48000 + lag, to = n;
    for (int h = 1; h <= 9; ++h) {
        const double before = toneLevel(input, from - lag, to - lag, 50.0f * h);
        const double after = toneLevel(l, from, to, 50.0f * h);
        const double db = 20.0 * std::log10(after / before);
        std::printf("harmonic %d (%d Hz): %.1f dB\n", h, 50 * h, db);
        EXPECT_LT(db, -10.0) << h;
    }
    double speechIn = 0.0, speechOut = 0.0;
    for (int p = 5; p <= 21; ++p) {
        speechIn += toneLevel(input, from - lag, to - lag, 140.0f * p);
        speechOut += toneLevel(l, from, to, 140.0f * p);
    }
    const double speechDb = 20.0 * std::log10(speechOut / speechIn);
    std::printf("speech band: %.2f dB\n", speechDb);
    EXPECT_NEAR(speechDb, 0.0, 2.0);
}

TEST_F(ChainBlocksInstanceTest, SpeechDetectionLeavesTheAudioAndTellsSpeechFromMusic) {
    std::vector<float> outputs[2];
    for (int on = 0; on < 2; ++on) {
        auto c = instance([&](chain::ChainSettings& s) { s.voiceDetection.enabled = on != 0; });
        // 6 s of mono speech: the voiced sound and sibilants taking turns.
        const int n = 6 * 48000;
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> hiss(-1.0f, 1.0f);
        std::vector<float> l(n), r(n);
        float hp = 0.0f, last = 0.0f;
        for (int i = 0; i < n; ++i) {
            // A first-difference of white noise: most of its energy lies high.
            const float w = hiss(rng);
            hp = 6000.0f * (w - last);
            last = w;
            l[i] = r[i] = (i % 14400) < 8640 ? voice(i) * 2.0f : hp;
        }
        run(*c, l, r, true);
        outputs[on] = l;
        if (on) {
            EXPECT_GT(c->mainChain->voiceDetection->voiceValue, 0.8f);
            // Then stereo music: both bands at once, different on each side.
            const int m = 3 * 48000;
            std::vector<float> ml(m), mr(m);
            for (int i = 0; i < m; ++i) {
                const float w = hiss(rng);
                ml[i] = voice(i) + 3000.0f * w;
                mr[i] = voice(i + 5000) - 3000.0f * hiss(rng);
            }
            run(*c, ml, mr, false);
            EXPECT_LT(c->mainChain->voiceDetection->voiceValue, 0.1f);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(ChainBlocksInstanceTest, TheSmartDeesserTakesOverTheDeessingStepOnAPreEmphasisedFmPath) {
    // Speech with sibilants through the chain's de-essing step, once with the
    // smart de-esser at a limit under the sibilants and once with the step off
    // (limit 199,998): the sibilants lose high-band energy, the vowels keep
    // their level.
    std::vector<float> outputs[2];
    std::vector<bool> sibilant;
    for (int on = 0; on < 2; ++on) {
        chaintest::ChainRig rig(chain::ChainLayout::main(), 12, 1024);
        rig.sw.useFinalClipping = true;
        rig.sw.useSmartDeesser = true;
        rig.settings->agcDeesser.deessLevel = on ? 1500.0f : 199998.0f;
        const int n = rig.length(), hop = n - 1024;
        const float* a = rig.windows[0]->analysis();
        for (int k = 0; k < 60; ++k) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) {
                    const int t = k * hop + i;
                    const bool s = t % 14400 >= 9600;
                    float v = 0.0f;
                    if (s) {
                        for (int p = 0; p < 12; ++p) v += 2500.0f * std::sin(kTwoPi * (5100.0f + 397.0f * p) * t / kRate + p);
                    } else {
                        for (int h = 1; h <= 10; ++h) v += 3000.0f / h * std::sin(kTwoPi * 150.0f * h * t / kRate);
                    }
                    rig.planes[0][c][i] = a[i] * v;
                    if (c == 0 && k >= 20 && i >= 1024 && i < n - 1024 && on == 0) sibilant.push_back(s);
                }
            rig.runBlock(0);
            if (k >= 20)
                outputs[on].insert(outputs[on].end(), rig.planes[0][0] + 1024, rig.planes[0][0] + n - 1024);
        }
        EXPECT_EQ(rig.chain->smartDeesser->callCount(), on ? 60u : 0u);
    }
    double sib[2] = {}, vow[2] = {};
    for (int on = 0; on < 2; ++on)
        for (std::size_t i = 0; i < sibilant.size(); ++i)
            (sibilant[i] ? sib : vow)[on] += double(outputs[on][i]) * outputs[on][i];
    const double sibDb = 10.0 * std::log10(sib[1] / sib[0]);
    const double vowelDb = 10.0 * std::log10(vow[1] / vow[0]);
    std::printf("sibilants %.2f dB, vowels %.2f dB\n", sibDb, vowelDb);
    EXPECT_LT(sibDb, -1.5);
    EXPECT_NEAR(vowelDb, 0.0, 1.0);
}

} // namespace
