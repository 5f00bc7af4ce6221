/*
 * Tests how the startup flags follow from a marker in the working directory and from the HVD
 * option. The flags are state shared by the whole process, so the order matters: enter a
 * directory, run initStartupFlags, then apply the option if wanted, and read the result. A last
 * test checks the help texts, which need no such call.
 */
#include "params/options/StartupFlags.h"

#include "params/HelpTextTable.h"
#include "params/ParamIds.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using testsupport::ScopedWorkingDirectory;
using testsupport::TempDir;

bool allFeatures(const StartupFlags& f) {
    return f.lowLatency && f.scheduler && f.microphoneChain;
}

class StartupFlagsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, not for each pass of a loop, so the looping
    // tests reset the flags themselves.
    ScopedStartupFlags restore{StartupFlags{}};
    TempDir dir;
};

TEST_F(StartupFlagsTest, WithoutMarkerEveryFeatureExists) {
    ScopedWorkingDirectory cwd(dir.path());
    initStartupFlags();
    const StartupFlags f = currentStartupFlags();
    EXPECT_FALSE(f.hvd);
    EXPECT_TRUE(allFeatures(f));
}

TEST_F(StartupFlagsTest, MarkerFileOrDirectoryTurnsOnlyLowLatencyOff) {
    for (bool asDirectory : {false, true}) {
        SCOPED_TRACE(asDirectory ? "directory" : "file");
        TempDir here;
        // The marker's presence decides: a directory works like a file, and the file's text
        // changes nothing.
        const auto marker = here.path() / kNoLowLatencyMarker;
        if (asDirectory)
            std::filesystem::create_directory(marker);
        else
            std::ofstream(marker) << "ignored";
        // Declared after `here` and so destroyed before it; the other order could end the
        // temporary directory while it is still the current one.
        ScopedWorkingDirectory cwd(here.path());
        // Without this reset the second pass could succeed on the low latency flag the first one
        // turned off.
        setStartupFlags(StartupFlags{});
        initStartupFlags();
        const StartupFlags f = currentStartupFlags();
        EXPECT_FALSE(f.hvd);
        EXPECT_FALSE(f.lowLatency);
        EXPECT_TRUE(f.scheduler);
        EXPECT_TRUE(f.microphoneChain);
    }
}

TEST_F(StartupFlagsTest, MarkerElsewhereIsIgnored) {
    std::ofstream(dir.path() / kNoLowLatencyMarker) << "";
    // The marker lies in the parent of the working directory, which shows that the search does not
    // climb.
    const auto sub = dir.path() / "elsewhere";
    std::filesystem::create_directory(sub);
    ScopedWorkingDirectory cwd(sub);
    initStartupFlags();
    EXPECT_TRUE(currentStartupFlags().lowLatency);
}

TEST_F(StartupFlagsTest, HvdTurnsEveryFeatureOffWithOrWithoutMarker) {
    for (bool marker : {false, true}) {
        TempDir here;
        if (marker)
            std::ofstream(here.path() / kNoLowLatencyMarker) << "";
        ScopedWorkingDirectory cwd(here.path());
        setStartupFlags(StartupFlags{});
        initStartupFlags();
        // In the pass without a marker low latency is still on here, so it is this call that turns
        // it off.
        applyHvdOption();
        const StartupFlags f = currentStartupFlags();
        EXPECT_TRUE(f.hvd);
        EXPECT_FALSE(f.lowLatency || f.scheduler || f.microphoneChain);
        // The rule applied again in HVD mode leaves them off.
        initStartupFlags();
        EXPECT_FALSE(currentStartupFlags().lowLatency);
    }
}

} // namespace

namespace {

TEST(StartupInitialisers, HelpTextsAreBuiltBeforeMain) {
    EXPECT_STREQ(helpTexts.text(paramIdFromIdentifier("ID_OPEN_BYPASS")),
                 "Turn all processing off.");
    EXPECT_GT(helpTexts.textCount(), 0);
    // An id without a text gives an empty string, not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(helpTexts.text(-1), "");
    EXPECT_EQ(helpTexts.flag(paramIdFromIdentifier("ID_OPEN_BYPASS")), 0);
}

} // namespace
