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

/// The extra slots' rise masks and bounds of one pair of states over
/// positions [i, to): the masks where gainA x threshold (the first state)
/// and gainB x threshold (the second) reach the main gain g0, the bounds the
/// cap (extraSlotCaps' operations) or, after a rise, the smaller of 1 and the
/// cap. Position p's pair goes to floats c and c + 1 of its row,
/// rise + p x rowFloats and bound + p x rowFloats.
template <class L>
LANES_LOOPS_TARGET int extraSlotSteps(int i, int to, const float* g0, const float* gA,
                                      const float* gB, float floor, float ratio, float threshold,
                                      float* rise, float* bound, int rowFloats, int c) {
    const auto fl = L::all(floor);
    const auto rho = L::all(ratio);
    const auto span = L::all(ratio - 1.0f);
    const auto one = L::all(1.0f);
    const auto zero = L::zero();
    const auto th = L::all(threshold);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto g = L::load(g0 + i);
        const auto b = L::load(gB + i);
        const auto F = L::div(L::mul(b, fl), g);
        const auto raised = L::sub(L::mul(L::laneMin(F, one), rho), one);
        const auto u = L::div(L::laneMax(raised, zero), span);
        const auto riseA = L::atLeast(L::mul(L::load(gA + i), th), g);
        const auto riseB = L::atLeast(L::mul(b, th), g);
        const auto capped = L::laneMin(one, u);
        const auto boundA = L::select(riseA, capped, u);
        const auto boundB = L::select(riseB, capped, u);
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(i) * rowFloats + c;
        L::toPairRows(rise + row, rowFloats, riseA, riseB);
        L::toPairRows(bound + row, rowFloats, boundA, boundB);
    }
    return i;
}

/// The extra slots' states over `m` positions as `Count` vectors of L lanes,
/// each lane one state: at each position the state raised by its rate where
/// its rise mask is set, then the smaller of that and its bound, written to
/// the states' row. Only the states run from position to position, so the
/// vectors' chains overlap. `carried` holds the states in and out.
template <class L, int Count>
LANES_LOOPS_TARGET void extraSlotStates(const float* rise, const float* bound, float* states,
                                        int rowFloats, int m, float* carried,
                                        const float* rates) {
    typename L::V s[Count], r[Count];
    for (int v = 0; v < Count; ++v) {
        s[v] = L::load(carried + L::kLanes * v);
        r[v] = L::load(rates + L::kLanes * v);
    }
    for (int i = 0; i < m; ++i) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(i) * rowFloats;
        for (int v = 0; v < Count; ++v) {
            const auto up = L::load(rise + row + L::kLanes * v);
            const auto x = L::select(up, L::add(s[v], r[v]), s[v]);
            s[v] = L::laneMin(x, L::load(bound + row + L::kLanes * v));
            L::store(states + row + L::kLanes * v, s[v]);
        }
    }
    for (int v = 0; v < Count; ++v) {
        L::store(carried + L::kLanes * v, s[v]);
    }
}

/// The extra slots' mixed gains of one pair of states (floats c and c + 1
/// of the states' rows) over positions [i, to): G = min((1 - w) X + w g0, g0)
/// with X = (1 - option) Q + option P and w = option a + (1 - option) b, into
/// g0 with the owner's drive, else G / g0 into gA.
template <class L>
LANES_LOOPS_TARGET int extraSlotMix(int i, int to, float* g0, float* gA, const float* gB,
                                    float option, float threshold, bool ownerDrive,
                                    const float* states, int rowFloats, int c) {
    const auto vo = L::all(option), vp = L::all(1.0f - option);
    const auto vth = L::all(threshold), one = L::all(1.0f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V a, b;
        L::fromPairRows(states + static_cast<std::ptrdiff_t>(i) * rowFloats + c, rowFloats, a, b);
        const auto g = L::load(g0 + i);
        const auto P = L::mul(L::load(gA + i), vth);
        const auto Q = L::mul(L::load(gB + i), vth);
        const auto X = L::add(L::mul(vp, Q), L::mul(vo, P));
        const auto w = L::add(L::mul(vo, a), L::mul(vp, b));
        const auto mixed = L::add(L::mul(L::sub(one, w), X), L::mul(w, g));
        const auto G = L::laneMin(mixed, g);
        if (ownerDrive) {
            L::store(g0 + i, G);
        } else {
            L::store(gA + i, L::div(G, g));
        }
    }
    return i;
}

/// The measured sums' paired steps from step k while a block of L::kBlock
/// steps fits below `both`: lane l adds the squares of control[l] x
/// detector[l] at from + k, ... into s1 and at split + k, ... into s2, step
/// by step in increasing k, as one lane alone adds them. Returns where it
/// stopped.
template <class L>
LANES_LOOPS_TARGET int measuredPairs(int k, int both, const float* const* control,
                                     const float* const* detector, int from, int split,
                                     typename L::V& s1, typename L::V& s2) {
    constexpr int B = L::kBlock;
    static_assert(B == L::kLanes, "a block of positions per lane");
    auto squares = [&](int at, typename L::V* v) __attribute__((always_inline))
    LANES_LOOPS_TARGET {
        for (int j = 0; j < B; ++j) {
            v[j] = L::mul(L::load(control[j] + at), L::load(detector[j] + at));
        }
        L::transposeBlock(v);
    };
    for (; k + B <= both; k += B) {
        typename L::V a[B], b[B];
        squares(from + k, a);
        squares(split + k, b);
        for (int s = 0; s < B; ++s) {
            s1 = L::add(s1, L::mul(a[s], a[s]));
            s2 = L::add(s2, L::mul(b[s], b[s]));
        }
    }
    return k;
}

/// Positions [i, to) of the analysis's windowing (AnalysisWindowing), all
/// below its head (`head`) or all from it on.
template <class L>
LANES_LOOPS_TARGET int analysisWindowing(int i, int to, const compressor2::AnalysisWindowing* a,
                                         bool head) {
    const auto level = L::all(a->level);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto xs = L::mul(L::load(a->samples + i), level);
        const auto src = a->filtered ? L::load(a->filtered + i) : xs;
        if (a->scaleSamples) {
            L::store(a->samples + i, xs);
        }
        if (head) {
            const auto y = L::add(L::mul(src, L::load(a->windowSum + i)),
                                  L::load(a->history + a->hop + i));
            if (a->fadeWindow) {
                L::store(a->history + i, y);
                L::store(a->detector + i, L::abs(L::mul(y, L::load(a->fadeWindow + i))));
            } else {
                L::store(a->detector + i, L::abs(y));
            }
        } else {
            L::store(a->history + i, L::mul(L::load(a->windowSum + i), src));
            L::store(a->detector + i, L::abs(L::mul(src, L::load(a->tailWindow + i))));
        }
    }
    return i;
}

template <class L>
LANES_LOOPS_TARGET int applyGains(int i, int to, float* x, const float* g, float f) {
    const auto factor = L::all(f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(x + i, L::mul(L::mul(L::load(x + i), L::load(g + i)), factor));
    }
    return i;
}
