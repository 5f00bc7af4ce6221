// The window host opens SDL only when a host is made: until then the
// process maps neither SDL nor the window-system libraries it pulls in, so a
// run without a window never loads them.
#include "platform/SdlHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool mapsSdl() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libSDL2") != std::string::npos)
            return true;
    return false;
}

TEST(SdlHostLoadTest, SdlIsMappedOnlyOnceAHostIsMade) {
    ASSERT_TRUE(std::ifstream("/proc/self/maps").good());
    EXPECT_FALSE(mapsSdl());
    // SDL's display-less video driver: a host without a window system.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    std::unique_ptr<platform::SdlHost> host = platform::SdlHost::create(&error);
    ASSERT_NE(host, nullptr) << error;
    EXPECT_TRUE(mapsSdl());
    EXPECT_FALSE(host->hasWindow());
    host.reset();
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace
