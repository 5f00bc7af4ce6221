// The hard limiter's gain spread loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// gain the floats of the sample-by-sample recurrence.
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
