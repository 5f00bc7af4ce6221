// The composite codec's logs go into the folder the instance paths give, in
// HOME, and nowhere else.
#include "codec/QuadrelContext.h"
#include "codec/QuadrelLogSetup.h"
#include "engine/InstancePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Home and the working directory are two separate temporary folders, so a log file opened by a
// relative path would land in the second one and fail the last check.
TEST(CodecLogFolderTest, AFreshHomeGetsAPrivateLogFolderWithTheCodecsFiles) {
    testsupport::TempDir home;
    testsupport::TempDir work;
    testsupport::ScopedWorkingDirectory cwd(work.path());
    InstancePaths paths;
    paths.compute(home.path().string().c_str(), 0);
    const fs::path folder = home.path() / ".lumivox.logs";
    EXPECT_EQ(fs::path(paths.codecLogFolder), folder);
    {
        // The setup holds on to the context, so it is declared after it and destroyed first. Both
        // are gone before the folder is read.
        codec::QuadrelContext context;
        codec::QuadrelLogSetup setup(context);
        std::FILE* console = std::fopen(work.file("console").c_str(), "w");
        setup.useFolder(paths.codecLogFolder, console);
        context.logger().log(codec::QuadrelLogger::Info, "Codec started");
        // The logger is stopped while the console stream is still open; closing the stream first
        // would leave it one it must not write to.
        context.logger().stop();
        std::fclose(console);
        fs::remove(work.file("console"));
    }
    ASSERT_TRUE(fs::is_directory(folder));
    // The mask drops bits such as set-group-id; what is left must be exactly 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Searching backwards from position 0 can match only there, so this tests the prefix.
        EXPECT_EQ(name.rfind("quadrel_", 0), 0u) << name;
        EXPECT_NE(testsupport::readFile(e.path()).find("Codec started"), std::string::npos);
        ++files;
    }
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(fs::is_empty(work.path())) << "nothing in the working directory";
}

TEST(CodecLogFolderTest, WithoutHomeOrRoomForTheWholeNameThereIsNoLogFolder) {
    InstancePaths none;
    none.compute(nullptr, 0);
    EXPECT_STREQ(none.codecLogFolder, "");
    InstancePaths cut;
    cut.compute(std::string(600, 'h').c_str(), 0);
    EXPECT_STREQ(cut.codecLogFolder, "") << "a cut name would point at some other folder";
}

} // namespace
