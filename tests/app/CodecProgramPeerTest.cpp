// The composite codec as a settings file sets it up, through the processor
// itself (`lumivox --no-gui --hvd`) on a JACK server at 192 kHz with its
// dummy driver: the FM transmitter with its stereo encoder on, the encoder
// on with one destination on 127.0.0.1, a left-only tone played in. The
// test's socket receives the stream, and the reference receiver of the packet
// layout reads it: positions 2,040 samples apart, reset sections, the pilot's
// phase in every packet, finite audio between the reset sections. The codec
// page's average bit rate, read over the web interface, is the rate the
// stream arrives at; with the encoder off in the file no packet comes.

#include "codec/ReferenceStreamReceiver.h"
#include "support/PeerSkip.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/SettingsFileRun.h"

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

using testsupport::Bytes;
using namespace std::chrono_literals;

constexpr double kTone = 1000.0;
constexpr int kAverageBitrate = 13257; // NOSAVEPARAM_QDRL_STATS_AVG_BITRATE
constexpr double kPacketSeconds = 2040.0 / 192000.0;

std::string settingsWith(bool encoderOn, const std::string& destinationPort, std::uint16_t webPort) {
    return "[Lumivox Configuration]\nEnable web interface=1\nPort=" + std::to_string(webPort) +
           "\n[Soundcard - Input]\nSample rate=192000\n"
           "[FM Transmitter]\nEnabled=1\nPilot signal volume=9\nStereo encoder enabled=1\n"
           "[Korvan Quadrel]\nKorvan Quadrel Enabled=" +
           (encoderOn ? "1" : "0") +
           "\nKorvan Quadrel  version=3\nKorvan Quadrel Enabled 0=1\n"
           "Korvan Quadrel IP 0=127.0.0.1\nKorvan Quadrel Port 0=" +
           destinationPort + "\n";
}

/// The text web view 1 shows for parameter `id`.
std::string viewText(std::uint16_t port, int id) {
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:%7B%7D%7D HTTP/1.0\r\n\r\n");
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    return reply;
}

/// One run of the program with the encoder on or off in its file: the
/// datagrams the destination received, and (encoder on) the average bit rate
/// the codec page shows late in the run. False when JACK is missing.
bool runProgram(bool encoderOn, double seconds, std::vector<Bytes>& packets, std::string& pageRate,
                std::string& why) {
    testsupport::PacketCollector collector;
    const std::uint16_t webPort = webtest::freePort();
    JackPeer peer;
    const auto leftOnly = [&peer](int ch, long t) {
        return ch == 0 ? 0.25f * static_cast<float>(std::sin(2.0 * M_PI * kTone * t / peer.rate))
                       : 0.0f;
    };
    SettingsFileRunOptions options;
    options.rate = 192000;
    options.period = 1024;
    options.arguments = {"--hvd"};
    options.opened = {"Web interface listening on port " + std::to_string(webPort)};
    options.whileRecording = [&](ProgramRun&) {
        if (!encoderOn)
            return;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds - 1.0));
        pageRate = viewText(webPort, kAverageBitrate);
    };
    if (!recordWithSettings(settingsWith(encoderOn, collector.port(), webPort), leftOnly, seconds,
                            peer, why, options))
        return false;
    collector.waitQuiet();
    collector.stop();
    packets = collector.packets();
    return true;
}

} // namespace

TEST(CodecProgramPeer, TheEncoderInTheSettingsFileStreamsToItsDestination) {
    if (kSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under a sanitizer";
    std::vector<Bytes> received;
    std::string pageRate, why;
    if (!runProgram(true, 14.0, received, pageRate, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_GT(received.size(), 200u) << "the destination received no stream";

    std::size_t rebuilt = 0;
    const std::vector<Bytes> packets = testsupport::streamDataPackets(received, {}, "", rebuilt);
    testsupport::ReferenceStreamDecoder<float, 4> receiver;
    std::vector<float> recon(3 * 4096);
    std::size_t decoded = 0, withPilot = 0, resets = 0, apart = 0;
    std::size_t nonFiniteAtResets = 0, nonFiniteElsewhere = 0;
    std::uint32_t previous = 0;
    double bytes = 0.0;
    for (const Bytes& p : packets) {
        bytes += static_cast<double>(p.size());
        const std::optional<testsupport::DecodedBlock> d = receiver.decode(p);
        if (!d)
            continue;
        if (decoded > 0 && d->header.position - previous == 2040u)
            ++apart;
        previous = d->header.position;
        ++decoded;
        withPilot += d->header.pilot ? 1 : 0;
        resets += d->header.reset ? 1 : 0;
        std::copy(d->recon.begin(), d->recon.end(), recon.begin());
        // Non-finite samples, apart in the blocks that carry a reset section.
        std::size_t bad = 0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < d->n; ++i)
                bad += std::isfinite(recon[c * 4096 + i]) ? 0 : 1;
        (d->header.reset ? nonFiniteAtResets : nonFiniteElsewhere) += bad;
    }
    ASSERT_GT(decoded, 200u) << "no packet decoded";
    EXPECT_EQ(apart, decoded - 1) << "positions 2,040 samples apart";
    EXPECT_GE(resets, 1u);
    EXPECT_EQ(withPilot, decoded) << "the pilot's phase in every packet";

    EXPECT_EQ(nonFiniteElsewhere, 0u) << "the blocks between reset sections decode to finite audio";

    // The stream's own rate: every data packet carries 2,040 samples at 192 kHz.
    const double kbps = bytes * 8.0 / (static_cast<double>(packets.size()) * kPacketSeconds) / 1000.0;
    int shown = -1;
    const std::size_t at = pageRate.find("kbit/s");
    if (at != std::string::npos) {
        std::size_t begin = pageRate.rfind('"', at);
        shown = std::atoi(pageRate.c_str() + (begin == std::string::npos ? 0 : begin + 1));
    }
    std::printf("%zu packets, %zu decoded (%zu reset sections, %zu samples not finite in them); "
                "stream %.1f kbit/s, page %d kbit/s\n",
                received.size(), decoded, resets, nonFiniteAtResets, kbps, shown);
    ASSERT_GT(shown, 0) << pageRate;
    EXPECT_NEAR(shown, kbps, 0.15 * kbps) << "the page reads the stream's rate";
}

TEST(CodecProgramPeer, TheEncoderOffInTheSettingsFileSendsNothing) {
    if (kSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under a sanitizer";
    std::vector<Bytes> received;
    std::string pageRate, why;
    if (!runProgram(false, 6.0, received, pageRate, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    EXPECT_EQ(received.size(), 0u);
}

#endif
