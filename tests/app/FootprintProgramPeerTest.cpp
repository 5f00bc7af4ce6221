// The memory the processor itself (`lumivox --no-gui`) holds on a JACK
// server with its dummy driver and the default settings: its private memory
// (the pages only it holds, written or read in) a few seconds after its ports
// are up stays within the bound the README gives.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"
#include "audio_io/ProgramRun.h"
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

#ifdef LUMIVOX_HAVE_JACK

using namespace std::chrono_literals;

/// Private_Clean + Private_Dirty of process `pid` in KiB (-1 when unreadable).
long privateKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!in)
        return -1;
    long total = 0;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            long kib = 0;
            fields >> kib;
            total += kib;
            found = true;
        }
    }
    return found ? total : -1;
}

#endif

} // namespace

TEST(FootprintProgramPeer, ThePrivateMemoryAfterThePortsAreUpStaysWithinItsBound) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the program's";
#endif
    // The bound of the README's "Memory" paragraph (MiB).
    constexpr long kBoundMib = 150;
    JackServer server;
    std::string why;
    if (!server.start(44100, 512, why)) {
        PEER_UNAVAILABLE(why);
    }
    ProgramRun program;
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    ASSERT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    // The blocks have run their first seconds and the display histories
    // their first slots.
    std::this_thread::sleep_for(6s);
    const long kib = privateKib(program.pid());
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
    ASSERT_GT(kib, 0) << "no memory figures for the program";
    std::printf("private memory 6 s after the ports: %.1f MiB\n", kib / 1024.0);
    EXPECT_LE(kib, kBoundMib * 1024) << "private memory of the running program (KiB)";
#endif
}
