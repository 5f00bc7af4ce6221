// The sound-card self test inside a running instance: the first block that
// asks for it makes it, the checking side sees every block, the sending side
// replaces the output, and a report folder from a remote view resolves inside
// the instance's home folder.
#include "engine/Common.h"

#include "dsp/SelfTest.h"
#include "engine/Framework.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

class CommonSelfTestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void SetUp() override {
        c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 9;
        c->pendingThreadCounts = 3;
        c->applyInstanceSettings();
    }
    /// Feeds `frames` stereo frames of silence; returns the largest output.
    float feedSilence(int frames) {
        std::vector<float> block(std::size_t(2) * frames, 0.0f);
        c->processInterleaved(block.data(), true, frames, nullptr, 48000.0f);
        float peak = 0.0f;
        for (float v : block)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<Common> c;
};

TEST_F(CommonSelfTestTest, NothingIsMadeUntilSendingOrCheckingIsOn) {
    ASSERT_NE(c->mainFramework->selfTestSettings, nullptr);
    feedSilence(20000);
    EXPECT_EQ(c->mainFramework->selfTest.load(), nullptr);
}

TEST_F(CommonSelfTestTest, CheckingSilenceRecognisesNoStepAndWritesNoReport) {
    c->mainFramework->selfTestSettings->checkAudio = 1;
    std::strcpy(c->mainFramework->selfTestSettings->directory, "reports");
    EXPECT_LT(feedSilence(48000), 1e-6f); // the instance's own tiny noise only
    c->mainFramework->stop();
    SelfTest* test = c->mainFramework->selfTest.load();
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->activeStep, 0);
    EXPECT_EQ(test->stepActive, 0);
    EXPECT_TRUE(test->report.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "reports"));
}

TEST_F(CommonSelfTestTest, SendingReplacesTheSilentOutputByTheScript) {
    // Made while checking, with sending off: every output stands at the
    // script's start, and plays it once sending is switched on.
    c->mainFramework->selfTestSettings->checkAudio = 1;
    EXPECT_LT(feedSilence(4096), 1e-6f);
    c->mainFramework->selfTestSettings->sendAudio = 1;
    // The marker and the step tones of the script reach the output.
    EXPECT_GT(feedSilence(48000), 1000.0f);
}

// The instance listens to its own output: the first step of the script (the
// marker, then the 1,500 Hz tone of step 1) starts the report in its folder.
TEST_F(CommonSelfTestTest, ALoopedBackScriptStartsTheReport) {
    SelfTestSettings* settings = c->mainFramework->selfTestSettings;
    std::strcpy(settings->directory, "reports");
    settings->checkAudio = 1;
    feedSilence(4096);
    settings->sendAudio = 1;
    std::vector<float> block(2 * 512, 0.0f);
    SelfTest* test = c->mainFramework->selfTest.load();
    ASSERT_NE(test, nullptr);
    bool started = false;
    for (int i = 0; i < 48000 * 4 / 512 && !started; ++i) {
        c->processInterleaved(block.data(), i == 0, 512, nullptr, 48000.0f);
        started = std::filesystem::exists(dir.path() / "reports");
    }
    c->mainFramework->stop();
    EXPECT_TRUE(started);
    // The folder is taken relative to the working directory (the home here).
    EXPECT_EQ(test->reportPath.rfind("reports/SelfTest_", 0), 0u) << test->reportPath;
    EXPECT_NE(test->report.find("Automatic Self Test"), std::string::npos) << test->report;
}

TEST_F(CommonSelfTestTest, ARemoteReportFolderStaysInsideTheHomeFolder) {
    SelfTestSettings* settings = c->mainFramework->selfTestSettings;
    settings->checkAudio = 1;
    feedSilence(4096);
    c->mainFramework->stop();
    SelfTest* test = c->mainFramework->selfTest.load();
    ASSERT_NE(test, nullptr);
    settings->directoryFromRemoteView = 1;
    const std::tm now{};
    const std::string home = std::filesystem::weakly_canonical(dir.path()).string();
    std::strcpy(settings->directory, "reports");
    test->startReport(now);
    EXPECT_EQ(test->reportPath.rfind(home + "/reports/", 0), 0u) << test->reportPath;
    std::strcpy(settings->directory, "../outside");
    test->startReport(now);
    EXPECT_TRUE(test->reportPath.empty()) << test->reportPath;
}

} // namespace
