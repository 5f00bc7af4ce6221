// The emphasis filter's scaling loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): they move and multiply
// the floats the plain path moves and multiplies.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// `from` times `scale` into `to`.
template <class L>
LANES_LOOPS_TARGET int scaleInto(int i, int to, const float* from, float scale, float* into) {
    const auto s = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(into + i, L::mul(L::load(from + i), s));
    }
    return i;
}

/// Frames of `left` and `right` times `scale`, interleaved into `out`.
template <class L>
LANES_LOOPS_TARGET int mergeScaled(int i, int to, const float* left, const float* right,
                                   float scale, float* out) {
    const auto s = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::interleave(out + 2 * i, L::load(left + i), L::mul(L::load(right + i), s));
    }
    return i;
}
