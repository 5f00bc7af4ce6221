// The band graphs of the two main multibands and what their pages set, seen
// on the processor itself (`lumivox --no-gui` on a JACK server with the dummy
// driver, its web interface on) as a browser sees them: with both multibands
// on and music played in, each graph's update record over the web ends with
// two sets of 33 band bars (the spectra into and out of the block), and the
// side-chain curve's record carries its set (no source: one word 0); the first multiband's speech
// link, pull-down and band-distance switches and the Natural Dynamics speech reduction read their
// defaults and take a value over the value protocol.
#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "ProgramPeerRun.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMultiband1On = 828;       // PARAM_multiband3_on
constexpr int kMultiband2On = 3182;      // PARAM_multiband5_on
constexpr int kMultiband1Graph = 10477;  // ID_MULTIBAND3_GRAPH
constexpr int kMultiband2Graph = 10800;  // ID_MULTIBAND5_GRAPH
constexpr int kSideChainCurve = 1548;    // PARAM_Dualband_peq
constexpr int kSideChainOn = 1547;       // PARAM_Dualband_peq_on
constexpr int kAgcOn = 25;               // PARAM_DualbandEnabled
constexpr int kSpeechLink = 8407;        // PARAM_Multiband3_voice_link_1_0
constexpr int kPullDown = 3015;          // PARAM_Multiband3_band_coupling_only_pull_down
constexpr int kBandDistance = 4555;      // PARAM_MULTIBAND3_compensate_for_band_distance
constexpr int kNdSpeechReduction = 8087; // PARAM_NATURALDYNAMICS_voice_effect_allbands
constexpr std::uint16_t kRecordEnd = 9999;
constexpr int kBars = 33;

/// One forced update record of `id` for web view 1 (its display size
/// `width` x `height`), as the page's script asks for it: the reply's words.
std::vector<std::uint16_t> updateRecord(std::uint16_t port, int id, int width, int height) {
    char message[96];
    std::snprintf(message, sizeof message, "GET /update-1/%X,%d,%d/ HTTP/1.0\r\n\r\n", id | 0x10000,
                  width, height);
    const int fd = webtest::connectTo(port);
    webtest::sendAll(fd, message);
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    std::vector<std::uint16_t> words;
    const std::size_t body = reply.find("\r\n\r\n");
    if (body == std::string::npos)
        return words;
    words.resize((reply.size() - body - 4) / 2);
    std::memcpy(words.data(), reply.data() + body + 4, words.size() * 2);
    return words;
}

/// The band bar sets of a display record of width x height: those at its
/// end (`sets` of them, each the word 33 and its bars, a band graph's) or,
/// with `leading`, the one after the curve's two first words (the side-chain
/// curve's); empty when the record has none.
std::vector<std::vector<std::uint16_t>> barSets(const std::vector<std::uint16_t>& words, int width,
                                                int height, int sets, bool leading) {
    std::vector<std::vector<std::uint16_t>> bars;
    if (words.empty() || words.back() != kRecordEnd)
        return bars;
    std::size_t at = 0;
    if (leading) {
        // The record's size words, then the curve's range and side flag.
        for (at = 6; at + 4 < words.size(); ++at)
            if (words[at] == width && words[at + 1] == height)
                break;
        at += 4;
    } else {
        const std::size_t tail = static_cast<std::size_t>(sets) * (kBars + 1) + 1;
        if (words.size() < tail)
            return bars;
        at = words.size() - tail;
    }
    for (int s = 0; s < sets; ++s, at += kBars + 1) {
        if (at + kBars >= words.size() || words[at] != kBars)
            return {};
        bars.emplace_back(words.begin() + static_cast<long>(at) + 1,
                          words.begin() + static_cast<long>(at) + 1 + kBars);
    }
    return bars;
}

} // namespace

TEST(BandGraphsProgramPeer, TheMultibandGraphsAndTheSideChainCurveDrawBandBars) {
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    ASSERT_TRUE(platform::initFftSpecs());
    const std::vector<float> music = peerrun::music(4);
    if (music.empty())
        PEER_UNAVAILABLE("sox missing");
    constexpr double kSeconds = 14.0;
    const auto source = [&](int channel, long t) {
        const std::size_t frames = music.size() / 2;
        return music[2 * (static_cast<std::size_t>(t) % frames) + channel];
    };
    peerrun::WebProgramRun run;
    std::string why;
    if (!run.start("", source, kSeconds, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_FALSE(HasFailure()) << run.output();
    using Run = peerrun::WebProgramRun;

    // The page values: their defaults, then one set and read back.
    EXPECT_EQ(Run::field(run.ask(kSpeechLink), "value"), 0.0);
    EXPECT_EQ(Run::field(run.ask(kPullDown), "value"), 0.0);
    EXPECT_EQ(Run::field(run.ask(kBandDistance), "value"), 0.0);
    EXPECT_EQ(Run::field(run.ask(kNdSpeechReduction), "value"), 1.0);
    run.ask(kSpeechLink, "0.5");
    EXPECT_EQ(Run::field(run.ask(kSpeechLink), "value"), 0.5);

    run.ask(kMultiband1On, "1");
    run.ask(kMultiband2On, "1");
    run.ask(kAgcOn, "1");
    run.ask(kSideChainOn, "1");
    run.at(8.0);
    const struct {
        const char* name;
        int id;
        int sets;
        bool leading;
    } displays[] = {
        {"first multiband", kMultiband1Graph, 2, false},
        {"second multiband", kMultiband2Graph, 2, false},
        {"side-chain curve", kSideChainCurve, 1, true},
    };
    for (const auto& d : displays) {
        SCOPED_TRACE(d.name);
        std::vector<std::vector<std::uint16_t>> bars;
        // The first record sets the view's size; a later one has the bars
        // once the rings moved on.
        for (int attempt = 0; attempt < 20 && bars.empty(); ++attempt) {
            bars = barSets(updateRecord(run.port(), d.id, 200, 100), 200, 100, d.sets, d.leading);
            if (bars.empty())
                std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(bars.size(), static_cast<std::size_t>(d.sets));
        for (const auto& set : bars) {
            const auto loudest = *std::max_element(set.begin(), set.end());
            const auto lit =
                std::count_if(set.begin(), set.end(), [](std::uint16_t w) { return w > 0; });
            std::printf("%s: %ld of 33 bars lit, the highest %u:", d.name, static_cast<long>(lit),
                        static_cast<unsigned>(loudest));
            for (std::uint16_t w : set)
                std::printf(" %u", static_cast<unsigned>(w));
            std::printf("\n");
            // The curve's bars sit 108 - 4 x its range (0) below the band
            // graphs' 84: at this level they read 0, but they are there.
            if (d.leading)
                continue;
            EXPECT_GT(lit, 5);
            EXPECT_GT(loudest, 100);
        }
    }
    run.at(kSeconds - 0.5);
    run.finish();
}

#endif
