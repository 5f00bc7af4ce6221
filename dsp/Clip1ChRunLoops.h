// The clipper engine's bin magnitudes and neighbour peaks for its block
// entry, each written once against the lane types of platform/Lanes.h (see
// dsp/LaneWidths.h): every width gives each bin the floats the plain path
// gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// m[k] = |bin k| + 1e-8 for bins [k, to) of the packed spectrum `s`: the
/// plain products, sum, root and offset (the vector roots round as the
/// scalar one does).
template <class L>
LANES_LOOPS_TARGET int offsetMagnitudeLanes(int k, int to, const float* s, float* m) {
    const typename L::V tiny = L::all(1e-8f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(s + 2 * k, re, im);
        L::store(m + k, L::add(L::sqrt(L::add(L::mul(re, re), L::mul(im, im))), tiny));
    }
    return k;
}

/// row[2k] = row[2k + 1] = the largest of m[k − 1], m[k] and m[k + 1] for
/// bins [k, to), taken in that order as std::max takes them (higherOf with
/// its operands swapped agrees with std::max for every input).
template <class L>
LANES_LOOPS_TARGET int neighbourPeakLanes(int k, int to, const float* m, float* row) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V v = L::higherOf(L::load(m + k - 1), L::load(m + k));
        const typename L::V peak = L::higherOf(L::load(m + k + 1), v);
        L::interleave(row + 2 * k, peak, peak);
    }
    return k;
}
