#pragma once
// Bursts for the program tests on JACK that hear a compressor's gain come
// back: a tone loud for the first quarter of every second and a twentieth as
// loud for the rest, how far the output has come back after them and how far
// a burst's start stands over the rest of it.
#ifdef LUMIVOX_HAVE_JACK
#include "audio_io/JackHarness.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace burstenv {

/// The settings of a multiband compressor (`section`, the lines switching it
/// on) driven hard in its fourth band for the bursts: the compressor's
/// density and the band's at their tops, the band at 10:1 above -27 dB with
/// peak detection and a slow release.
inline std::string drivenBand(const char* section) {
    return std::string(section) +
           "Density=2\nDensity drive band 4=2\nThreshold level band 4=1460\nRatio band 4=10\n"
           "Attack (time to drop 86% in ms) band 4=60\n"
           "Release (time to rise 10 dB in ms) band 4=1000\n";
}

/// The bursts of `hz` at frame `t` (44.1 kHz).
inline float burstSignal(double hz, long t) {
    const long phase = t % 44100;
    const float a = phase < 11025 ? 0.9f : 0.045f;
    return a * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(t) / 44100.0));
}

/// The output's RMS in 10 ms frames over the `span` seconds ending `at`,
/// folded onto one second of the bursts and turned so that a burst starts
/// at frame 0 (its largest rise).
inline std::vector<double> foldedEnvelope(const JackPeer& peer, double at, double span) {
    constexpr int kFrame = 441, kFrames = 100;
    std::vector<double> sum(kFrames, 0.0);
    std::vector<int> count(kFrames, 0);
    const long end = static_cast<long>(at * peer.rate);
    const long from = end - static_cast<long>(span * peer.rate);
    const std::vector<float>& c = peer.capture[0];
    for (long f = from / kFrame; (f + 1) * kFrame <= end; ++f) {
        double e = 0.0;
        for (long i = f * kFrame; i < (f + 1) * kFrame; ++i)
            e += static_cast<double>(c[static_cast<std::size_t>(i)]) *
                 c[static_cast<std::size_t>(i)];
        sum[static_cast<std::size_t>(f % kFrames)] += std::sqrt(e / kFrame);
        ++count[static_cast<std::size_t>(f % kFrames)];
    }
    std::vector<double> env(kFrames);
    for (int i = 0; i < kFrames; ++i)
        env[i] = count[i] > 0 ? sum[i] / count[i] : 0.0;
    int start = 0;
    double rise = -1.0;
    for (int i = 0; i < kFrames; ++i) {
        const double r = env[i] - env[(i + kFrames - 1) % kFrames];
        if (r > rise) {
            rise = r;
            start = i;
        }
    }
    std::rotate(env.begin(), env.begin() + start, env.end());
    return env;
}

/// How far the gain has come back after a burst: the level 0.15 to 0.45 s
/// after a burst ends against the burst's own (dB), over the 4 s ending `at`.
inline double afterBurstDb(const JackPeer& peer, double at) {
    const std::vector<double> env = foldedEnvelope(peer, at, 4.0);
    const auto mean = [&env](int a, int b) {
        double s = 0.0;
        for (int i = a; i < b; ++i)
            s += env[static_cast<std::size_t>(i)];
        return s / (b - a);
    };
    return 20.0 * std::log10(std::max(mean(40, 70), 1e-9) / std::max(mean(10, 24), 1e-9));
}

/// How far a burst's start stands over its settled level before the gain
/// comes down: its first 30 ms against its last 100 ms (dB), over the 4 s
/// ending `at`.
inline double burstOnsetDb(const JackPeer& peer, double at) {
    const std::vector<double> env = foldedEnvelope(peer, at, 4.0);
    double onset = 0.0, settled = 0.0;
    for (int i = 0; i < 3; ++i)
        onset += env[static_cast<std::size_t>(i)] / 3.0;
    for (int i = 15; i < 25; ++i)
        settled += env[static_cast<std::size_t>(i)] / 10.0;
    return 20.0 * std::log10(std::max(onset, 1e-9) / std::max(settled, 1e-9));
}

} // namespace burstenv
#endif
