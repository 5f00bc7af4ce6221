#pragma once
// One run of the processor on a JACK server (dummy driver) as a settings
// file starts it: the file is written into the program's home, a peer plays
// a test signal into its inputs and records its normal output until the
// program is stopped. The processor's output fades in over its first 10 s.
#ifdef LUMIVOX_HAVE_JACK
#include "JackHarness.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/// The median over the windows of channel 0 from `from` on of
/// `measure(first, count)`, each window's value (0 without a whole window).
/// Windows are 50 ms unless `window` gives their length in samples.
template <typename Measure>
double medianOverWindows(const JackPeer& peer, long from, Measure&& measure, long window = 0) {
    const std::vector<float>& c = peer.capture[0];
    if (window <= 0)
        window = peer.rate / 20;
    std::vector<double> values;
    for (long a = std::max<long>(from, 0); a + window <= static_cast<long>(c.size()); a += window)
        values.push_back(measure(c.data() + a, window));
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

/// Runs `lumivox` with `settings` as its settings file for `seconds` of
/// recording, `source(channel, frame)` played into its inputs, into `peer`.
/// False with `why` when no JACK server could be started; test failures for
/// anything else.
inline bool recordWithSettings(const std::string& settings, std::function<float(int, long)> source,
                               double seconds, JackPeer& peer, std::string& why) {
    using namespace std::chrono_literals;
    JackServer server;
    if (!server.start(44100, 512, why))
        return false;
    ProgramRun program;
    {
        std::ofstream file(program.home() / ".lumivox.rc");
        file << settings;
    }
    EXPECT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    EXPECT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    EXPECT_TRUE(peer.open(server.name, seconds));
    peer.source = std::move(source);
    EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    peer.arm(0.1);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.5));
    peer.close();
    double stopped = 0;
    EXPECT_EQ(program.stop(15s, stopped), 0) << program.output();
    return true;
}

#endif
