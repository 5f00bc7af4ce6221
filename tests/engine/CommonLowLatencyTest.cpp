// The processing instance's low-latency entry end to end: samples handed to
// it one by one come out of the low-latency framework's output route, with
// the switches that entry derives at its block starts.
#include "engine/Common.h"

#include "engine/Framework.h"
#include "engine/FrameworkOutputs.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kClick = 30000;

/// What the low-latency framework writes to its output route (code 1).
class LowLatencyRoute : public FrameworkOutputs {
public:
    bool routeActive(int code) const override { return code == 1; }
    void writeOutputBlock(int code, int channels, float* planes, int frames, int, int) override {
        if (code != 1)
            return;
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < frames; ++i)
            left.push_back(planes[i]);
        (void)channels;
    }
    void monitorOutputFill(int, float) override {}
    std::mutex lock;
    std::vector<float> left;
};

class CommonLowLatencyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Feeds `seconds` of a 1 kHz tone of `amplitude` (both channels), with a
    /// click of 100 frames at frame kClick, through the entry in blocks of
    /// 512 frames, as the low-latency worker does.
    std::vector<float> run(Common& c, double seconds, float amplitude) {
        LowLatencyRoute route;
        c.secondFramework->outputs = &route;
        const int frames = static_cast<int>(seconds * kRate);
        for (int i = 0; i < frames; ++i) {
            float x = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kRate));
            if (i >= kClick && i < kClick + 100)
                x = 20000.0f;
            for (int ch = 0; ch < 2; ++ch)
                c.processSecondChainSample(i % 512 == 0 && ch == 0, x, 0.0f, kRate, kRate);
            // Keep about real time's pace per block, so the chain threads keep up.
            if (i % 512 == 511)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        c.secondFramework->stop();
        std::lock_guard<std::mutex> guard(route.lock);
        return route.left;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(CommonLowLatencyTest, TheRouteCarriesTheToneOneShortFrameLateWithTheSwitchesItDerives) {
    const float amplitude = 0.2f * 32768.0f;
    double level[2] = {};
    for (int on = 0; on < 2; ++on) {
        auto c = std::make_unique<Common>(nullptr, true, dir.path().string().c_str());
        ASSERT_NE(c->secondFramework, nullptr);
        c->secondChainOverlapMode = 1; // the page's factory quality: 3/4 overlap
        if (on) {
            ProcessingSettings& s = *c->processingSettings;
            s.multiband3.enabled = true;
            s.equalizer.enabled = true;
            s.equalizer.location = 0;
        }
        c->applyInstanceSettings();
        const std::vector<float> out = run(*c, 3.0, amplitude);
        ASSERT_GT(out.size(), static_cast<std::size_t>(kRate));
        // The click comes out one short frame later: the chain's 256-frame
        // block less its hop, nothing of the main chain's second.
        long click = -1;
        for (std::size_t k = 0; k < out.size() && click < 0; ++k)
            if (out[k] > 15000.0f)
                click = static_cast<long>(k) - kClick;
        std::printf("the click comes out %ld frames (%.1f ms) late\n", click, 1000.0 * click / kRate);
        EXPECT_GE(click, 0);
        EXPECT_LE(click, 256);
        const int n = static_cast<int>(kRate / 2);
        level[on] = testsupport::toneAmplitude(out.data() + out.size() - n, n, 1000.0, kRate) /
                    32768.0;
        std::printf("stages %s: 1 kHz %.4f of full scale (sent 0.2), switches: multiband %d, "
                    "equaliser %d\n",
                    on ? "on" : "off", level[on], c->secondChain->switches().load().useMultiband3,
                    c->secondChain->switches().load().useEqualizer);
        const chain::ChainSwitches sw = c->secondChain->switches().load();
        EXPECT_EQ(sw.useMultiband3, on != 0);
        EXPECT_EQ(sw.useEqualizer, on != 0);
        // Its multibands run in the low-latency chain's fixed mode.
        EXPECT_EQ(sw.sharedDynamicsSetting, 4);
    }
    EXPECT_NEAR(level[0], 0.2, 0.01);
}

} // namespace
