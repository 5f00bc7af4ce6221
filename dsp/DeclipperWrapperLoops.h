// The declipper wrapper's loops, each written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h); every width gives each sample the
// plain path's float.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// out[i] = in[i] x inverse[i]; *peak becomes the largest of itself and
/// every |out[i]|. The largest magnitude starts at 0 and moves only to a
/// larger one (higherOf(v, m) keeps m unless v > m), so a not a number never
/// enters, and the lanes may be joined in any order.
template <class L>
LANES_LOOPS_TARGET int unwindowWithPeak(int i, int to, const float* in, const float* inverse,
                                        float* out, float* peak) {
    auto m = L::all(*peak);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(in + i), L::load(inverse + i));
        L::store(out + i, v);
        m = L::higherOf(L::abs(v), m);
    }
    *peak = L::highestLane(m);
    return i;
}
