// The sample movers between interleaved stereo and channel arrays, each
// written once against the lane types of platform/Lanes.h (see
// dsp/LaneWidths.h): they move the floats the plain path moves.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Frames of interleaved stereo `in` into `left` and `right`.
template <class L>
LANES_LOOPS_TARGET int splitSamples(int i, int to, const float* in, float* left, float* right) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V l, r;
        L::deinterleave(in + 2 * i, l, r);
        L::store(left + i, l);
        L::store(right + i, r);
    }
    return i;
}

/// Frames of `left` and `right` into interleaved stereo `out`.
template <class L>
LANES_LOOPS_TARGET int mergeSamples(int i, int to, const float* left, const float* right,
                                    float* out) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::interleave(out + 2 * i, L::load(left + i), L::load(right + i));
    }
    return i;
}

/// `src` into `dst` (which may be `src` itself, not a shifted copy of it).
template <class L>
LANES_LOOPS_TARGET int copyFloats(int i, int to, float* dst, const float* src) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(dst + i, L::load(src + i));
    }
    return i;
}

/// `window` times `src` into `dst`.
template <class L>
LANES_LOOPS_TARGET int windowFloats(int i, int to, float* dst, const float* src,
                                    const float* window) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(dst + i, L::mul(L::load(window + i), L::load(src + i)));
    }
    return i;
}

/// `window` times `src` added to `dst`.
template <class L>
LANES_LOOPS_TARGET int addWindowedFloats(int i, int to, float* dst, const float* src,
                                         const float* window) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(dst + i, L::add(L::load(dst + i), L::mul(L::load(window + i), L::load(src + i))));
    }
    return i;
}

/// Zeros into `dst`.
template <class L>
LANES_LOOPS_TARGET int zeroFloats(int i, int to, float* dst) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(dst + i, L::zero());
    }
    return i;
}
