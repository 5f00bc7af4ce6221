// The classic bass harmonics' loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// value the floats the plain path gives (std::max(a, b) is laneMax(a, b) and
// std::clamp(v, lo, hi) is lowerOf(hi, higherOf(lo, v)), v winning a NaN).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins [i, to) of a ramp from bin `first` (`bins` its first bin's pair):
/// each bin's two floats times max(0, 1 + (k − cutoff) · slope). The bin
/// numbers are exact floats (below 2^24).
template <class L>
LANES_LOOPS_TARGET int rampBins(int i, int to, float* bins, int first, float cutoff, float slope) {
    const auto one = L::all(1.0f), c = L::all(cutoff), s = L::all(slope), zero = L::zero();
    const auto step = L::all(static_cast<float>(L::kLanes));
    auto index = L::fromLanes([&](int j) { return static_cast<float>(first + i + j); });
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto g = L::laneMax(zero, L::add(one, L::mul(L::sub(index, c), s)));
        typename L::V low, high;
        L::interleave(g, g, low, high);
        float* p = bins + 2 * i;
        L::store(p, L::mul(L::load(p), low));
        L::store(p + L::kLanes, L::mul(L::load(p + L::kLanes), high));
        index = L::add(index, step);
    }
    return i;
}

/// Floats [i, to) times 0 (a ramp's bins past where its gain is 0).
template <class L> LANES_LOOPS_TARGET int silence(int i, int to, float* p) {
    const auto zero = L::zero();
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(p + i, L::mul(L::load(p + i), zero));
    }
    return i;
}

/// The tracker's steps from the levels and follower values `peaks`:
/// rate = 1 − u and drift = u · peak, u = 0.0001 / max(level / max(peak, 1),
/// 0.001).
template <class L>
LANES_LOOPS_TARGET int trackerSteps(int i, int to, const float* level, const float* peaks,
                                    float* rate, float* drift) {
    const auto one = L::all(1.0f), floor = L::all(0.001f), step = L::all(0.0001f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto peak = L::load(peaks + i);
        const auto ratio = L::laneMax(L::div(L::load(level + i), L::laneMax(peak, one)), floor);
        const auto u = L::div(step, ratio);
        L::store(rate + i, L::sub(one, u));
        L::store(drift + i, L::mul(u, peak));
    }
    return i;
}

/// The thresholds θ = max(t · d, 0.0001) of the tracker's values t (in
/// place) and the angles clamp(a / θ, −π/2, π/2).
template <class L>
LANES_LOOPS_TARGET int angles(int i, int to, float d, const float* a, float* thresholds,
                              float* out) {
    const auto lo = L::all(-saturation::kHalfPi), hi = L::all(saturation::kHalfPi);
    const auto dv = L::all(d), least = L::all(0.0001f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto theta = L::laneMax(L::mul(L::load(thresholds + i), dv), least);
        L::store(thresholds + i, theta);
        const auto z = L::div(L::load(a + i), theta);
        L::store(out + i, L::lowerOf(hi, L::higherOf(lo, z)));
    }
    return i;
}

/// The saturation y · G · (θ · sine / (K · a) − 1) in place.
template <class L>
LANES_LOOPS_TARGET int shape(int i, int to, float gain, float knee, float* y, const float* a,
                             const float* thresholds, const float* sines) {
    const auto one = L::all(1.0f), g = L::all(gain), k = L::all(knee);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto shaped = L::sub(
            L::div(L::mul(L::load(thresholds + i), L::load(sines + i)), L::mul(k, L::load(a + i))),
            one);
        L::store(y + i, L::mul(L::mul(L::load(y + i), g), shaped));
    }
    return i;
}

/// to[i] = from[i] · g.
template <class L>
LANES_LOOPS_TARGET int scaled(int i, int to, const float* from, float g, float* out) {
    const auto scale = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(out + i, L::mul(L::load(from + i), scale));
    }
    return i;
}

/// The samples [i, to) of the level signal's pass `kKind` (see LevelPass),
/// the pass's fields as arguments so that the stores cannot reach them.
template <LevelKind kKind, class L>
LANES_LOOPS_TARGET int levelPass(int i, int to, const float* t, float g, float* y, float* h,
                                 float* a, const float* wa, const float* wb, const float* wc,
                                 int hop) {
    const auto scale = L::all(g), one = L::all(1.0f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto band = L::mul(L::load(t + i), scale);
        L::store(y + i, band);
        const auto w = L::load(wa + i);
        if constexpr (kKind == LevelKind::WideCarried || kKind == LevelKind::Wide) {
            const auto carried = kKind == LevelKind::WideCarried ? L::load(h + i + hop) : L::zero();
            const auto v = L::add(L::mul(w, band), carried);
            L::store(h + i, v);
            L::store(a + i, L::add(L::abs(L::mul(v, L::load(wc + i))), one));
        } else if constexpr (kKind == LevelKind::NarrowCarried) {
            L::store(a + i, L::add(L::abs(L::add(L::mul(w, band), L::load(h + i + hop))), one));
        } else {
            L::store(h + i, L::mul(w, band));
            L::store(a + i, L::add(L::abs(L::mul(L::load(wb + i), band)), one));
        }
    }
    return i;
}
