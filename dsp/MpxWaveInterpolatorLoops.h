// The display ring's copy, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): it moves the floats the plain
// path moves.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// `from` into `to`.
template <class L>
LANES_LOOPS_TARGET int copyFloats(int i, int count, const float* from, float* to) {
    for (; i + L::kLanes <= count; i += L::kLanes) {
        L::store(to + i, L::load(from + i));
    }
    return i;
}
