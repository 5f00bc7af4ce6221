// The composite codec as a settings file sets it up, through the processor
// itself (`lumivox --no-gui --hvd`) on a JACK server at 192 kHz with its
// dummy driver: the FM transmitter with its stereo encoder on, the encoder
// on with one destination on 127.0.0.1, a left-only tone played in. The
// test's socket receives the stream, and a receiver of the packet layout
// decodes it with the decoder of the stream format each packet names: every
// packet decodes, positions 2,040 samples apart, the pilot's phase in every
// packet. The multiplex rebuilt from the decoded left and right, the pilot
// phases and the pilot level carries the pilot at the file's level and the
// tone at the level the program's own multiplex on its output gives it. The
// version choice stores the version number, one more than the stream format
// ("4" is format 3, "3" format 2). The codec page's average bit rate, read
// over the web interface, is the rate the stream arrives at; with the encoder
// off in the file no packet comes.

#include "codec/ReferenceStreamReceiver.h"
#include "StreamKeys.h"
#include "support/PeerSkip.h"
#include "support/ToneMeasure.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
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

std::string settingsWith(bool encoderOn, const std::string& versionKey, const std::string& destinationPort,
                         std::uint16_t webPort) {
    return "[Lumivox Configuration]\nEnable web interface=1\nPort=" + std::to_string(webPort) +
           "\n[Soundcard - Input]\nSample rate=192000\n"
           "[FM Transmitter]\nEnabled=1\nPilot signal volume=9\nStereo encoder enabled=1\n"
           "[Korvan Quadrel]\nKorvan Quadrel Enabled=" +
           (encoderOn ? "1" : "0") +
           "\nKorvan Quadrel  version=" + versionKey +
           "\nKorvan Quadrel Enabled 0=1\n"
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
/// datagrams the destination received, the program's output channel 0 (its
/// multiplex), and (encoder on) the average bit rate the codec page shows
/// late in the run. False when JACK is missing.
struct ProgramStream {
    std::vector<Bytes> datagrams;
    std::vector<float> output;
    std::string pageRate;
};

bool runProgram(bool encoderOn, const std::string& versionKey, double seconds, ProgramStream& run,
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
        // Read while the stream runs, a second before the recording's end.
        peer.waitRecorded(static_cast<long>((seconds - 1.0) * peer.rate));
        run.pageRate = viewText(webPort, kAverageBitrate);
    };
    if (!recordWithSettings(settingsWith(encoderOn, versionKey, collector.port(), webPort), leftOnly,
                            seconds, peer, why, options))
        return false;
    collector.waitQuiet();
    collector.stop();
    run.datagrams = collector.packets();
    run.output = std::move(peer.capture[0]);
    return true;
}

/// What the receiver made of the stream: left and right at 38,400 Hz as
/// heard (the pre-filter undone), and per packet its pilot phase code and
/// the pilot level byte of the latest reset section.
struct DecodedProgramme {
    std::size_t decoded = 0, apart = 0, withPilot = 0, resets = 0, otherVersion = 0;
    std::vector<float> left, right;
    std::vector<std::uint32_t> pilotCodes;
    std::vector<int> pilotLevels;
};

template <class Decoder>
void decodeStream(Decoder& receiver, const std::vector<Bytes>& packets, int format, DecodedProgramme& out) {
    std::vector<float> heard(3 * 4096);
    std::uint32_t previous = 0;
    int level = -1;
    for (const Bytes& p : packets) {
        const std::optional<testsupport::DecodedBlock> d = receiver.decode(p);
        if (!d) {
            if (out.decoded > 0)
                return; // a packet the receiver cannot read: the rest does not count
            continue; // before the first reset section
        }
        if (out.decoded > 0 && d->header.position - previous == 2040u)
            ++out.apart;
        previous = d->header.position;
        ++out.decoded;
        out.withPilot += d->header.pilot ? 1 : 0;
        out.otherVersion += d->header.version == format ? 0 : 1;
        if (d->header.reset) {
            ++out.resets;
            level = d->resetRecord[0];
        }
        std::copy(d->recon.begin(), d->recon.end(), heard.begin());
        receiver.invertPreFilter(heard.data(), d->n);
        out.left.insert(out.left.end(), heard.begin(), heard.begin() + static_cast<long>(d->n));
        out.right.insert(out.right.end(), heard.begin() + 4096, heard.begin() + 4096 + static_cast<long>(d->n));
        out.pilotCodes.push_back(d->pilotCode);
        out.pilotLevels.push_back(level);
    }
}

/// The multiplex a receiver rebuilds from the decoded stream, at 192 kHz, as
/// a fraction of full deviation: (L + R) / 2 + (L - R) / 2 x sin(2 theta) +
/// p sin(theta), theta the pilot phase (each packet names it at its last
/// sample) and p the pilot level (its byte is 255 at 18 %). Left and right
/// come up from 38,400 Hz through a windowed-sinc interpolator. Packets
/// `first` to the end.
std::vector<float> rebuiltMultiplex(const DecodedProgramme& d, std::size_t first) {
    constexpr int kUp = 5, kTaps = 32; // input samples either side
    constexpr double kCutoff = 16000.0 / 19200.0;
    const long n = static_cast<long>(d.left.size());
    std::vector<double> taps(static_cast<std::size_t>(kUp * 2 * kTaps)); // per phase, input k = centre - kTaps + 1 ...
    for (int phase = 0; phase < kUp; ++phase)
        for (int i = 0; i < 2 * kTaps; ++i) {
            const double t = static_cast<double>(kTaps - 1 - i) + static_cast<double>(phase) / kUp;
            const double a = M_PI * kCutoff * t;
            taps[static_cast<std::size_t>(phase * 2 * kTaps + i)] =
                (t == 0.0 ? kCutoff : kCutoff * std::sin(a) / a) * (0.5 + 0.5 * std::cos(M_PI * t / kTaps));
        }
    auto interpolate = [&](const std::vector<float>& x, long m) {
        const long from = m / kUp - kTaps + 1;
        const double* h = taps.data() + (m % kUp) * 2 * kTaps;
        double y = 0.0;
        for (int i = 0; i < 2 * kTaps; ++i)
            if (from + i >= 0 && from + i < n)
                y += x[static_cast<std::size_t>(from + i)] * h[i];
        return y;
    };
    std::vector<float> mpx;
    for (std::size_t k = first; k < d.pilotCodes.size(); ++k)
        for (int j = 0; j < 2040; ++j) {
            const long m = static_cast<long>(k) * 2040 + j;
            const double l = interpolate(d.left, m), r = interpolate(d.right, m);
            const double theta = 2.0 * M_PI * (d.pilotCodes[k] / 65536.0 - 19000.0 * (2039 - j) / 192000.0);
            const double p = d.pilotLevels[k] / 255.0 * 0.18;
            mpx.push_back(static_cast<float>(0.5 * (l + r) + 0.5 * (l - r) * std::sin(2.0 * theta) +
                                             p * std::sin(theta)));
        }
    return mpx;
}

struct VersionCase {
    const char* key; ///< the version as the settings file stores it
    int format;      ///< the stream format it chooses
};

class CodecProgramPeer : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CodecProgramPeer, TheEncoderInTheSettingsFileStreamsTheProgramsMultiplex) {
    if (kSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under a sanitizer";
    const VersionCase c = GetParam();
    ProgramStream run;
    std::string why;
    if (!runProgram(true, c.key, 14.0, run, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_GT(run.datagrams.size(), 200u) << "the destination received no stream";

    std::size_t rebuilt = 0;
    const std::vector<Bytes> packets = testsupport::streamDataPackets(run.datagrams, {}, "", rebuilt);
    DecodedProgramme d;
    if (c.format >= 3) {
        testsupport::ReferenceStreamDecoder<float, 4> receiver;
        decodeStream(receiver, packets, c.format, d);
    } else {
        testsupport::ReferenceStreamDecoder<double, 0> receiver;
        decodeStream(receiver, packets, c.format, d);
    }
    ASSERT_GT(d.decoded, 200u) << "no packet decoded";
    EXPECT_EQ(d.otherVersion, 0u) << "every packet names stream format " << c.format;
    EXPECT_GE(d.decoded + 100, packets.size()) << "every packet after the first reset section decodes";
    EXPECT_EQ(d.apart, d.decoded - 1) << "positions 2,040 samples apart";
    EXPECT_GE(d.resets, 10u) << "a reset section every second";
    EXPECT_EQ(d.withPilot, d.decoded) << "the pilot's phase in every packet";
    EXPECT_NEAR(d.pilotLevels.back(), 127.5, 1.0) << "the pilot level byte of 9 % (255 at 18 %)";

    // The whole decoded multiplex, and the program's own on its output over
    // the recording's last second: the ratio of tone to pilot in 0.2 s
    // windows. The stream runs on after the recording, so the output's
    // windows are matched against the decoded ones at the offset where the
    // two agree best. On a loaded machine the program runs behind the clock
    // and its output's multiplex may still be settling when the recording
    // ends (the tone still rising against the pilot after the codec's feed):
    // then there is no settled level to compare with.
    const std::vector<float> mpx = rebuiltMultiplex(d, 0);
    constexpr int kWindow = 38400, kFine = kWindow / 4;
    auto ratio = [](const float* x) {
        return testsupport::toneAmplitude(x, kWindow, kTone, 192000.0) /
               testsupport::toneAmplitude(x, kWindow, 19000.0, 192000.0);
    };
    std::vector<double> own, decoded;
    for (std::size_t at = run.output.size() - 5 * kWindow; at + kWindow <= run.output.size(); at += kWindow)
        own.push_back(ratio(run.output.data() + at));
    for (std::size_t at = 0; at + kWindow <= mpx.size(); at += kFine)
        decoded.push_back(ratio(mpx.data() + at));
    double best = 1e9;
    std::size_t bestOffset = 0;
    for (std::size_t offset = 0; offset + 4 * (own.size() - 1) < decoded.size(); ++offset) {
        double worst = 0.0;
        for (std::size_t i = 0; i < own.size(); ++i)
            worst = std::max(worst, std::fabs(decoded[offset + 4 * i] / own[i] - 1.0));
        if (worst < best) {
            best = worst;
            bestOffset = offset;
        }
    }
    const float* last = mpx.data() + mpx.size() - 192000;
    const double pilot = testsupport::toneAmplitude(last, 192000, 19000.0, 192000.0);
    const double tone = testsupport::toneAmplitude(last, 192000, kTone, 192000.0);
    const double rightTone = testsupport::toneAmplitude(d.right.data() + d.right.size() - 38400, 38400, kTone, 38400.0);
    const double leftTone = testsupport::toneAmplitude(d.left.data() + d.left.size() - 38400, 38400, kTone, 38400.0);
    std::printf("decoded multiplex, last second: pilot %.4f, tone %.4f (left %.4f, right %.5f); tone to "
                "pilot on the output's last second %.3f to %.3f, decoded at the best offset (%.2f s before "
                "the stream's end) within %.1f %%\n",
                pilot, tone, leftTone, rightTone, own.front(), own.back(),
                static_cast<double>(mpx.size() - bestOffset * kFine) / 192000.0, best * 100.0);
    EXPECT_NEAR(pilot, 0.09, 0.003) << "a pilot at 19 kHz whose phase runs on unbroken";
    EXPECT_GT(tone, 0.02) << "the tone played in";
    const auto [low, high] = std::minmax_element(own.begin(), own.end());
    if (*high <= 1.02 * *low)
        EXPECT_LT(best, 0.05) << "the tone at the level the program's multiplex gives it";
    else
        std::printf("the output's multiplex was still settling: its level not compared\n");
    EXPECT_LT(rightTone, 0.01 * leftTone) << "a left-only tone stays on the left";

    // The stream's own rate: every data packet carries 2,040 samples at 192 kHz.
    double bytes = 0.0;
    for (const Bytes& p : packets)
        bytes += static_cast<double>(p.size());
    const double kbps = bytes * 8.0 / (static_cast<double>(packets.size()) * kPacketSeconds) / 1000.0;
    int shown = -1;
    const std::size_t at = run.pageRate.find("kbit/s");
    if (at != std::string::npos) {
        std::size_t begin = run.pageRate.rfind('"', at);
        shown = std::atoi(run.pageRate.c_str() + (begin == std::string::npos ? 0 : begin + 1));
    }
    std::printf("%zu packets, %zu decoded (%zu reset sections); stream %.1f kbit/s, page %d kbit/s\n",
                run.datagrams.size(), d.decoded, d.resets, kbps, shown);
    ASSERT_GT(shown, 0) << run.pageRate;
    EXPECT_NEAR(shown, kbps, 0.15 * kbps) << "the page reads the stream's rate";
}

INSTANTIATE_TEST_SUITE_P(Versions, CodecProgramPeer,
                         ::testing::Values(VersionCase{"4", 3}, VersionCase{"3", 2}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return "format" + std::to_string(info.param.format);
                         });

TEST(CodecProgramPeerOff, TheEncoderOffInTheSettingsFileSendsNothing) {
    if (kSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under a sanitizer";
    ProgramStream run;
    std::string why;
    if (!runProgram(false, "4", 6.0, run, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    EXPECT_EQ(run.datagrams.size(), 0u);
}

constexpr int kPasswordEntry = 11284; // NOSAVEPARAM_QDRL_Password
constexpr int kPasswordToHash = 11285; // NOSAVEPARAM_QDRL_Password_Apply
constexpr int kKeyEntry = 11286;       // NOSAVEPARAM_QDRL_Hash
constexpr int kActivateKey = 11287;    // NOSAVEPARAM_QDRL_Hash_Apply

/// Sets parameter `id` to `value` over web view 1 (presses a button); the reply.
std::string setOverWeb(std::uint16_t port, int id, const std::string& value) {
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, "GET /json-1/%7B%22" + std::to_string(id) + "%22:%7B%22new_value%22:%22" +
                             value + "%22%7D%7D HTTP/1.0\r\n\r\n");
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    return reply;
}

/// The packets of `received` from `from` to `to` that a receiver holding
/// `key` (none: empty) decodes.
std::size_t decodedWith(const std::vector<Bytes>& received, std::size_t from, std::size_t to,
                        const std::string& key) {
    const std::vector<Bytes> part(received.begin() + static_cast<long>(from),
                                  received.begin() + static_cast<long>(to));
    // A receiver with the wrong key reads the packets as noise, whose
    // lengths and counts may be anything: what it cannot read it drops.
    std::size_t decoded = 0;
    try {
        std::size_t rebuilt = 0;
        const std::vector<Bytes> packets = testsupport::streamDataPackets(part, {}, key, rebuilt);
        testsupport::ReferenceStreamDecoder<float, 4> receiver;
        for (const Bytes& p : packets) {
            try {
                decoded += receiver.decode(p) ? 1 : 0;
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return decoded;
}

// The codec page's key actions on the running program, through the web
// value protocol, with "Password protect stream" on in the file: the stream
// goes out open while no key is set; a malformed key is refused with a
// message; "Password to hash" protects it with the key the password gives;
// "Activate hash" then puts a key of the operator's in force. In each
// stretch a receiver without the key in force decodes nothing, one with it
// decodes the stream.
TEST(CodecProgramPeerKey, ThePagesKeyActionsProtectTheStream) {
    if (kSanitizer)
        GTEST_SKIP() << "timed end-to-end run at 192 kHz, not under a sanitizer";
    const std::string password = "horsebattery", chosen = "00112233445566778899aabbccddeeff";
    const std::string derived = streamKeyFromPassword(password);
    ASSERT_EQ(derived.size(), 32u);
    testsupport::PacketCollector collector;
    const std::uint16_t webPort = webtest::freePort();
    JackPeer peer;
    const auto tone = [&peer](int, long t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * kTone * t / peer.rate));
    };
    std::size_t atDerived = 0, atChosen = 0;
    bool refused = false;
    SettingsFileRunOptions options;
    options.rate = 192000;
    options.period = 1024;
    options.arguments = {"--hvd"};
    options.opened = {"Web interface listening on port " + std::to_string(webPort)};
    options.whileRecording = [&](ProgramRun& program) {
        const auto at = [&](double s) { peer.waitRecorded(static_cast<long>(s * peer.rate)); };
        at(4.0);
        // Each press's reply says why its action refused, or that it did not.
        const std::string reason = "Stream key not activated: a key is 32 hexadecimal digits";
        setOverWeb(webPort, kKeyEntry, "0011223344556677");
        const std::string refusal = setOverWeb(webPort, kActivateKey, "1");
        EXPECT_NE(refusal.find("\"refusal\": \"" + reason + "\""), std::string::npos) << refusal;
        refused = program.waitFor(reason, 10s);
        at(6.0);
        setOverWeb(webPort, kPasswordEntry, password);
        const std::string derivedReply = setOverWeb(webPort, kPasswordToHash, "1");
        EXPECT_NE(derivedReply.find("\"refusal\": \"\""), std::string::npos) << derivedReply;
        atDerived = collector.count();
        at(11.0);
        setOverWeb(webPort, kKeyEntry, chosen);
        const std::string taken = setOverWeb(webPort, kActivateKey, "1");
        EXPECT_NE(taken.find("\"refusal\": \"\""), std::string::npos) << taken;
        atChosen = collector.count();
    };
    std::string why;
    if (!recordWithSettings(settingsWith(true, "4", collector.port(), webPort) +
                                "Password protect stream=1\n",
                            tone, 16.0, peer, why, options))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    collector.waitQuiet();
    collector.stop();
    const std::vector<Bytes> received = collector.packets();
    EXPECT_TRUE(refused) << "a malformed key is refused with a message";
    // A second of margin after each press (about 94 data packets and their
    // redundancy a second).
    constexpr std::size_t kMargin = 150;
    ASSERT_GT(atDerived, 300u);
    ASSERT_GT(atChosen, atDerived + 2 * kMargin);
    ASSERT_GT(received.size(), atChosen + 2 * kMargin);
    const std::size_t open = decodedWith(received, 0, atDerived, "");
    const std::size_t openWithKey = decodedWith(received, 0, atDerived, chosen);
    const std::size_t middle[3] = {decodedWith(received, atDerived + kMargin, atChosen, ""),
                                   decodedWith(received, atDerived + kMargin, atChosen, derived),
                                   decodedWith(received, atDerived + kMargin, atChosen, chosen)};
    const std::size_t last[3] = {decodedWith(received, atChosen + kMargin, received.size(), ""),
                                 decodedWith(received, atChosen + kMargin, received.size(), derived),
                                 decodedWith(received, atChosen + kMargin, received.size(), chosen)};
    std::printf("packets decoded (without key, the password's key, the chosen key): before any key "
                "%zu (%zu with the chosen key); after \"Password to hash\" %zu, %zu, %zu; after "
                "\"Activate hash\" %zu, %zu, %zu\n",
                open, openWithKey, middle[0], middle[1], middle[2], last[0], last[1], last[2]);
    // Without the key in force a receiver reads noise: now and then a packet
    // of noise passes its checks, never the stream. Read with no key at all,
    // about 1 in 300 passes (0 to 3 of about 300 seen a run: a count of
    // chance, so the bound is 1 in 40, which chance passes with a
    // probability of about 1e-5); with another key fewer do, but not none
    // (1 of 489 in one run), so that count has the same kind of bound.
    EXPECT_GT(open, 200u) << "no key yet: the stream goes out open";
    EXPECT_LT(40 * openWithKey, open);
    EXPECT_GT(middle[1], 200u) << "the key the password gives protects the stream";
    EXPECT_LT(40 * middle[0], middle[1]);
    EXPECT_LT(100 * middle[2], middle[1]);
    EXPECT_GT(last[2], 200u) << "the activated key protects the stream";
    EXPECT_LT(40 * last[0], last[2]);
    EXPECT_LT(100 * last[1], last[2]);
}

} // namespace

#endif
