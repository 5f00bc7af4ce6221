// The compressor's channel link of two level rows, written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): each level moves by
// 1 - s towards the larger of the two levels (at least 0) or towards their
// RMS. Every width gives each level the plain path's float: laneMax is
// std::max lane by lane, NaN operands included, and the square root is the
// exact one.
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
