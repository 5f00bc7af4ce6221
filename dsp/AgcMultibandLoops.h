// The multiband AGC's band sum, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each value the
// float the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// output[i] += sign × from[i] for values [i, to).
template <class L>
LANES_LOOPS_TARGET int addScaledLanes(int i, int to, float* output, const float* from, float sign) {
    const typename L::V s = L::all(sign);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(output + i, L::add(L::load(output + i), L::mul(s, L::load(from + i))));
    }
    return i;
}
