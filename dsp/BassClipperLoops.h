// The bass clipper's loops, each written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each sample the
// floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The band b = t · g and its shape y over samples [i, to) for the shapes
/// without a sine (0 hard, 1 cubic, 3 deformed; `shape` 2 takes none), every
/// value as clipSample gives it: std::clamp(v, lo, hi) is lowerOf(hi,
/// higherOf(lo, v)), v winning a NaN. `t` may be `b`.
template <class L>
LANES_LOOPS_TARGET int shapeBand(int i, int to, int shape, const float* t, float g, float* b,
                                 const float* window, float* y, float level, float deform) {
    if (shape == 2) {
        return i;
    }
    const auto one = L::all(1.0f), lv = L::all(level), minusOne = L::all(-1.0f);
    const auto twoThirds = L::all(2.0f / 3.0f), oneHalf = L::all(1.5f), three = L::all(3.0f);
    const float d = std::max(0.1f, deform);
    const auto dv = L::all(d), spread = L::all(1.0f / d + 1.0f);
    const auto scale = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto w = L::load(window + i);
        const auto v = L::mul(L::load(t + i), scale);
        L::store(b + i, v);
        const auto l = L::mul(w, lv);
        typename L::V out;
        switch (shape) {
        case 1: {
            const auto u =
                L::lowerOf(one, L::higherOf(minusOne, L::mul(L::div(v, l), twoThirds)));
            const auto cube = L::div(L::mul(L::mul(u, u), u), three);
            out = L::mul(L::mul(l, oneHalf), L::sub(u, cube));
            break;
        }
        case 3: {
            const auto q = L::mul(L::mul(w, spread), lv);
            out = L::div(L::mul(q, v), L::add(L::div(q, dv), L::abs(v)));
            break;
        }
        default:
            out = L::lowerOf(l, L::higherOf(L::negate(l), v));
            break;
        }
        L::store(y + i, out);
    }
    return i;
}

/// The band b = t · g over samples [i, to) and, into y, the sine shape's
/// angles clamp(b / l, −π/2, π/2) (l = window · level), for
/// saturation::sines() to take in place: std::clamp(v, lo, hi) is
/// lowerOf(hi, higherOf(lo, v)), v winning a NaN. `t` may be `b`.
template <class L>
LANES_LOOPS_TARGET int sineAngles(int i, int to, const float* t, float g, float* b,
                                  const float* window, float* y, float level) {
    const auto lv = L::all(level), scale = L::all(g);
    const auto hi = L::all(saturation::kHalfPi), lo = L::all(-saturation::kHalfPi);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(t + i), scale);
        L::store(b + i, v);
        const auto l = L::mul(L::load(window + i), lv);
        L::store(y + i, L::lowerOf(hi, L::higherOf(lo, L::div(v, l))));
    }
    return i;
}

/// The sine shape l · y over samples [i, to) from the sines of its angles
/// in y (l = window · level).
template <class L>
LANES_LOOPS_TARGET int sineLevels(int i, int to, const float* window, float* y, float level) {
    const auto lv = L::all(level);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(y + i, L::mul(L::mul(L::load(window + i), lv), L::load(y + i)));
    }
    return i;
}

/// The scan of BassClipper::fillValleys() over groups of L::kLanes samples
/// from sample i while the output d (formed from raw × g into d where raw is
/// given) reaches neither level: such a group only closes what is open, with
/// the comparisons of the scan. Returns the first sample of the first other
/// group, or of the last, shorter group.
template <class L>
LANES_LOOPS_TARGET int skipQuiet(int i, int n, const float* window, const float* b, float* d,
                                 const float* raw, float g, float level, bool& upperOpen,
                                 bool& lowerOpen) {
    const auto lv = L::all(level);
    const auto scale = L::all(g);
    bool upper = upperOpen, lower = lowerOpen;
    for (; i + L::kLanes <= n; i += L::kLanes) {
        const auto t = L::mul(L::load(window + i), lv);
        const auto minusT = L::negate(t);
        const auto out = raw ? L::mul(L::load(raw + i), scale) : L::load(d + i);
        // out <= -t as -t >= out.
        const auto reached = L::either(L::atLeast(out, t), L::atLeast(minusT, out));
        if (L::any(reached)) {
            break;
        }
        if (raw) {
            L::store(d + i, out);
        }
        const auto in = L::load(b + i);
        upper = upper && !L::any(L::less(in, t));
        lower = lower && !L::any(L::greater(in, minusT));
    }
    upperOpen = upper;
    lowerOpen = lower;
    return i;
}
