// The compressor's channel link of two level rows, written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): each level moves by
// 1 - s towards the larger of the two levels (at least 0) or towards their
// RMS; and the direct-gain mode's spreading of the gains over the look-ahead
// and its channel link. Every width gives each level the plain path's float:
// laneMax and laneMin are std::max and std::min lane by lane, NaN operands
// included, and the square root is the exact one.
//
// No include guard: built at every width through dsp/LaneLoops.h.

template <class L> LANES_LOOPS_TARGET int linkToLarger(int i, int to, float* a, float* b, float s) {
    const auto vs = L::all(s), rest = L::all(1.0f - s), zero = L::zero();
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto x = L::load(a + i), y = L::load(b + i);
        const auto share = L::mul(L::laneMax(L::laneMax(x, y), zero), rest);
        L::store(a + i, L::laneMax(L::add(L::mul(x, vs), share), x));
        L::store(b + i, L::laneMax(L::add(L::mul(y, vs), share), y));
    }
    return i;
}

template <class L> LANES_LOOPS_TARGET int linkToRms(int i, int to, float* a, float* b, float s) {
    const auto vs = L::all(s), rest = L::all(1.0f - s), zero = L::zero(), half = L::all(0.5f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto x = L::load(a + i), y = L::load(b + i);
        const auto q = L::mul(L::add(L::mul(x, x), L::mul(y, y)), half);
        // The root where the mean square is above 0 (not NaN), else 0.
        const auto share = L::mul(L::both(L::greater(q, zero), L::sqrt(q)), rest);
        L::store(a + i, L::add(L::mul(x, vs), share));
        L::store(b + i, L::add(L::mul(y, vs), share));
    }
    return i;
}

/// g[i] becomes the larger of itself and g[i + w], which is still the
/// unspread value: w is at least 8, so no vector reads what it writes.
template <class L> LANES_LOOPS_TARGET int spreadFromAhead(int i, int to, float* g, int w) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(g + i, L::laneMax(L::load(g + i), L::load(g + i + w)));
    }
    return i;
}

/// g[i] becomes the larger of itself and `last`.
template <class L> LANES_LOOPS_TARGET int spreadFromLast(int i, int to, float* g, float last) {
    const auto v = L::all(last);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(g + i, L::laneMax(L::load(g + i), v));
    }
    return i;
}

/// Each gain keeps `link` of itself and takes 1 - link of the lower of the two.
template <class L>
LANES_LOOPS_TARGET int linkToLower(int i, int to, float* a, float* b, float link) {
    const auto keep = L::all(link), rest = L::all(1.0f - link);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto x = L::load(a + i), y = L::load(b + i);
        const auto m = L::mul(L::laneMin(x, y), rest);
        L::store(a + i, L::add(L::mul(x, keep), m));
        L::store(b + i, L::add(L::mul(y, keep), m));
    }
    return i;
}
