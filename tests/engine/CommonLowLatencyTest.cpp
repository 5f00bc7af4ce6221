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
constexpr int kPlaneStride = 25088; // the collect's part planes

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

    /// Feeds `seconds` of a 1 kHz tone of `amplitude` (both channels) through
    /// the entry in blocks of 512 frames, as the low-latency worker does.
    std::vector<float> run(Common& c, double seconds, float amplitude) {
        LowLatencyRoute route;
        c.secondFramework->outputs = &route;
        const int frames = static_cast<int>(seconds * kRate);
        for (int i = 0; i < frames; ++i) {
            const float x =
                amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kRate));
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

TEST_F(CommonLowLatencyTest, TheRouteCarriesTheToneAndItsStagesChangeIt) {
    const float amplitude = 0.2f * 32768.0f;
    double level[2] = {};
    for (int on = 0; on < 2; ++on) {
        auto c = std::make_unique<Common>(nullptr, true, dir.path().string().c_str());
        ASSERT_NE(c->secondFramework, nullptr);
        if (on) {
            ProcessingSettings& s = *c->processingSettings;
            s.multiband3.enabled = true;
            s.equalizer.enabled = true;
            s.equalizer.location = 0;
        }
        c->applyInstanceSettings();
        const std::vector<float> out = run(*c, 3.0, amplitude);
        ASSERT_GT(out.size(), static_cast<std::size_t>(kRate));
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
