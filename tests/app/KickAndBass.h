#pragma once
// A steady 62 Hz bass and an 800 Hz pad with a 45 Hz kick drum every 2 s,
// and the dip each kick leaves in the two tones at the output.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kickandbass {

constexpr double kBassHz = 62.0, kPadHz = 800.0, kKickHz = 45.0;
constexpr double kPeriod = 2.0; // seconds from one kick to the next

/// Sample `frame` of the programme at `rate`, re full scale: the bass at
/// -18 dBFS, the pad at -24 dBFS and a kick of -3 dBFS peak that decays
/// with a 70 ms time constant, starting 1 s into each period.
inline double sample(long frame, double rate) {
    constexpr double kTwoPi = 6.283185307179586;
    const double t = double(frame) / rate;
    const double inPeriod = std::fmod(t, kPeriod) - 1.0;
    double v = 0.126 * std::sin(kTwoPi * kBassHz * t) + 0.063 * std::sin(kTwoPi * kPadHz * t);
    if (inPeriod >= 0.0) v += 0.708 * std::exp(-inPeriod / 0.07) * std::sin(kTwoPi * kKickHz * inPeriod);
    return v;
}

/// Level in dB of the `hz` line in `x` (`rate`) over a 200 ms Hann window
/// centred on frame `centre`.
inline double lineDb(const std::vector<float>& x, double rate, double hz, long centre) {
    constexpr double kTwoPi = 6.283185307179586;
    const long half = long(0.1 * rate);
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (long i = -half; i < half; ++i) {
        const long f = centre + i;
        if (f < 0 || f >= long(x.size())) continue;
        const double w = 0.5 + 0.5 * std::cos(kTwoPi * double(i) / double(2 * half));
        re += w * x[f] * std::cos(kTwoPi * hz * double(f) / rate);
        im += w * x[f] * std::sin(kTwoPi * hz * double(f) / rate);
        wsum += w;
    }
    return 20.0 * std::log10(std::max(2.0 * std::hypot(re, im) / wsum, 1e-12));
}

/// The deepest dip in dB of the `hz` line after a kick, medianed over the
/// kicks of `x` from `from` s on: the level 250 ms before the kick less the
/// lowest level from 300 ms (the kick has died away) to 1 s after it. The
/// output lags the input by `lag` frames.
inline double medianDip(const std::vector<float>& x, double rate, double hz, double from,
                        long lag) {
    std::vector<double> dips;
    for (double kick = 1.0; ; kick += kPeriod) {
        if (kick < from) continue;
        const long at = long(kick * rate) + lag;
        if (at + long(1.2 * rate) > long(x.size())) break;
        const double before = lineDb(x, rate, hz, at - long(0.25 * rate));
        double lowest = before;
        for (double s = 0.3; s <= 1.0; s += 0.02)
            lowest = std::min(lowest, lineDb(x, rate, hz, at + long(s * rate)));
        dips.push_back(before - lowest);
    }
    if (dips.empty()) return HUGE_VAL;
    std::nth_element(dips.begin(), dips.begin() + dips.size() / 2, dips.end());
    return dips[dips.size() / 2];
}

} // namespace kickandbass
