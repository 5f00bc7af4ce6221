// The de-esser's ratio step, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each value the
// floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The ratio step of values [k, to): the ratio a value takes is the last
/// quotient |g2| / |g1| at or before it where |g1| exceeds 1, else the one
/// carried in (`*r`, the last value's on return), found by a prefix scan
/// over the lanes; each value moves from e toward its sample by the
/// ratio's high-band factor. The smallest factor: lowerOf keeps `*smallest`
/// against a NaN factor, and no factor is −0 (the ratios are not), so the
/// lanes' minima join in any order.
///
/// Where every value of a vector is loud and |g2| ≥ sure × |g1| (finite),
/// each ratio is at least `release` (releaseRatio(), NaN where there is
/// none), where the factor is exactly 1: the vector takes factor 1 without
/// its quotients and carries `release`, since the factor is all that the
/// carried ratio goes into. The test pays for itself only at eight lanes
/// (measured: at four it costs the block 1 %), so only they take it.
template <class L>
LANES_LOOPS_TARGET int applyRatioLanes(int k, int to, const float* e, const float* g1,
                                       const float* g2, float* samples, float slope, float release,
                                       float* r, float* smallest) {
    if (k + L::kLanes > to) {
        return k;
    }
    const typename L::V one = L::all(1.0f), two = L::all(2.0f), t = L::all(1.0f - slope);
    const bool skips = L::kLanes == 8 && release == release;
    const typename L::V sure = L::all(release * 1.0001f), released = L::all(release),
                        infinite = L::all(std::numeric_limits<float>::infinity());
    typename L::V carried = L::all(*r), least = L::all(*smallest);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V a = L::abs(L::load(g1 + k)), b = L::abs(L::load(g2 + k));
        const typename L::V loud = L::greater(a, one);
        typename L::V f;
        if (skips && L::every(L::both(
                         loud, L::both(L::less(a, infinite), L::atLeast(b, L::mul(sure, a)))))) {
            f = one;
            carried = released;
        } else {
            const typename L::V ratio = L::carryForward(loud, L::div(b, a), carried);
            carried = L::spreadLast(ratio);
            // SmartDeesser::highBandFactor in lanes.
            const typename L::V raised = L::lowerOf(one, L::add(L::mul(two, L::sub(ratio, t)), t));
            f = L::select(L::atLeast(ratio, t), raised, ratio);
        }
        least = L::lowerOf(f, least);
        const typename L::V x = L::load(e + k);
        L::store(samples + k, L::add(x, L::mul(L::sub(L::load(samples + k), x), f)));
    }
    *r = L::firstLane(carried);
    *smallest = std::min(*smallest, L::lowestLane(least));
    return k;
}
