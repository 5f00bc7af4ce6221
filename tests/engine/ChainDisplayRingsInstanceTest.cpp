// The display rings the main chain feeds from its stages, seen through the
// processing instance's own entry: the stereo stage's entry and exit pairs
// (what the stereo pages' goniometers read) hold the programme as it enters
// the stage and as the first stereo block leaves it.
#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/OldSamples.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

/// What the newest `count` values of a left and right ring say about the
/// pair: the correlation and the right channel's level against the left's.
struct PairShape {
    double correlation = 0.0;
    double rightOverLeft = 0.0;
    double leftRms = 0.0;
};

PairShape newestPair(const OldSamples& left, const OldSamples& right, int count) {
    const int L = left.length();
    const int end = left.writeIndex.load();
    EXPECT_EQ(end, right.writeIndex.load()) << "the pair is written block by block together";
    double lr = 0, ll = 0, rr = 0;
    for (int k = 1; k <= count; ++k) {
        const int i = ((end - k) % L + L) % L;
        const double a = left.valueAt(i), b = right.valueAt(i);
        lr += a * b;
        ll += a * a;
        rr += b * b;
    }
    PairShape s;
    s.correlation = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0.0;
    s.rightOverLeft = ll > 0 ? std::sqrt(rr / ll) : 0.0;
    s.leftRms = std::sqrt(ll / count);
    return s;
}

class ChainDisplayRingsInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void SetUp() override { start(); }
    /// A fresh instance (the previous one goes first) and its stereo rings.
    void start() {
        c.reset();
        c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        ASSERT_NE(c->mainChain, nullptr);
        ASSERT_NE(c->oldSamples, nullptr);
        c->fftOrderSetting = 11; // 2,048-sample frames
        c->channels = 2;
        c->applyInstanceSettings();
        using namespace ringslots;
        for (int ch = 0; ch < 2; ++ch) {
            entry[ch] = c->oldSamples->at(kStereoEntry[ch]);
            exit[ch] = c->oldSamples->at(kStereoExit[ch]);
            ASSERT_NE(entry[ch], nullptr);
            ASSERT_NE(exit[ch], nullptr);
        }
    }
    /// Runs `seconds` of `source(channel, frame)` through the instance's
    /// entry in chunks of 512 frames, the display flag every 4,096 frames,
    /// then stops its chain threads, so the rings are read at rest.
    void run(double seconds, const std::function<float(int, int)>& source) {
        const int frames = static_cast<int>(seconds * kRate);
        std::vector<float> x(std::size_t(frames) * 2);
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                x[2 * f + ch] = source(ch, f);
        for (int f = 0; f < frames; f += 512)
            c->processInterleaved(x.data() + 2 * f, f % 4096 == 0, std::min(512, frames - f),
                                  nullptr, kRate);
        c->mainFramework->stop();
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<Common> c;
    OldSamples* entry[2] = {};
    OldSamples* exit[2] = {};
};

float tone(int f) {
    return 8000.0f * static_cast<float>(std::sin(2 * M_PI * 997.0 * f / kRate));
}

// A tone panned left (the right at half its level) and a mono tone: with the
// stereo blocks off the stage passes them through, so both pairs show the
// same shape: off the diagonal for the panned tone, on it for mono.
TEST_F(ChainDisplayRingsInstanceTest, TheStereoStagesPairsShowAPannedToneAndAMonoTone) {
    struct Case {
        const char* name;
        float rightGain;
    };
    for (const Case& k : {Case{"panned", 0.5f}, Case{"mono", 1.0f}}) {
        ASSERT_NO_FATAL_FAILURE(start());
        run(1.0, [&](int ch, int f) { return ch ? k.rightGain * tone(f) : tone(f); });
        for (OldSamples** pair : {entry, exit}) {
            const PairShape s = newestPair(*pair[0], *pair[1], 4800);
            const char* which = pair == entry ? "entry" : "exit";
            // The signal itself: the blocks' overlaps cross-fade back to the tone.
            EXPECT_NEAR(s.leftRms, 8000.0 / std::sqrt(2.0), 80.0) << k.name << " " << which;
            EXPECT_NEAR(s.correlation, 1.0, 1e-3) << k.name << " " << which;
            EXPECT_NEAR(s.rightOverLeft, k.rightGain, 0.01) << k.name << " " << which;
        }
    }
}

// With the inversion fix on, the entry pair keeps the inverted right channel
// and the exit pair, once the fix has taken hold, is back in phase.
TEST_F(ChainDisplayRingsInstanceTest, TheExitPairShowsWhatTheFirstStereoBlockRepaired) {
    c->processingSettings->stereo.inversionFix = 1;
    c->applyInstanceSettings();
    std::mt19937 rng(9);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    std::vector<float> left(static_cast<std::size_t>(8 * kRate));
    for (float& v : left)
        v = d(rng);
    run(8.0, [&](int ch, int f) { return ch ? -left[f] : left[f]; });
    EXPECT_LT(newestPair(*entry[0], *entry[1], 4800).correlation, -0.99);
    EXPECT_GT(newestPair(*exit[0], *exit[1], 4800).correlation, 0.99);
}

} // namespace
