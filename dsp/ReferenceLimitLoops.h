// The reference limit's spectrum loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// bin the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins [k, to) of the packed spectrum `s` times f[k] (both halves).
template <class L> LANES_LOOPS_TARGET int scaleBinLanes(int k, int to, float* s, const float* f) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V low, high;
        const typename L::V g = L::load(f + k);
        L::interleave(g, g, low, high);
        L::store(s + 2 * k, L::mul(L::load(s + 2 * k), low));
        L::store(s + 2 * k + L::kLanes, L::mul(L::load(s + 2 * k + L::kLanes), high));
    }
    return k;
}

/// Bins [k, to) of `spectrum` times min(1, (|reference bin| + 1e-8) ×
/// factor / (|bin| + 1e-8)): lowerOf(1, g) keeps g when it is not a number,
/// as std::min(g, 1.0f) does.
template <class L>
LANES_LOOPS_TARGET int limitToReferenceLanes(int k, int to, float* spectrum, const float* reference,
                                             float factor) {
    const typename L::V tiny = L::all(1e-8f), f = L::all(factor), one = L::all(1.0f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        float* bins = spectrum + 2 * k;
        const typename L::V low = L::load(bins), high = L::load(bins + L::kLanes);
        typename L::V re, im, rre, rim;
        L::deinterleave(low, high, re, im);
        L::deinterleave(reference + 2 * k, rre, rim);
        const typename L::V m = L::add(L::sqrt(L::add(L::mul(re, re), L::mul(im, im))), tiny);
        const typename L::V mr = L::add(L::sqrt(L::add(L::mul(rre, rre), L::mul(rim, rim))), tiny);
        const typename L::V g = L::lowerOf(one, L::div(L::mul(mr, f), m));
        typename L::V gLow, gHigh;
        L::interleave(g, g, gLow, gHigh);
        L::store(bins, L::mul(low, gLow));
        L::store(bins + L::kLanes, L::mul(high, gHigh));
    }
    return k;
}
