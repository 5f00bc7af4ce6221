// The stereo L-R reverb as a settings file sets it up, heard through the
// processor itself (`lumivox --no-gui`) on a JACK server with its dummy
// driver: clicks played into the left channel (so into the side signal the
// reverb works on) are followed by a decaying tail that a file with the
// reverb off does not give, and a larger room in the file gives a longer one.

#include "support/PeerSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/SettingsFileRun.h"
#endif

namespace {

#ifdef LUMIVOX_HAVE_JACK

constexpr double kSeconds = 20.0; ///< the output fades in over its first 10 s
constexpr double kClickEvery = 2.0;

/// The RMS of channel 0 from `from` to `to` seconds after each click's
/// arrival at the output, over the clicks played from 12 s on. A click
/// arrives where the output's largest magnitude within the two seconds
/// after it lies (the lag through the processor and the server).
double afterClicks(const JackPeer& peer, double from, double to) {
    const std::vector<float>& c = peer.capture[0];
    const long size = static_cast<long>(c.size());
    const long every = static_cast<long>(kClickEvery * peer.rate);
    double sum = 0.0;
    long count = 0;
    for (long click = 12 * peer.rate; click + every <= size; click += every) {
        long arrival = click;
        for (long i = click; i < click + every; ++i)
            if (std::fabs(c[i]) > std::fabs(c[arrival]))
                arrival = i;
        const long a = arrival + static_cast<long>(from * peer.rate);
        const long b = std::min(arrival + static_cast<long>(to * peer.rate), size);
        for (long i = a; i < b; ++i) {
            sum += double(c[i]) * c[i];
            ++count;
        }
    }
    return count > 0 ? std::sqrt(sum / double(count)) : 0.0;
}

struct Tail {
    double early; ///< 0.05 .. 0.3 s after the click's arrival
    double late;  ///< 0.3 .. 0.9 s after it
};

/// One run with `reverb` under the reverb's section; negative without JACK.
bool tailOf(const std::string& reverb, Tail& tail, std::string& why) {
    JackPeer peer;
    const auto clicks = [&peer](int channel, long frame) {
        const long every = static_cast<long>(kClickEvery * peer.rate);
        return channel == 0 && frame % every == 0 ? 0.5f : 0.0f;
    };
    if (!recordWithSettings("[Stereo L-R Reverb]\n" + reverb, clicks, kSeconds, peer, why))
        return false;
    tail = {afterClicks(peer, 0.05, 0.3), afterClicks(peer, 0.3, 0.9)};
    return true;
}

#endif

} // namespace

TEST(StereoReverbProgramPeer, ClicksGetATailThatALargerRoomMakesLonger) {
#ifndef LUMIVOX_HAVE_JACK
    PEER_UNAVAILABLE("built without JACK");
#else
    std::string why;
    Tail off{}, room{}, hall{};
    if (!tailOf("Stereo Reverb Enabled=0\n", off, why))
        PEER_UNAVAILABLE("JACK not available here: " + why);
    ASSERT_TRUE(tailOf("Stereo Reverb Enabled=1\n", room, why)) << why;
    ASSERT_TRUE(tailOf("Stereo Reverb Enabled=1\nRoom size X=50\nRoom size Y=40\nRoom size Z=12\n",
                       hall, why))
        << why;
    std::printf("tail rms 0.05-0.3 s / 0.3-0.9 s: off %.2e / %.2e, room %.2e / %.2e, "
                "hall %.2e / %.2e\n",
                off.early, off.late, room.early, room.late, hall.early, hall.late);
    EXPECT_GT(room.early, 10.0 * off.early + 1e-6);
    // The larger room keeps more of its tail for later.
    EXPECT_GT(hall.late / std::max(hall.early, 1e-12), room.late / std::max(room.early, 1e-12));
#endif
}
