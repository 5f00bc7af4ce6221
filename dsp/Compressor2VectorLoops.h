// The second-generation compressor's element-wise loops, each written once
// against the lane types of platform/Lanes.h: Lanes1 is the plain path,
// Lanes4 and Lanes8 the SSE2 and AVX2 widths, and each lane gets the floats
// the plain path gives its position; dsp/LaneWidths.h runs them.
//
// No include guard: built at every width through dsp/LaneLoops.h.

template <class L>
LANES_LOOPS_TARGET int encodeMidSide(int i, int to, float* left, float* right, float sideFactor) {
    const auto half = L::all(0.5f);
    const auto sideScale = L::all(0.5f * sideFactor);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto l = L::load(left + i), r = L::load(right + i);
        L::store(left + i, L::mul(L::add(l, r), half));
        L::store(right + i, L::mul(L::sub(l, r), sideScale));
    }
    return i;
}

template <class L>
LANES_LOOPS_TARGET int mixSideDetector(int i, int to, float* side, const float* mid, float mix,
                                       float sideFactor) {
    const auto keep = L::all(1.0f - mix);
    const auto take = L::all(sideFactor * mix);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto s = L::mul(L::load(side + i), keep);
        L::store(side + i, L::add(s, L::mul(L::load(mid + i), take)));
    }
    return i;
}

template <class L>
LANES_LOOPS_TARGET int decodeMidSide(int i, int to, float* mid, float* side, float f) {
    const auto scale = L::all(f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto m = L::load(mid + i);
        const auto s = L::mul(L::load(side + i), scale);
        L::store(mid + i, L::add(m, s));
        L::store(side + i, L::sub(m, s));
    }
    return i;
}

/// A per-position law over both curves, then, unless `option` is exactly 0,
/// both gains scaled by q / ((1 - q)(1 - option) - 1) + 2 with q the ratio of
/// the summed gains after and before. The sums start from 0, so a pair of
/// negative zeros sums alike at every width.
template <class L, class Law>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline int pairLoop(int i, int to, float* g0, float* g1,
                                                              float option, Law&& law) {
    const auto one = L::all(1.0f);
    const auto two = L::all(2.0f);
    const auto zero = L::zero();
    const auto oneMinusOption = L::all(1.0f - option);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto a = L::load(g0 + i), b = L::load(g1 + i);
        typename L::V la, lb;
        law(a, b, la, lb);
        if (option != 0.0f) {
            const auto after = L::add(L::add(zero, la), lb);
            const auto before = L::add(L::add(zero, a), b);
            const auto q = L::div(after, before);
            const auto d = L::sub(L::mul(L::sub(one, q), oneMinusOption), one);
            const auto k = L::add(L::div(q, d), two);
            la = L::mul(la, k);
            lb = L::mul(lb, k);
        }
        L::store(g0 + i, la);
        L::store(g1 + i, lb);
    }
    return i;
}

template <class L>
LANES_LOOPS_TARGET int linkPair(int i, int to, float* g0, float* g1, float link, float option) {
    using V = typename L::V;
    const V one = L::all(1.0f), vl = L::all(link), rest = L::all(1.0f - link);
    // 1 / max(link / g + (1 - link) / min(g0, g1), 1 / g) for each gain.
    auto law = [&](V a, V b, V & la, V & lb) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        const V toReference = L::div(rest, L::laneMin(a, b));
        la = L::div(one, L::laneMax(L::add(L::div(vl, a), toReference), L::div(one, a)));
        lb = L::div(one, L::laneMax(L::add(L::div(vl, b), toReference), L::div(one, b)));
    };
    return pairLoop<L>(i, to, g0, g1, option, law);
}

template <class L>
LANES_LOOPS_TARGET int limitPair(int i, int to, float* g0, float* g1, float t, float option) {
    using V = typename L::V;
    const V vt = L::all(t);
    // min(g1 x t, g0) and min(g0 x t, g1) from the values before.
    auto law = [&](V a, V b, V & la, V & lb) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        la = L::laneMin(L::mul(b, vt), a);
        lb = L::laneMin(L::mul(a, vt), b);
    };
    return pairLoop<L>(i, to, g0, g1, option, law);
}

template <class L>
LANES_LOOPS_TARGET int extraSlotCaps(int i, int to, const float* b, const float* g, float floor,
                                     float ratio, float* cap) {
    const auto fl = L::all(floor);
    const auto rho = L::all(ratio);
    const auto span = L::all(ratio - 1.0f);
    const auto one = L::all(1.0f);
    const auto zero = L::zero();
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto F = L::div(L::mul(L::load(b + i), fl), L::load(g + i));
        const auto raised = L::sub(L::mul(L::laneMin(F, one), rho), one);
        L::store(cap + i, L::div(L::laneMax(raised, zero), span));
    }
    return i;
}

/// The look-ahead normalisers of the positions whose whole window lies in
/// the block, from `i` (at least h) while a vector's last position plus h
/// stays below n: the window's terms summed in increasing k, as the plain
/// form near the ends sums them.
template <class L>
LANES_LOOPS_TARGET int lookaheadNorms(int i, int n, const float* window, int h,
                                      const float* weights, float* norm) {
    const auto zero = L::zero();
    const auto one = L::all(1.0f);
    for (; i + L::kLanes - 1 + h < n; i += L::kLanes) {
        auto sum = zero;
        for (int k = -h; k <= h; ++k) {
            sum = L::add(sum, L::mul(L::all(window[k + h]), L::load(weights + i + k)));
        }
        L::store(norm + i, L::both(L::div(one, sum), L::differ(sum, zero)));
    }
    return i;
}
