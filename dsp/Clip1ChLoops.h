// The clipper engine's bin magnitudes, written once against the lane types
// of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each bin the
// floats the plain path gives on one processor (the root estimate is the
// processor's own).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// mag[k] = |bin k| + 1e-8 for bins [k, to) of the packed spectrum `s`:
/// the power's reciprocal square root estimate refined by one Newton step,
/// times the power; a bin whose power is not above 0 (or not a number) has
/// magnitude 0.
template <class L>
LANES_LOOPS_TARGET int magnitudeLanes(int k, int to, const float* s, float* mag) {
    const typename L::V half = L::all(0.5f), threeHalves = L::all(1.5f), tiny = L::all(1e-8f),
                        zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(s + 2 * k, re, im);
        const typename L::V p = L::add(L::mul(re, re), L::mul(im, im));
        typename L::V r = L::rootReciprocalEstimate(p);
        r = L::mul(r, L::sub(threeHalves, L::mul(L::mul(L::mul(half, p), r), r)));
        L::store(mag + k, L::add(L::both(L::mul(p, r), L::greater(p, zero)), tiny));
    }
    return k;
}
