// Instance files and paths from HOME and the instance number.
#include "engine/InstancePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(InstancePathsTest, FirstInstanceUsesTheRcFileInHome) {
    InstancePaths p;
    p.compute("/home/a", 0);
    InstanceFolders f;
    f.compute(p);
    EXPECT_STREQ(p.rcPath, "/home/a/.lumivox.rc");
    EXPECT_STREQ(f.uploadFolder, "/home/a/.lumivox.rc.upload/");
    EXPECT_STREQ(f.basePath, "/home/a/.lumivox.rc");
    EXPECT_STREQ(f.tlsPath, "/home/a/.lumivox.rc.tls");
    EXPECT_STREQ(p.codecLogName, ".lumivox.rc.log");
    EXPECT_STREQ(p.codecTlsName, "Quadrel.tls");
    EXPECT_STREQ(p.homeDir, "/home/a");
    EXPECT_EQ(p.flagB, 1);
}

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
    minusOne.compute(home.c_str(), -1);
    EXPECT_EQ(minusOne.instanceNumber, 0);
    EXPECT_EQ(std::string(minusOne.rcPath), home + "/.lumivox.rc");
}

TEST(InstancePathsTest, WithoutHomeThePathsAreRelativeAndLongHomesAreCut) {
    InstancePaths p;
    p.compute(nullptr, 0);
    InstanceFolders f;
    f.compute(p);
    EXPECT_STREQ(p.rcPath, ".lumivox.rc");
    EXPECT_STREQ(p.homeDir, "");
    EXPECT_STREQ(f.uploadFolder, ".lumivox.rc.upload/");

    const std::string longHome(600, 'h');
    InstancePaths cut;
    cut.compute(longHome.c_str(), 0);
    EXPECT_EQ(std::string(cut.rcPath), std::string(511, 'h'));
    EXPECT_EQ(std::string(cut.homeDir).size(), 255u);
    InstanceFolders cf;
    cf.compute(cut);
    EXPECT_LE(std::string(cf.tlsPath).size(), 255u);
    EXPECT_LE(std::string(cf.uploadFolder).size(), 254u);
}

} // namespace
