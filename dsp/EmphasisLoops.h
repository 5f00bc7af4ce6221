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

/// Bins [k, to) of both channel spectra times their gains, a gain to both
/// floats of its bin: L::kLanes bins a step, in two vectors a channel (the
/// one-lane form's two steps each take the bin's gain).
template <class L>
LANES_LOOPS_TARGET int gainBins(int k, int to, const float* gains, float* left, float* right) {
    constexpr int kHalf = L::kLanes / 2;
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto low = L::loadDoubled(gains + k), high = L::loadDoubled(gains + k + kHalf);
        float* const l = left + 2 * k;
        float* const r = right + 2 * k;
        L::store(l, L::mul(L::load(l), low));
        L::store(l + L::kLanes, L::mul(L::load(l + L::kLanes), high));
        L::store(r, L::mul(L::load(r), low));
        L::store(r + L::kLanes, L::mul(L::load(r + L::kLanes), high));
    }
    return k;
}
