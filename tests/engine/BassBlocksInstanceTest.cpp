// The bass blocks inside the whole instance: switched on in their records
// (as the settings pages will), samples go in through the per-sample entry
// at FFT order 12, through the framework's threads and the main chain with
// the rest of the chain at factory settings, and come out delayed.
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

class BassBlocksInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Runs two seconds of `tones` (Hz, amplitude; the same on both sides)
    /// through a fresh instance configured by `configure`; returns the left
    /// output's last 16,384 samples (the steady state, past the delay).
    std::vector<float> run(std::initializer_list<std::pair<double, float>> tones,
                           const std::function<void(chain::ChainSettings&)>& configure) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        c->applyInstanceSettings();
        const int frames = 96 * 1024; // two seconds, in whole calls
        std::vector<float> block(2 * frames);
        for (int i = 0; i < frames; ++i) {
            double v = 0.0;
            for (const auto& [hz, a] : tones)
                v += a * std::sin(2.0 * M_PI * hz * i / kRate);
            block[2 * i] = block[2 * i + 1] = static_cast<float>(v);
        }
        bool first = true;
        for (int f = 0; f < frames; f += 1024) {
            c->processInterleaved(block.data() + 2 * f, first, 1024, nullptr, kRate);
            first = false;
        }
        std::vector<float> tail(kTail);
        for (int i = 0; i < kTail; ++i)
            tail[i] = block[2 * (frames - kTail + i)];
        return tail;
    }
    static double at(const std::vector<float>& x, double hz) {
        return testsupport::toneAmplitude(x.data(), kTail, hz, kRate);
    }

    static constexpr int kTail = 16384;
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(BassBlocksInstanceTest, ImmersiveBassAddsEvenHarmonicsBelowTheOutputLowpassOnly) {
    const auto off = run({{40.0, 12000.0f}}, [](chain::ChainSettings&) {});
    const auto on = run({{40.0, 12000.0f}}, [](chain::ChainSettings& s) {
        s.bassHarmonics.enabled = 1;
        s.bassHarmonics.strength = 1.0f;
    });
    EXPECT_LT(at(off, 80.0), 1.0);
    const double second = at(on, 80.0);
    EXPECT_GT(second, 300.0);
    EXPECT_LT(at(on, 120.0), 0.05 * second); // no odd harmonic
    for (double hz : {200.0, 320.0, 1000.0}) // nothing above the low-pass's end (about 135 Hz)
        EXPECT_LT(at(on, hz), 2e-3 * second + 1.0) << hz;
}

TEST_F(BassBlocksInstanceTest, DuveZozoGivesTwoPartialsFiftyHertzApartTheirFundamental) {
    const auto off = run({{100.0, 8000.0f}, {150.0, 8000.0f}}, [](chain::ChainSettings&) {});
    const auto on = run({{100.0, 8000.0f}, {150.0, 8000.0f}}, [](chain::ChainSettings& s) {
        s.bassEnhancer.enabled = 1;
        s.bassEnhancer.reduceOnSpeech = 0.0f;
    });
    EXPECT_LT(at(off, 50.0), 1.0);
    EXPECT_GT(at(on, 50.0), 200.0);
}

TEST_F(BassBlocksInstanceTest, ADrivenBassBoostAddsNothingAboveItsOutputLowpass) {
    // The older bass boost (the companion's legacy mode): 50 Hz inside its
    // input band, driven four times past its clip level of 0.5 x 32,768. Its
    // band comes back saturated, at about 4/pi of the clip level over the
    // drive; what it adds stays below the output low-pass (250 Hz). (The
    // chain's limit against the side signal, which does not carry the bass
    // boost, then holds its harmonics to the side signal's spectrum.)
    const auto on = run({{50.0, 16384.0f}}, [](chain::ChainSettings& s) {
        s.bassBoost.enabled = 1;
        s.bassBoost.drive = 2.0f;
        s.bassBoost.clipLevelFactor = 0.5f;
        s.bassBoost.inputFilterStart = 100.0f;
        s.bassBoost.preserveLouderPeaks = 0;
        s.bassBoostHarmonics.legacyEnable = 1;
    });
    const double fundamental = at(on, 50.0);
    EXPECT_NEAR(fundamental, 16384.0 * 4.0 / M_PI / 4.0, 0.1 * 16384.0 / M_PI);
    for (double hz : {350.0, 450.0, 550.0, 1000.0})
        EXPECT_LT(at(on, hz), 1e-3 * fundamental) << hz;
}

} // namespace
