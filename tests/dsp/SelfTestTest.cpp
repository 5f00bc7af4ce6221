// Self-test block: report name and text format, folder rules, script stepping.
#include "dsp/SelfTest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds self-test reports with fixed start times and compares their text, file names and files
// with exact expected strings, then plays the step script block by block. The fixture points the
// block at settings whose folder lies in a temporary directory. A report begins with startReport,
// which sets the path and title, grows in memory through the append calls, and is written and
// emptied by finishReport; glitch rows go to an open log file instead. The last tests need no
// report and check the step table and the script's timing.
std::tm at(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class SelfTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        block = std::make_unique<SelfTest>();
        block->settings = &settings;
        setFolder(dir.file("reports"));
    }
    void setFolder(const std::string& folder) {
        // Clearing the array and copying at most one byte less than its size keeps the last byte
        // zero, so the folder is terminated even when a long path is cut.
        std::memset(settings.directory, 0, sizeof settings.directory);
        std::strncpy(settings.directory, folder.c_str(), sizeof settings.directory - 1);
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    // The block holds a plain pointer to these settings, so they are declared before it and
    // outlive it.
    SelfTestSettings settings;
    std::unique_ptr<SelfTest> block;
};

TEST_F(SelfTestTest, ReportNameAndTitleCarryTheStartTime) {
    block->startReport(at(2025, 3, 3, 9, 5));
    EXPECT_EQ(block->reportPath, dir.file("reports") + "/SelfTest_2025-03-03_09-05.txt");
    EXPECT_EQ(block->report, "Korvan Lumivox 10.02 BETA028 Automatic Self Test 2025/03/03 09:05\n" +
                                 std::string(64, '=') + "\n");
    EXPECT_TRUE(fs::is_directory(dir.path() / "reports")); // created when missing
}

TEST_F(SelfTestTest, SweepRowsWithTheHeadingOncePerStep) {
    block->startReport(at(2025, 3, 3, 9, 5));
    block->appendStep(3);
    block->appendStep(3); // the same step: no second line
    // Distortion is the fourth value over the third: 4 / 4000 gives 0.100% and 1 / 2000 gives
    // 0.050%. The level columns are scaled by the last argument and then shown in percent: 8192 *
    // 0.01 * 100 gives 8192.00%.
    const SelfTestChannelResult r[2] = {{1500.0f, 8192.0f, 4000.0f, 4.0f},
                                        {1499.5f, 4096.0f, 2000.0f, 1.0f}};
    block->appendSweepRow(3, 2, r, 0.01f);
    block->appendSweepRow(3, 2, r, 0.01f);
    const std::string heading = "TT   Freq 1   Freq 2    Peak 1    Peak 2     REL 1     REL 2"
                                "  HarmDis 1  HarmDis 2 FrqFFTLv 1 FrqFFTLv 2";
    const std::string row = " 3   1500.0   1499.5   8192.00   4096.00  8192.00%  4096.00%"
                            "     0.100%     0.050%   4000.00%   2000.00%\n";
    const std::string expected =
        "\nStep 3: Sweep -12 dB\n\n" + heading + "\n" + std::string(79, '-') + "\n" + row + row;
    const std::string& text = block->report;
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

TEST_F(SelfTestTest, NoiseRowFormat) {
    block->appendStep(10);
    // 0.04096 / 4096 is 0.00001, shown as 0.001000%; this row needs six decimals where the sweep
    // row has three.
    const SelfTestChannelResult r[1] = {{4998.2f, 4096.0f, 4096.0f, 0.04096f}};
    block->appendNoiseRow(10, 1, r, 0.01f);
    EXPECT_EQ(block->report, "\nStep 10: Sine wave - FFT noise measurement ca. 5000 Hz\n\n"
                             "TT   Freq 1  HARMDIS 1    Peak 1     Rel 1\n" +
                                 std::string(79, '-') +
                                 "\n10   4998.2  0.001000%   4096.00  4096.00%\n");
}

TEST_F(SelfTestTest, FinishWritesAndEmptiesTheReport) {
    block->startReport(at(2025, 3, 3, 9, 5));
    block->appendStep(12);
    block->finishReport();
    EXPECT_TRUE(block->report.empty());
    const std::string file = testsupport::readFile(block->reportPath);
    EXPECT_NE(file.find("\nStep 12: EXPORTRESULTS\nSelf-test finished.\n"), std::string::npos);
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the title.
    EXPECT_EQ(file.rfind("Korvan Lumivox 10.02 BETA028 Automatic Self Test", 0), 0u);
}

TEST_F(SelfTestTest, UnwritableFileKeepsTheTextForTheNextWrite) {
    std::ofstream(dir.file("blocker")) << "x"; // a file where the folder should be
    setFolder(dir.file("blocker"));
    block->startReport(at(2025, 1, 2, 3, 4));
    block->appendStep(1);
    EXPECT_FALSE(block->writeReport());
    EXPECT_NE(block->report.find("Step 1: CLEARRESULTS"), std::string::npos);
    // Once the folder works, everything collected goes out in one append.
    fs::remove(dir.path() / "blocker");
    // The old path still leads through the blocker, so the report is pointed at a new file before
    // it is written.
    block->reportPath = dir.file("later.txt");
    block->finishReport();
    EXPECT_TRUE(block->report.empty());
    const std::string file = testsupport::readFile(dir.file("later.txt"));
    EXPECT_NE(file.find("Step 1: CLEARRESULTS\nSelf-test finished.\n"), std::string::npos);
}

TEST_F(SelfTestTest, EmptyFolderKeepsTheReportInMemory) {
    setFolder("");
    block->startReport(at(2025, 1, 2, 3, 4));
    EXPECT_TRUE(block->reportPath.empty());
    // Without a path there is nowhere to write, so finishing adds its closing line but does not
    // empty the text.
    block->finishReport();
    EXPECT_NE(block->report.find("Self-test finished."), std::string::npos);
}

TEST_F(SelfTestTest, ReportTextIsBounded) {
    block->startReport(at(2025, 1, 2, 3, 4));
    // With no path the rows can only collect in memory. At the 105 characters of a sweep row
    // above, 20000 of them would come to 2.1 million, so the limit has to hold without any write
    // to relieve it.
    block->reportPath.clear();
    const SelfTestChannelResult r[2] = {};
    for (int i = 0; i < 20000; ++i)
        block->appendSweepRow(2, 2, r, 1.0f);
    EXPECT_LE(block->report.size(), SelfTest::kReportCapacity);
}

TEST_F(SelfTestTest, RemoteFolderMustStayInsideTheBaseFolder) {
    const fs::path base = dir.path() / "home" / ".lumivox";
    fs::create_directories(base);
    block->setBaseFolder(base.string());
    settings.directoryFromRemoteView = 1;
    struct Case {
        std::string folder;
        bool accepted;
    };
    // Folders are judged after ".." is resolved: "a/../b" ends inside the base, while "../escape"
    // and base/../x end in its parent. Relative names count from the base folder, not from the
    // working directory.
    const Case cases[] = {{"selftest", true}, {(base / "abs").string(), true},
                          {"a/../b", true},   {"../escape", false},
                          {"/tmp", false},    {(base / ".." / "x").string(), false}};
    for (const Case& c : cases) {
        setFolder(c.folder);
        block->startReport(at(2025, 1, 2, 3, 4));
        if (c.accepted) {
            // The base is made canonical because the temporary path may contain symbolic links,
            // and the added slash keeps a sibling whose name merely starts like the base from
            // matching.
            EXPECT_EQ(block->reportPath.rfind(fs::weakly_canonical(base).string() + "/", 0), 0u)
                << c.folder << " -> " << block->reportPath;
        } else {
            // The same block has just accepted other folders, so a refusal must also clear the
            // path left by an earlier start.
            EXPECT_TRUE(block->reportPath.empty()) << c.folder << " -> " << block->reportPath;
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "home" / "escape"));
}

TEST_F(SelfTestTest, GlitchRowsGoStraightToTheOpenLog) {
    block->startReport(at(2025, 6, 7, 8, 9));
    const SelfTestChannelResult r[2] = {{1875.0f, 4096.0f, 4000.0f, 40.0f},
                                        {1875.0f, 4096.0f, 4000.0f, 0.0f}};
    block->appendGlitchRow(at(2025, 6, 7, 8, 9, 10), 2, r);
    EXPECT_TRUE(block->report.empty());
    ASSERT_NE(block->logFile, nullptr);
    EXPECT_EQ(block->logPath, block->reportPath);
    block->appendGlitchRow(at(2025, 6, 7, 8, 9, 11), 2, r);
    // The file is read while the log is still open, so both rows must have reached it already. The
    // second follows the first directly, with no repeated heading; 40 / 4000 gives the 1.000000%.
    const std::string file = testsupport::readFile(block->reportPath);
    EXPECT_NE(file.find("TT   Freq 1   Freq 2  HARMDIS 1  HARMDIS 2    Peak 1    Peak 2\n"),
              std::string::npos);
    EXPECT_NE(file.find("2025/06/07 08:09:10   1875.0   1875.0  1.000000%  0.000000%   4096.00"
                        "   4096.00\n2025/06/07 08:09:11"),
              std::string::npos);
}

TEST(SelfTestSteps, StepToneFrequencies) {
    // Steps lie 1500 Hz apart, so 4500 / 1500 is step 3 and 18000 / 1500 is step 12. 4650 Hz is
    // 150 Hz from the nearest step and gives -1.
    EXPECT_EQ(SelfTest::stepFromFrequency(4500.0f), 3);
    EXPECT_EQ(SelfTest::stepFromFrequency(4650.0f), -1);
    EXPECT_EQ(SelfTest::stepFromFrequency(1500.0f), 1);
    EXPECT_EQ(SelfTest::stepFromFrequency(18000.0f), 12);
    EXPECT_STREQ(SelfTest::stepName(0), "OFF");
    EXPECT_STREQ(SelfTest::stepName(12), "EXPORTRESULTS");
}

TEST(SelfTestSteps, ScriptPlaysEveryStepAndEndsIdle) {
    auto block = std::make_unique<SelfTest>();
    SelfTestSettings settings;
    block->settings = &settings;
    EXPECT_EQ(block->itemIndex[0], -1);
    EXPECT_EQ(block->script[0].count, 1);
    EXPECT_EQ(block->script[13].count, 0);
    float total = 0.0f;
    for (int r = 1; r <= 12; ++r)
        for (int i = 0; i < block->script[r].count; ++i)
            total += block->codeDuration[block->script[r].codes[i]];
    EXPECT_FLOAT_EQ(total, 272.5f);

    // Both indices are needed to start the script: the step to play and its first item. An item
    // index of -1 means idle, which is what ends the loop below; the block limit stops a script
    // that never gets there.
    block->stepIndex[0] = 1;
    block->itemIndex[0] = 0;
    const float blockSeconds = 4096.0f / 48000.0f;
    int blocks = 0;
    std::string codes;
    int last = -1;
    while (block->itemIndex[0] >= 0 && blocks < 100000) {
        const int code = block->currentCode(0);
        // Only changes of code are recorded, so an item lasting many blocks appears once in the
        // string.
        if (code != last)
            codes += std::to_string(code) + " ";
        last = code;
        block->advanceOutput(0, blockSeconds);
        ++blocks;
    }
    EXPECT_EQ(block->stepIndex[0], 0);
    EXPECT_EQ(codes.rfind("13 1 14 13 2 14 17 15 13 3 14 18 15", 0), 0u) << codes;
    EXPECT_NE(codes.find("13 11 14 26 15 13 12 14 "), std::string::npos) << codes;
    // Each item ends at the first block after its duration is exceeded.
    EXPECT_NEAR(blocks * blockSeconds, 272.5f, 33 * blockSeconds);
}

} // namespace
