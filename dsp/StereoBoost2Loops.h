// The stereo limiter's loops over bins, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// bin the floats the plain path gives (std::max(a, b) is laneMax(a, b),
// std::min likewise).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The powers of bins [k, k + L::kLanes) of both planes of `s`: the louder
/// channel's (`perChannel`) or their sum.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pairPowers(const float* s, int k,
                                                                          bool perChannel) {
    typename L::V re, im;
    L::deinterleave(s + 2 * k, re, im);
    const auto l = L::add(L::mul(re, re), L::mul(im, im));
    L::deinterleave(s + kPlane + 2 * k, re, im);
    const auto r = L::add(L::mul(re, re), L::mul(im, im));
    return perChannel ? L::laneMax(l, r) : L::add(l, r);
}

/// The reference's magnitudes a = sqrt(power) + 1e-9.
template <class L>
LANES_LOOPS_TARGET int referenceLevels(int k, int to, const float* reference, bool perChannel,
                                       float* a) {
    const auto tiny = L::all(1e-9f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        L::store(a + k, L::add(L::sqrt(pairPowers<L>(reference, k, perChannel)), tiny));
    }
    return k;
}

/// Both planes' bins scaled by min(envelope · multiplier / q, 1), q their
/// magnitude + 1e-9.
template <class L>
LANES_LOOPS_TARGET int limitBins(int k, int to, float* processed, const float* envelope,
                                 float multiplier, bool perChannel) {
    const auto tiny = L::all(1e-9f), m = L::all(multiplier), one = L::all(1.0f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto limit = L::mul(L::load(envelope + k), m);
        const auto q = L::add(L::sqrt(pairPowers<L>(processed, k, perChannel)), tiny);
        const auto g = L::laneMin(L::div(limit, q), one);
        typename L::V low, high;
        L::interleave(g, g, low, high);
        for (float* s : {processed + 2 * k, processed + kPlane + 2 * k}) {
            L::store(s, L::mul(L::load(s), low));
            L::store(s + L::kLanes, L::mul(L::load(s + L::kLanes), high));
        }
    }
    return k;
}
