// The stereo pages as a settings file sets them, heard at the processor's
// output on a JACK server: the stereo image's width amplifier and the
// stereo delay widen a panned tone (its side grows against its mid), and
// the input phase inversion fix turns an input whose right channel is
// inverted back into phase.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#ifdef LUMIVOX_HAVE_JACK
#include "SettingsFileRun.h"

using testsupport::kThreadSanitizer;

namespace {

// A 440 Hz tone panned to the left: the image's width amplifier works on
// the channels' level difference.
constexpr float kLeft = 0.1f;
constexpr float kRight = 0.05f;
constexpr int kRate = 44100;

float panned(int channel, long t) {
    const float x = static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / kRate));
    return (channel == 0 ? kLeft : kRight) * x;
}

/// Over the recording's last two seconds: the RMS of L - R over that of
/// L + R, and the correlation of the two channels.
struct Image {
    double sideOverMid = 0.0;
    double correlation = 0.0;
};

Image imageAtEnd(const JackPeer& peer) {
    const std::vector<float>& l = peer.capture[0];
    const std::vector<float>& r = peer.capture[1];
    const long n = 2L * peer.rate;
    const long from = static_cast<long>(l.size()) - n;
    if (from < 0)
        return {};
    double side = 0.0, mid = 0.0, lr = 0.0, ll = 0.0, rr = 0.0;
    for (long i = from; i < from + n; ++i) {
        const double a = l[static_cast<std::size_t>(i)], b = r[static_cast<std::size_t>(i)];
        side += (a - b) * (a - b);
        mid += (a + b) * (a + b);
        lr += a * b;
        ll += a * a;
        rr += b * b;
    }
    Image image;
    image.sideOverMid = mid > 0.0 ? std::sqrt(side / mid) : 0.0;
    image.correlation = ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 0.0;
    return image;
}

/// One 14 s run with `settings` and `source` played in; recorded is false
/// when JACK is missing.
Image run(const std::string& settings, std::function<float(int, long)> source, bool& recorded,
          std::string& why) {
    JackPeer peer;
    recorded = recordWithSettings(settings, std::move(source), 14.0, peer, why);
    return recorded ? imageAtEnd(peer) : Image{};
}

} // namespace

TEST(StereoPagesProgramPeer, TheImageWidthAndTheInversionFixFromTheSettingsFile) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    bool recorded = false;
    const Image plain = run("[Stereo]\nStereo Image Enabled=0\n", panned, recorded, why);
    if (!recorded)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const Image wide =
        run("[Stereo]\nStereo Image Enabled=1\nImage width amplifier=3\n", panned, recorded, why);
    std::printf("side over mid: %.3f with the stereo image off, %.3f with width 300%%\n",
                plain.sideOverMid, wide.sideOverMid);
    ASSERT_GT(plain.sideOverMid, 0.1) << "no stereo signal came back";
    EXPECT_GT(wide.sideOverMid, 1.5 * plain.sideOverMid) << "the image did not widen";

    // The right channel inverted: without the fix the channels stay in
    // anti-phase; with it the processor turns the input back after its
    // five seconds of detection.
    const auto inverted = [](int channel, long t) {
        const float x = kLeft * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t / kRate));
        return channel == 0 ? x : -x;
    };
    const Image fixed = run("[Stereo]\nAuto-detect and fix phase inversion=1\n", inverted,
                            recorded, why);
    std::printf("correlation with the inversion fix on: %.3f\n", fixed.correlation);
    EXPECT_GT(fixed.correlation, 0.9) << "the channels did not come back into phase";
}

// The stereo delay adds its delayed side to the left channel and takes it
// from the right: with its width limit and stop width raised above the
// tone's own width and a delay of four of the tone's periods (the delayed
// side in phase with the side, not flipped), a panned tone comes out wider
// than with the delay off.
TEST(StereoPagesProgramPeer, TheStereoDelayFromTheSettingsFileWidensAPannedTone) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "timed end-to-end run, not under ThreadSanitizer";
    std::string why;
    bool recorded = false;
    const Image plain = run("[Stereo Delay]\nEnabled=0\n", panned, recorded, why);
    if (!recorded)
        PEER_UNAVAILABLE("JACK not available here: " + why);
    const Image delayed = run("[Stereo Delay]\nEnabled=1\nBoost=3\nLimit below=1\n"
                              "Do nothing if wider than=2\nDelay=9.0909\nFlip phase=0\n",
                              panned, recorded, why);
    std::printf("side over mid: %.3f with the stereo delay off, %.3f with it on\n",
                plain.sideOverMid, delayed.sideOverMid);
    ASSERT_GT(plain.sideOverMid, 0.1) << "no stereo signal came back";
    EXPECT_GT(delayed.sideOverMid, 1.2 * plain.sideOverMid) << "the stereo delay did not widen";
}

#endif
