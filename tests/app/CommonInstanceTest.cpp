// The processing instance as the application core reads it: the UECP
// servers the network-services configuration starts.
#include "app/CommonInstance.h"

#include "engine/Common.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

/// HOME pointed at a temporary folder while the instance is built.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home) {
        const char* old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        if (hadHome_)
            previous_ = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (hadHome_)
            setenv("HOME", previous_.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    bool hadHome_ = false;
    std::string previous_;
};

TEST(CommonInstanceTest, TheUecpServersComeFromTheInstancesRecord) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    ScopedHome home(dir.path().string());
    CommonInstance instance(InstanceSetup{}, false, false);
    ASSERT_TRUE(instance.valid());
    for (int i = 0; i < 4; ++i) {
        const UecpServerSettings s = instance.uecpServer(i);
        EXPECT_FALSE(s.enabled) << i;
        EXPECT_EQ(s.port, 4001) << i;
    }
    instance.common()->uecpSettings->servers[2] = {true, 5002, true};
    const UecpServerSettings third = instance.uecpServer(2);
    EXPECT_TRUE(third.enabled);
    EXPECT_EQ(third.port, 5002);
    EXPECT_TRUE(third.udp);
    for (const int outside : {-1, 4}) {
        const UecpServerSettings s = instance.uecpServer(outside);
        EXPECT_FALSE(s.enabled);
        EXPECT_EQ(s.port, 0);
    }
    EXPECT_EQ(std::string(instance.settingsFilePath()), dir.path().string() + "/.lumivox.rc");
}

} // namespace
