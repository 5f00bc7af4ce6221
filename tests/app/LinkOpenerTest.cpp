#include "app/LinkOpener.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

TEST(LinkOpener, TheAddressIsOneArgumentWithoutAShell) {
    testsupport::TempDir dir;
    const std::string script = dir.file("opener.sh");
    const std::string record = dir.file("args.txt");
    // Writes each argument on a line of its own.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << record << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    const std::string address = "https://example.org/a b;touch $HOME/x'\"`id`";
    ASSERT_TRUE(openInBrowser(address, script.c_str()));
    for (int i = 0; i < 200 && testsupport::readFile(record).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testsupport::readFile(record), address + "\n");
}

TEST(LinkOpener, OnlyWebAddressesAreOpened) {
    EXPECT_FALSE(openInBrowser("file:///etc/passwd", "/bin/true"));
    EXPECT_FALSE(openInBrowser("--help", "/bin/true"));
    EXPECT_FALSE(openInBrowser("https://x/\nsecond", "/bin/true"));
    EXPECT_FALSE(openInBrowser("https://x/", "/nonexistent/opener"));
    EXPECT_TRUE(openInBrowser(makerPages().help, "/bin/true"));
}

} // namespace
