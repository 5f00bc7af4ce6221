// The clipper block's sample guards, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// sample the floats the plain path gives, a kept sample its own bits and a
// cleared one +0.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Samples whose magnitude is not below `limit` (NaN among them) set to +0
/// in x.
template <class L> LANES_LOOPS_TARGET int dropAtOrAbove(int i, int to, float* x, float limit) {
    const typename L::V l = L::all(limit);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V v = L::load(x + i);
        L::store(x + i, L::both(v, L::less(L::abs(v), l)));
    }
    return i;
}

/// Where the first vector of x holding a sample that is not finite starts
/// (the loop stops there), else where the whole vectors end.
template <class L> LANES_LOOPS_TARGET int untilNotFinite(int i, int to, const float* x) {
    const typename L::V inf = L::all(INFINITY);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        if (!L::every(L::less(L::abs(L::load(x + i)), inf))) {
            return i;
        }
    }
    return i;
}

/// out = in where low < in < high, else +0.
template <class L>
LANES_LOOPS_TARGET int keepInside(int i, int to, const float* in, float* out, float low,
                                  float high) {
    const typename L::V lo = L::all(low), hi = L::all(high);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V v = L::load(in + i);
        L::store(out + i, L::both(v, L::both(L::greater(v, lo), L::less(v, hi))));
    }
    return i;
}
