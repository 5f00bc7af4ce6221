// Instance files and paths from HOME and the instance number.
#include "engine/InstancePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The folders are derived from an already computed InstancePaths, so p.compute has to run before
// f.compute. The checks compare strings only and never look at the disk.
TEST(InstancePathsTest, FirstInstanceUsesTheRcFileInHome) {
    InstancePaths p;
    p.compute("/home/a", 0);
    InstanceFolders f;
    f.compute(p);
    EXPECT_STREQ(p.rcPath, "/home/a/.lumivox.rc");
    EXPECT_STREQ(f.uploadFolder, "/home/a/.lumivox.rc.upload/");
    EXPECT_STREQ(f.basePath, "/home/a/.lumivox.rc");
    EXPECT_STREQ(f.tlsPath, "/home/a/.lumivox.rc.tls");
    // Unlike rcPath, this is the bare file name, without the home directory in front.
    EXPECT_STREQ(p.codecLogName, ".lumivox.rc.log");
    EXPECT_STREQ(p.codecTlsName, "Quadrel.tls");
    EXPECT_STREQ(p.homeDir, "/home/a");
    EXPECT_EQ(p.flagB, 1);
}

// A real temporary directory stands in for HOME because compute creates the instances folder on
// disk for a further instance. Numbers count from zero but file names from one, padded to three
// digits: 1 gives 002 and 9 gives 010.
TEST(InstancePathsTest, FurtherInstancesGetNumberedFilesInTheInstancesFolder) {
    testsupport::TempDir dir;
    const std::string home = dir.path().string();
    InstancePaths p;
    p.compute(home.c_str(), 1);
    EXPECT_EQ(std::string(p.rcPath), home + "/.lumivox.instances/instance_002.rc");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.lumivox.instances"));
    InstancePaths nine;
    nine.compute(home.c_str(), 9);
    EXPECT_EQ(std::string(nine.rcPath), home + "/.lumivox.instances/instance_010.rc");
    InstanceFolders f;
    f.compute(nine);
    EXPECT_EQ(std::string(f.basePath), home + "/.lumivox.rc"); // shared by all instances
    InstancePaths minusOne;
    // A negative number is stored as 0 and so gets the first instance's file.
    minusOne.compute(home.c_str(), -1);
    EXPECT_EQ(minusOne.instanceNumber, 0);
    EXPECT_EQ(std::string(minusOne.rcPath), home + "/.lumivox.rc");
}

// A null HOME leaves homeDir empty and the paths without a leading slash, so they resolve against
// the working directory.
TEST(InstancePathsTest, WithoutHomeOrWithOneTooLongThePathsAreRelative) {
    InstancePaths p;
    p.compute(nullptr, 0);
    InstanceFolders f;
    f.compute(p);
    EXPECT_STREQ(p.rcPath, ".lumivox.rc");
    EXPECT_STREQ(p.homeDir, "");
    EXPECT_STREQ(f.uploadFolder, ".lumivox.rc.upload/");

    // Cut to fit, a HOME of 299 characters named folders outside it.
    for (std::size_t length : {InstancePaths::kMaxHomeLength + 1, std::size_t{299}, std::size_t{600}}) {
        // The slash counts towards the length, so the first case is exactly one character over the
        // limit.
        const std::string longHome = "/" + std::string(length - 1, 'h');
        InstancePaths refused;
        // The capture has to be running before compute, which prints the refusal, and is ended in
        // each round before the next one starts.
        testing::internal::CaptureStderr();
        refused.compute(longHome.c_str(), 0);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("HOME is too long"), std::string::npos) << length;
        InstanceFolders rf;
        rf.compute(refused);
        EXPECT_STREQ(refused.rcPath, ".lumivox.rc") << length;
        EXPECT_STREQ(refused.homeDir, "") << length;
        EXPECT_STREQ(rf.basePath, ".lumivox.rc") << length;
        EXPECT_STREQ(rf.uploadFolder, ".lumivox.rc.upload/") << length;
    }
    // The longest HOME taken keeps every path whole.
    const std::string longest = "/" + std::string(InstancePaths::kMaxHomeLength - 1, 'h');
    InstancePaths kept;
    kept.compute(longest.c_str(), 0);
    InstanceFolders kf;
    kf.compute(kept);
    EXPECT_EQ(std::string(kept.rcPath), longest + "/.lumivox.rc");
    EXPECT_EQ(std::string(kf.uploadFolder), longest + "/.lumivox.rc.upload/");
    EXPECT_EQ(std::string(kf.tlsPath), longest + "/.lumivox.rc.tls");
    EXPECT_EQ(std::string(kf.basePath) + ".presets/", longest + "/.lumivox.rc.presets/");
    // The 9 is the length of ".presets/". As "/.lumivox.rc" adds 12 characters to HOME, this holds
    // only while kMaxHomeLength is at most 254 - 9 - 12 = 233.
    EXPECT_LE(std::string(kf.basePath).size() + 9, 254u);
}

} // namespace
