// The main multiband compressor as a settings file switches it on, heard
// through the processor itself (`lumivox --no-gui`) on a JACK server with its
// dummy driver: a loud 1 kHz tone comes out lower with the compressor on
// (its bands at 20:1) than with it off.

#include "support/PeerSkip.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#ifdef LUMIVOX_HAVE_JACK
#include "JackHarness.h"
#endif

using namespace std::chrono_literals;

namespace {

#ifdef LUMIVOX_HAVE_JACK

/// The 1 kHz amplitude of the normal output over its last two seconds, the
/// program started with `multiband` as its settings file's section of the
/// main multiband compressor.
double toneOut(const std::string& multiband, std::string& why, std::string& output) {
    JackServer server;
    if (!server.start(44100, 512, why))
        return -1.0;
    ProgramRun program;
    {
        std::ofstream settings(program.home() / ".lumivox.rc");
        settings << "[Multiband Compressor 3]\n" << multiband;
    }
    EXPECT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    EXPECT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    constexpr double kSeconds = 14.0;
    JackPeer peer;
    EXPECT_TRUE(peer.open(server.name, kSeconds));
    peer.source = [&peer](int, long t) {
        return 0.7f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t / peer.rate));
    };
    EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    // A freshly opened output fades in over 10 s.
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds + 1.0));
    peer.close();
    double seconds = 0;
    EXPECT_EQ(program.stop(15s, seconds), 0) << program.output();
    output = program.output();
    const auto& c = peer.capture[0];
    const long n = 2 * peer.rate;
    const long from = static_cast<long>(c.size()) - n;
    if (from < 0)
        return 0.0;
    return testsupport::toneAmplitude(c.data() + from, static_cast<int>(n), 1000.0, peer.rate);
}

#endif

} // namespace

TEST(Multiband3ProgramPeer, ASettingsFileSwitchingTheMultibandOnLowersALoudTone) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why, outputOff, outputOn;
    std::string bands;
    for (int b = 0; b < 5; ++b)
        bands += "Ratio band " + std::to_string(b) + "=20\n";
    const double off = toneOut("Enabled=0\n" + bands, why, outputOff);
    if (off < 0.0)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const double on = toneOut("Enabled=1\n" + bands, why, outputOn);
    ASSERT_GT(off, 0.0) << outputOff;
    ASSERT_GT(on, 0.0) << outputOn;
    const double db = 20.0 * std::log10(on / off);
    std::printf("1 kHz out: %.4f with the multiband off, %.4f on: %+.2f dB\n", off, on, db);
    EXPECT_LT(db, -1.0) << outputOn;
#endif
}
