#pragma once
// One run of the processor on a JACK server (dummy driver) as a settings
// file starts it: the file is written into the program's home, a peer plays
// a test signal into its inputs and records its normal output until the
// program is stopped. The processor's output fades in over its first 10 s.
#ifdef LUMIVOX_HAVE_JACK
#include "JackHarness.h"
#include "ProgramRun.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/// The median over the windows of `channel` (0 or 1) from `from` on of
/// `measure(first, count)`, each window's value (0 without a whole window).
/// Windows are 50 ms unless `window` gives their length in samples.
template <typename Measure>
double medianOverWindows(const JackPeer& peer, long from, Measure&& measure, long window = 0,
                         int channel = 0) {
    const std::vector<float>& c = peer.capture[channel];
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

/// How a settings-file run is laid out on the JACK server.
struct SettingsFileRunOptions {
    int rate = 44100;
    int period = 512;
    /// Program arguments after --no-gui.
    std::vector<std::string> arguments;
    /// The peer joins the server before the program starts, so its two
    /// signal ports are a device the settings file can name (as "lumivox-peer
    /// (JACK Audio Connection Kit)"); only its recorders are connected, to
    /// the program's outputs, and the program connects what it opens.
    bool peerAsDevice = false;
    /// With peerAsDevice: the peer joins the server only once the program's
    /// output opened, as a device the settings name that appears later.
    bool peerJoinsLate = false;
    /// Lines of the program's output to wait for (each at most
    /// `openedLimit`) before the recording starts, after "Sound card output
    /// opened".
    std::vector<std::string> opened;
    std::chrono::milliseconds openedLimit{60000};
    /// When set, the time the `opened` lines took to appear (from the peer's
    /// joining when it joins late, else from the output's open).
    std::chrono::milliseconds* openedTook = nullptr;
    /// When 0 or more, the peer starts playing and recording this many
    /// frames after the program's first output frame (armAfterFirstSound),
    /// not 0.1 s after it connected: two runs then place the signal alike.
    long anchoredAt = -1;
    /// Runs while the peer records (after the program's output opened);
    /// without it the run sleeps through the recording.
    std::function<void(ProgramRun&)> whileRecording;
};

/// Runs `lumivox` with `settings` as its settings file (none when empty: a
/// first start) for `seconds` of recording, `source(channel, frame)` played
/// into its inputs, into `peer`.
/// False with `why` when no JACK server could be started; test failures for
/// anything else.
inline bool recordWithSettings(const std::string& settings, std::function<float(int, long)> source,
                               double seconds, JackPeer& peer, std::string& why,
                               const SettingsFileRunOptions& options = {}) {
    using namespace std::chrono_literals;
    JackServer server;
    if (!server.start(options.rate, options.period, why))
        return false;
    ProgramRun program;
    if (!settings.empty()) {
        std::ofstream file(program.home() / ".lumivox.rc");
        file << settings;
    }
    // A peer that could not join the server records nothing: the run stops
    // there, its failure reported, rather than playing into a closed client.
    auto openPeer = [&] {
        const bool opened = peer.open(server.name, seconds);
        EXPECT_TRUE(opened) << "the recording client on " << server.name;
        peer.source = std::move(source);
        return opened;
    };
    const bool peerFirst = options.peerAsDevice && !options.peerJoinsLate;
    if (peerFirst && !openPeer())
        return true;
    if (!program.start({"LUMIVOX_DEBUG_AUDIO="}, options.arguments)) {
        ADD_FAILURE() << "lumivox did not start";
        return true;
    }
    EXPECT_TRUE(program.waitFor("Sound card output opened", 60s)) << program.output();
    double stoppedEarly = 0;
    if (options.peerAsDevice && options.peerJoinsLate && !openPeer()) {
        program.stop(15s, stoppedEarly);
        return true;
    }
    const auto waitBegan = std::chrono::steady_clock::now();
    for (const std::string& line : options.opened)
        EXPECT_TRUE(program.waitFor(line, options.openedLimit)) << program.output();
    if (options.openedTook)
        *options.openedTook = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - waitBegan);
    if (options.peerAsDevice) {
        EXPECT_TRUE(peer.connectRecorders("lumivox:out_")) << "the processor's outputs";
    } else if (!openPeer()) {
        program.stop(15s, stoppedEarly);
        return true;
    } else {
        EXPECT_TRUE(peer.connect("lumivox:in_", "lumivox:out_")) << "the processor's ports";
    }
    if (options.anchoredAt >= 0)
        peer.armAfterFirstSound(options.anchoredAt);
    else
        peer.arm(0.1);
    if (options.whileRecording)
        options.whileRecording(program);
    // The whole recording: a dummy server on a loaded machine runs behind the
    // clock, so it is waited for as long as it moves on.
    peer.waitRecorded(static_cast<long>(peer.capture[0].size()));
    peer.close();
    EXPECT_EQ(peer.recorded(), static_cast<long>(peer.capture[0].size()));
    double stopped = 0;
    EXPECT_EQ(program.stop(15s, stopped), 0) << program.output();
    return true;
}

/// The amplitude at `hz` of channel 0 over the recording's last `seconds`
/// (0 when the recording is shorter).
inline double toneAmplitudeAtEnd(const JackPeer& peer, double hz, double seconds = 2.0) {
    const std::vector<float>& c = peer.capture[0];
    const long n = static_cast<long>(seconds * peer.rate);
    const long from = static_cast<long>(c.size()) - n;
    if (from < 0)
        return 0.0;
    return testsupport::toneAmplitude(c.data() + from, static_cast<int>(n), hz, peer.rate);
}

/// The amplitude at `hz` of channel 0 over the recording's last `seconds`:
/// the median over windows of a fifth of a second, so a window that a
/// dropped block disturbs does not move it (0 when the recording is shorter).
inline double medianToneAmplitudeAtEnd(const JackPeer& peer, double hz, double seconds = 2.0) {
    const long from = static_cast<long>(peer.capture[0].size()) - static_cast<long>(seconds * peer.rate);
    if (from < 0)
        return 0.0;
    return medianOverWindows(
        peer, from,
        [&](const float* x, long n) {
            return testsupport::toneAmplitude(x, static_cast<int>(n), hz, peer.rate);
        },
        peer.rate / 5);
}

/// One run with `settings` as the settings file and a sine of `amplitude` at
/// `hz` played in for 14 s: the tone's amplitude at the output over the last
/// two seconds, once the output's fade-in is over. Negative when JACK is missing.
/// With `settled`, 18 s are played and the amplitude is the median over 200 ms
/// windows of the last six: on a loaded machine the program may resynchronise
/// its streams late in the run and fade its output in again over a second, and
/// a steady tone's windows that this (or a dropped block) touches only come out
/// lower, so the median of so many is the settled level.
inline double toneThroughProgram(const std::string& settings, float amplitude, double hz,
                                 std::string& why, bool settled = false) {
    JackPeer peer;
    const auto tone = [&peer, amplitude, hz](int, long t) {
        return amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * t / peer.rate));
    };
    if (!recordWithSettings(settings, tone, settled ? 18.0 : 14.0, peer, why))
        return -1.0;
    return settled ? medianToneAmplitudeAtEnd(peer, hz, 6.0) : toneAmplitudeAtEnd(peer, hz);
}

#endif
