#pragma once
// The end of a test that ran the sound-card layer in its own process on a
// JACK server beside a JackPeer: two JACK clients of one process that close
// at the same time can deadlock inside libjack, and the layer's end of the
// audio library is bounded (on a loaded machine it may run on past its limit,
// on a thread of its own). So the test's client closes first, then the layer
// stops, and a library end still running is waited for while its server
// still runs.

#include "JackHarness.h"
#include "audio_io/BoundedCall.h"
#include "audio_io/SoundCardLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace jacktest {

inline void closePeerThenStopLayer(JackPeer& peer, SoundCardLayer& layer,
                                   std::chrono::seconds limit = std::chrono::seconds(60)) {
    peer.close();
    layer.stop();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (overrunCallsInProgress() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(overrunCallsInProgress(), 0) << "the audio library's end did not return within " << limit.count()
                                           << " s";
}

} // namespace jacktest
