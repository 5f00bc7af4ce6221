// The sound-card self test: the sending side's signals and the checking
// side's recognition of the steps.
#include "engine/SelfTestHarness.h"

#include "FrameworkTestSupport.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "engine/BlockDescriptor.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// The glitch rows of a report file: the lines that start with their date.
int glitchRows(const std::string& path) {
    if (path.empty() || !std::filesystem::exists(path))
        return 0;
    std::istringstream in(testsupport::readFile(path));
    int rows = 0;
    for (std::string line; std::getline(in, line);)
        rows += line.size() > 10 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                line[4] == '/' && line[7] == '/';
    return rows;
}

constexpr float kRate = 48000.0f;
constexpr int kN = 4096;
constexpr int kHop = 2048;

class SelfTestHarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::initFftSpecs());
        pool = ScratchPool::create();
        windows = std::make_unique<FrameWindows>(kN);
        frame.pool = pool;
        frame.frameWindows = windows.get();
        frame.configure(12, kN, kN - kHop, 0, 1.0f, kRate);
        test = std::make_unique<SelfTest>();
        test->settings = &settings;
        settings.checkAudio = 1;
        planes.assign(2 * kPartStride, 0.0f);
    }
    void TearDown() override { ScratchPool::destroy(pool); }

    /// Feeds `seconds` of a signal block by block (hop apart) to the checker.
    template <class Signal> void feed(double seconds, Signal signal) {
        const int blocks = static_cast<int>(seconds * kRate / kHop);
        std::tm now{};
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kN; ++i) {
                const double t = (position + i) / kRate;
                planes[i] = planes[kPartStride + i] = static_cast<float>(signal(t));
            }
            position += kHop;
            harness.check(*test, planes.data(), 2, frame, now);
        }
    }
    static double marker(double t) {
        const double f[5] = {1234.0, 2098.0, 3333.0, 4208.0, 5319.0};
        double v = 0;
        for (double x : f)
            v += 4096.0 * std::sin(2 * M_PI * x * t);
        return v;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    ScratchPool* pool = nullptr;
    std::unique_ptr<FrameWindows> windows;
    OverlapFrame frame;
    SelfTestSettings settings;
    std::unique_ptr<SelfTest> test;
    SelfTestHarness harness;
    std::vector<float> planes;
    long position = 0;
};

TEST_F(SelfTestHarnessTest, AMarkerAToneAndQuietGiveTheStepOfTheTone) {
    feed(1.0, marker);
    feed(1.0, [](double t) { return 4096.0 * std::sin(2 * M_PI * 7500.0 * t); });
    feed(0.5, [](double) { return 0.0; });
    EXPECT_EQ(test->activeStep, 5);
    EXPECT_EQ(test->stepActive, 1);
    EXPECT_NE(test->report.find("Step 5: Sweep 0 dB"), std::string::npos) << test->report;
}

TEST_F(SelfTestHarnessTest, ToneThatIsNoStepAndShortMarkersAreIgnored) {
    feed(1.0, marker);
    feed(1.0, [](double t) { return 4096.0 * std::sin(2 * M_PI * 1875.0 * t); });
    feed(0.5, [](double) { return 0.0; });
    EXPECT_EQ(test->stepActive, 0);
    EXPECT_EQ(test->report, "");
    // A marker of fewer than nine blocks is not recognised.
    feed(0.3, marker);
    feed(1.0, [](double t) { return 4096.0 * std::sin(2 * M_PI * 7500.0 * t); });
    feed(0.5, [](double) { return 0.0; });
    EXPECT_EQ(test->stepActive, 0);
    // Silence alone never starts a report.
    feed(2.0, [](double) { return 0.0; });
    EXPECT_EQ(test->report, "");
}

TEST_F(SelfTestHarnessTest, TheSenderPlaysTheScriptFromTheMarkerOn) {
    settings.sendAudio = 1;
    test->stepIndex[3] = 1; // entry 1 starts at its first item (the marker)
    test->itemIndex[3] = 0;
    std::vector<float> out;
    std::vector<float> block(2 * kPartStride);
    const int L = 4096, O = 2048;
    for (int b = 0; b < 48; ++b) { // two seconds
        ASSERT_TRUE(harness.send(*test, 3, block.data(), 2, L, O, kRate));
        out.insert(out.end(), block.begin(), block.begin() + (L - O));
    }
    // The first second is the five-sine marker, the second the 1,500 Hz tone of entry 1.
    const int second = static_cast<int>(kRate);
    EXPECT_NEAR(frameworktest::amplitudeAt(out, 1, 0, second / 2, 3333.0, kRate), 4096.0, 80.0);
    EXPECT_NEAR(frameworktest::amplitudeAt(out, 1, second + 4096, 2 * second - 4096, 1500.0, kRate),
                4096.0, 80.0);
    EXPECT_LT(frameworktest::amplitudeAt(out, 1, second + 4096, 2 * second - 4096, 3333.0, kRate),
              50.0);
    // With sending off the part goes back to the start of the script.
    settings.sendAudio = 0;
    EXPECT_FALSE(harness.send(*test, 3, block.data(), 2, L, O, kRate));
    EXPECT_EQ(test->stepIndex[3], 1);
    EXPECT_EQ(test->itemIndex[3], 0);
}

// Test type not 0: every part plays the steady 1,875 Hz tone (code 10 at
// 187.5 Hz steps), and the checker logs only the blocks whose noise exceeds
// the glitch threshold, each line straight into the report file.
TEST_F(SelfTestHarnessTest, GlitchModeSendsASteadyToneAndLogsOnlyNoisyBlocks) {
    settings.testType = 1;
    settings.glitchThreshold = 1.0f;
    settings.sendAudio = 1;
    test->stepIndex[3] = 1;
    test->itemIndex[3] = 0;
    std::vector<float> out;
    std::vector<float> block(2 * kPartStride);
    for (int b = 0; b < 48; ++b) {
        ASSERT_TRUE(harness.send(*test, 3, block.data(), 2, 4096, 2048, kRate));
        out.insert(out.end(), block.begin(), block.begin() + 2048);
    }
    EXPECT_NEAR(frameworktest::amplitudeAt(out, 1, 4096, 90000, 1875.0, kRate), 4096.0, 80.0);
    EXPECT_LT(frameworktest::amplitudeAt(out, 1, 4096, 90000, 1500.0, kRate), 50.0);

    std::strcpy(settings.directory, "glitches");
    const auto tone = [](double t) { return 8000.0 * std::sin(2 * M_PI * 1875.0 * t); };
    feed(1.0, tone);
    EXPECT_EQ(test->activeStep, 10);
    EXPECT_EQ(glitchRows(test->reportPath), 0);
    // A click in one block: its noise is far above 1 % of the tone.
    feed(1.0, [&](double t) {
        const double click = std::fabs(t - 1.5) < 0.0005 ? 20000.0 : 0.0;
        return tone(t) + click;
    });
    EXPECT_GT(glitchRows(test->reportPath), 0);
    EXPECT_LE(glitchRows(test->reportPath), 4); // the blocks that hold the click only
    ASSERT_FALSE(test->reportPath.empty());
    const std::string file = testsupport::readFile(test->reportPath);
    EXPECT_NE(file.find("HARMDIS"), std::string::npos) << file;
    EXPECT_TRUE(test->report.empty()); // written out at once
}

} // namespace
