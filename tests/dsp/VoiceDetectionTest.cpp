#include "dsp/VoiceDetection.h"

#include "dsp/VectorPaths.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr int kOverlap = 1024;
constexpr int kHop = kN - kOverlap;
constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;
constexpr int kPlane = Audio::kPlaneFloats;

/// Tabled test signals: a voiced sound (partials of 150 Hz up to 1.5 kHz) and
/// a hiss of 30 partials spread over 5 to 10 kHz, each one second long.
struct Sounds {
    std::vector<float> voiced = std::vector<float>(48000);
    std::vector<float> hiss = std::vector<float>(48000);
    std::vector<float> hiss2 = std::vector<float>(48000); ///< another hiss, for a second channel
    Sounds() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> band(5000.0f, 10000.0f), phase(0.0f, kTwoPi);
        for (int i = 0; i < 48000; ++i)
            for (int h = 1; h <= 10; ++h) voiced[i] += 4000.0f / h * std::sin(kTwoPi * 150.0f * h * i / kRate);
        for (std::vector<float>* h : {&hiss, &hiss2}) {
            for (int p = 0; p < 30; ++p) {
                // Whole cycles per second, so the table loops without a click.
                const float f = std::round(band(rng));
                const float ph = phase(rng);
                for (int i = 0; i < 48000; ++i) (*h)[i] += 700.0f * std::sin(kTwoPi * f * i / kRate + ph);
            }
        }
    }
};

const Sounds& sounds() {
    static const Sounds s;
    return s;
}

/// Speech: 180 ms vowels and 120 ms sibilants taking turns, the same on both channels.
float speech(int n, int) {
    const int t = n % 14400;
    return t < 8640 ? sounds().voiced[n % 48000] : sounds().hiss[n % 48000];
}

/// Music: the voiced sound and the hiss together, different hiss on each side.
float music(int n, int c) {
    const Sounds& s = sounds();
    return 0.8f * s.voiced[(n + 977 * c) % 48000] + (c ? s.hiss2 : s.hiss)[n % 48000];
}

class VoiceDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, kOverlap, kRate);
        planes.assign(2 * kPlane, 0.0f);
    }

    /// Feeds `seconds` of `signal` (sample, channel) as the framework's
    /// analysis-windowed frames; checks that the audio is never changed.
    void feed(VoiceDetection& d, const std::function<float(int, int)>& signal, float seconds,
              int channels = 2) {
        const int frames = static_cast<int>(seconds * kRate / kHop);
        for (int k = 0; k < frames; ++k, ++position) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kN; ++i)
                    planes[c * kPlane + i] = tf.windows->analysis()[i] * signal(position * kHop + i, c);
            const std::vector<float> in = planes;
            d.process(tf.buffers, tf.frame, planes.data(), channels);
            ASSERT_EQ(planes, in);
        }
    }

    testsupport::ThreadFrame tf;
    std::vector<float> planes;
    int position = 0;
    VoiceDetectionSettings settings;
};

TEST_F(VoiceDetectionTest, MonoSpeechRaisesTheVoiceValueAndStereoMusicPullsItDown) {
    settings.enabled = true;
    VoiceDetection d(&settings);
    // The stereo measure starts at 1 and needs its 3 s to fall on mono input.
    feed(d, speech, 6.0f);
    EXPECT_GT(d.voiceValue, 0.9f);
    EXPECT_LT(d.stereoMeasure, 0.05f);
    // The "Voice" meter reads the last display value, the "Stereo is music"
    // meter the one before it.
    EXPECT_EQ(d.display.values[5].get(), d.voiceValue);
    EXPECT_EQ(d.display.values[4].get(), 1.0f - d.stereoMeasure);
    feed(d, music, 2.0f);
    EXPECT_LT(d.voiceValue, 0.05f);
}

TEST_F(VoiceDetectionTest, OnceMonoTheVoiceValueFollowsTheSpeechWithinItsAdjustTime) {
    settings.enabled = true;
    settings.monoCheck = false;
    VoiceDetection d(&settings);
    // Speech drives the measure up by about its full range per resultAdjustTime
    // (slower while the trackers settle).
    feed(d, speech, 0.5f);
    const float early = d.voiceValue;
    feed(d, speech, 1.5f);
    EXPECT_LT(early, 0.6f);
    EXPECT_GT(d.voiceValue, 0.9f);
    // Mono music, both bands at once, pulls it down: once the anticorrelation
    // has climbed past the music threshold (about half a second), at up to
    // 16 times the speed.
    feed(d, [](int n, int) { return music(n, 0); }, 0.5f);
    const float turning = d.voiceValue;
    feed(d, [](int n, int) { return music(n, 0); }, 1.0f);
    EXPECT_GT(turning, 0.5f);
    EXPECT_GT(d.meanAnticorrelation, settings.musicThreshold);
    EXPECT_LT(d.voiceValue, 0.1f);
}

TEST_F(VoiceDetectionTest, TheTestsSwitchedOffOrOneChannelSetTheMeasuresAsDocumented) {
    struct Case {
        bool anticorrelation, mono;
        int channels;
        float voice;
        float stereo;
    };
    // Both tests off: the voice value is 1. One channel: the stereo measure is
    // 0 from the first step, so the music test alone decides.
    for (const Case c : {Case{false, false, 2, 1.0f, 1.0f}, Case{false, true, 1, 1.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.anticorrelation << c.mono << c.channels);
        settings.anticorrelationCheck = c.anticorrelation;
        settings.monoCheck = c.mono;
        VoiceDetection d(&settings);
        feed(d, music, 0.5f, c.channels);
        EXPECT_EQ(d.voiceValue, c.voice);
        EXPECT_EQ(d.stereoMeasure, c.stereo);
    }
}

TEST_F(VoiceDetectionTest, WithoutScratchBuffersTheAnalysisWaitsAndIsCounted) {
    VoiceDetection d(&settings);
    std::vector<float*> taken;
    while (float* b = claim_ss(tf.pool)) taken.push_back(b);
    feed(d, speech, 0.5f);
    EXPECT_GT(d.skippedAnalyses.load(), 0u);
    EXPECT_EQ(d.voiceValue, 0.0f);
    for (float* b : taken) release_ss(tf.pool, b);
    // The ring kept the input; the waiting steps run once buffers are free.
    const std::int32_t before = d.readPos;
    feed(d, speech, 0.1f);
    EXPECT_NE(d.readPos, before);
}

TEST_F(VoiceDetectionTest, TheOnePassSumsGiveThePlainPathsMeasuresBitForBit) {
    // With both tests on, the vector path takes the mono test's sums and the
    // four band sums in one pass. Bands of even and odd widths and starts,
    // and an empty one, through speech then music: every measure after every
    // block is the plain path's.
    struct Case {
        float vowelsStart, vowelsStop, sibilancesStart, sibilancesStop;
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    for (const Case c : {Case{100.0f, 1500.0f, 5000.0f, 10000.0f},
                         Case{130.0f, 1530.0f, 4990.0f, 10020.0f},
                         Case{2000.0f, 1000.0f, 23.5f, 24000.0f}}) {
        SCOPED_TRACE(testing::Message() << c.vowelsStart << " " << c.sibilancesStop);
        std::vector<float> measures[2];
        for (const bool vector : {false, true}) {
            applyVectorSetting(vector);
            VoiceDetectionSettings s;
            s.enabled = true;
            s.vowelsStart = c.vowelsStart;
            s.vowelsStop = c.vowelsStop;
            s.sibilancesStart = c.sibilancesStart;
            s.sibilancesStop = c.sibilancesStop;
            VoiceDetection d(&s);
            position = 0;
            for (int block = 0; block < 40; ++block) {
                feed(d, block < 20 ? speech : music, kHop / kRate);
                for (const float v :
                     {d.voiceValue, d.stereoMeasure, d.monoFactor, d.meanAnticorrelation,
                      d.vowelLevel[0], d.vowelLevel[1], d.sibilanceLevel[0], d.sibilanceLevel[1],
                      d.sibilanceWithVowels[1], d.vowelsWithSibilance[1], d.speech[1]})
                    measures[vector].push_back(v);
            }
            ASSERT_EQ(position, 40);
        }
        ASSERT_EQ(measures[0].size(), measures[1].size());
        EXPECT_EQ(0, std::memcmp(measures[0].data(), measures[1].data(),
                                 sizeof(float) * measures[0].size()));
        EXPECT_GT(*std::max_element(measures[1].begin(), measures[1].end()), 0.0f);
    }
    applyVectorSetting(true);
}

} // namespace
