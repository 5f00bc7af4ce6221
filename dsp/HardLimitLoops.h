// The hard limiter's peak gain and gain spread loops, each written once
// against the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every
// width gives each gain the floats of the sample-by-sample forms.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// One step of the spread's recurrence at sample j: b = min(g, a + slope),
/// g = min(held, b), then held and a are b (held is a itself in the first
/// pass).
[[gnu::always_inline]] inline void spreadStep(float* g, const float* slopes, int j, float& a,
                                              float& held) {
    const float b = std::min(g[j], a + slopes[j]);
    g[j] = std::min(held, b);
    held = b;
    a = b;
}

/// Whether the kLanes gains from g and their slopes leave the recurrence as
/// it is: every gain the running value a (above 0, so that no zero of the
/// other sign passes for it) and every slope at least 0, where min(a, a +
/// slope) is a. The held value must be a as well.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline bool spreadIsSettled(const float* g,
                                                                     const float* slopes,
                                                                     float a) {
    constexpr int kAll = (1 << L::kLanes) - 1;
    const auto av = L::all(a), gv = L::load(g);
    const auto same = L::both(L::atLeast(gv, av), L::atLeast(av, gv));
    return a > 0.0f && L::laneBits(L::both(same, L::atLeast(L::load(slopes), L::zero()))) == kAll;
}

/// The forward pass of the spread over samples [i, to), a group of kLanes
/// passed over where spreadIsSettled; returns where it stopped.
template <class L>
LANES_LOOPS_TARGET int spreadForward(int i, int to, float* g, const float* slopes, float& a) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        if (spreadIsSettled<L>(g + i, slopes + i, a))
            continue;
        for (int j = i; j < i + L::kLanes; ++j) {
            float held = a;
            spreadStep(g, slopes, j, a, held);
        }
    }
    return i;
}

/// The backward pass over samples [from, i), from the top down, a group
/// passed over where held is a and spreadIsSettled; returns where it
/// stopped.
template <class L>
LANES_LOOPS_TARGET int spreadBackward(int i, int from, float* g, const float* slopes, float& a,
                                      float& held) {
    for (; i - L::kLanes >= from; i -= L::kLanes) {
        if (held == a && spreadIsSettled<L>(g + i - L::kLanes, slopes + i - L::kLanes, a))
            continue;
        for (int j = i - 1; j >= i - L::kLanes; --j)
            spreadStep(g, slopes, j, a, held);
    }
    return i;
}

/// The gains that bring each sample's four interpolated values (up[4i] ..
/// up[4i + 3], times unscale) under the ceilings cp above and cn below,
/// measured in output terms: y = 4 · w / max(v·w, floor) · unscale, then
/// 32768 / (32768 + max(y·hi / cp − 32768, 0) − min(y·lo / cn + 32768, 0)),
/// hi and lo the largest and smallest of the four in their order.
template <class L>
LANES_LOOPS_TARGET int oversampledPeakGains(int i, int to, const float* up, const float* v,
                                            const float* w, float unscale, float cp, float cn,
                                            float floor, float* g) {
    using V = typename L::V;
    const V full = L::all(32768.0f), zero = L::zero(), four = L::all(4.0f);
    const V us = L::all(unscale), above = L::all(cp), below = L::all(cn), fl = L::all(floor);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        V s0, s1, s2, s3;
        L::deinterleave4(up + 4 * i, s0, s1, s2, s3);
        const V hi = L::laneMax(L::laneMax(L::laneMax(s0, s1), s2), s3);
        const V lo = L::laneMin(L::laneMin(L::laneMin(s0, s1), s2), s3);
        const V wi = L::load(w + i);
        const V weight = L::div(wi, L::laneMax(L::mul(L::load(v + i), wi), fl));
        const V y = L::mul(L::mul(four, weight), us);
        const V over = L::laneMax(L::sub(L::div(L::mul(y, hi), above), full), zero);
        const V under = L::laneMin(L::add(L::div(L::mul(y, lo), below), full), zero);
        L::store(g + i, L::div(full, L::sub(L::add(full, over), under)));
    }
    return i;
}
