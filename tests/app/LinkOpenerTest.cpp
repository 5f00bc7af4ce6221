/*
 * Runs openInBrowser with small scripts from a temporary folder as the opener, and checks the
 * argument they get, the addresses refused and the line printed on failure. The opener may still
 * be running when the call returns, so one test polls a file and another sleeps before it reads
 * the captured output. The last test also changes the process's environment and restores it.
 */
#include "app/LinkOpener.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
    // Waits at most 200 x 10 ms = 2 s for the script to write its record.
    for (int i = 0; i < 200 && testsupport::readFile(record).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One line means one argument: a split at the space would record two, and a shell would have
    // expanded $HOME.
    EXPECT_EQ(testsupport::readFile(record), address + "\n");
}

TEST(LinkOpener, OnlyWebAddressesAreOpened) {
    EXPECT_FALSE(openInBrowser("file:///etc/passwd", "/bin/true"));
    EXPECT_FALSE(openInBrowser("--help", "/bin/true"));
    EXPECT_FALSE(openInBrowser("https://x/\nsecond", "/bin/true"));
    // Here it is the opener that cannot be started, not the address, that gives false.
    EXPECT_FALSE(openInBrowser("https://x/", "/nonexistent/opener"));
    EXPECT_TRUE(openInBrowser(makerPages().help, "/bin/true"));
}

// The opener's own complaints stay out of the program's output; a failure
// to open is said in one line, as is a desktop opener without a desktop.
TEST(LinkOpener, AFailedOpenIsOneLineAndTheOpenersOutputIsDropped) {
    testsupport::TempDir dir;
    const std::string noisy = dir.file("noisy.sh");
    std::ofstream(noisy) << "#!/bin/sh\necho 'opener noise' ; echo 'browser crash' >&2\nexit 3\n";
    std::filesystem::permissions(noisy, std::filesystem::perms::owner_all);
    testing::internal::CaptureStdout();
    // True although the script exits with 3: the result only tells that the opener started.
    ASSERT_TRUE(openInBrowser(makerPages().help, noisy.c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, std::string("No web browser could open ") + makerPages().help +
                        " (the opener ended with code 3)\n");

    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv, which can invalidate the pointer from getenv.
    const std::string kept = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string keptWayland = wayland != nullptr ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(openInBrowser(makerPages().help));
    said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, std::string("No web browser can be started here (no desktop session): ") +
                        makerPages().help + "\n");
    if (!kept.empty())
        setenv("DISPLAY", kept.c_str(), 1);
    if (!keptWayland.empty())
        setenv("WAYLAND_DISPLAY", keptWayland.c_str(), 1);
}

} // namespace
