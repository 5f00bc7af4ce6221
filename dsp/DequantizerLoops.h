// The dequantizer's spectrum shrinking and cell hold, each written once
// against the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every
// width gives each bin and sample the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins [k, to) of the packed spectrum `y` times max(0, max(o − reduction,
/// m − threshold)) / m, with m = |bin| + 1e-10 and o = inputMagnitudes[k] +
/// 1e-10 (higherOf(b, a) is b > a ? b : a, the step std::max takes through
/// its list, so equal zeros come out as it gives them).
template <class L>
LANES_LOOPS_TARGET int shrinkTowardsInputLanes(int k, int to, float* y,
                                               const float* inputMagnitudes, float threshold,
                                               float reduction) {
    const typename L::V tiny = L::all(1e-10f), t = L::all(threshold), r = L::all(reduction),
                        zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        float* bins = y + 2 * k;
        const typename L::V low = L::load(bins), high = L::load(bins + L::kLanes);
        typename L::V re, im;
        L::deinterleave(low, high, re, im);
        const typename L::V m = L::add(L::sqrt(L::add(L::mul(re, re), L::mul(im, im))), tiny);
        const typename L::V o = L::add(L::load(inputMagnitudes + k), tiny);
        const typename L::V kept = L::higherOf(zero, L::higherOf(L::sub(o, r), L::sub(m, t)));
        const typename L::V f = L::div(kept, m);
        typename L::V fLow, fHigh;
        L::interleave(f, f, fLow, fHigh);
        L::store(bins, L::mul(low, fLow));
        L::store(bins + L::kLanes, L::mul(high, fHigh));
    }
    return k;
}

/// v[k] = t[k] × scale held inside u[k] ± g[k] × cell for samples [k, to):
/// std::min(z, hi) is lowerOf(hi, z), std::max(that, lo) higherOf(lo, that).
template <class L>
LANES_LOOPS_TARGET int holdInsideCellLanes(int k, int to, const float* t, float scale,
                                           const float* u, const float* g, float cell, float* v) {
    const typename L::V c = L::all(cell), s = L::all(scale);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V half = L::mul(L::load(g + k), c);
        const typename L::V x = L::load(u + k);
        const typename L::V z = L::mul(L::load(t + k), s);
        const typename L::V held = L::lowerOf(L::add(x, half), z);
        L::store(v + k, L::higherOf(L::sub(x, half), held));
    }
    return k;
}
