// The noise reducer's bin loops, each written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each bin the
// floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins k .. to − 1 of the packed spectrum `from`, each scaled by its gain,
/// into `to` (which may be `from`); with `before` and `after`, the bins'
/// magnitudes before and after too. The clamps and bounds are the minimum
/// and maximum instructions' own (lowerOf, higherOf), as these bins have
/// always taken them: a NaN in d / max(1, σ) or a bound's operand gives the
/// second operand.
template <class L>
LANES_LOOPS_TARGET int gainBins(int k, int to, const float* from, float* out, const float* minimum,
                                const float* average, const float* sigma, float minMul,
                                float avgMul, float sigMul, float steepness, float* before,
                                float* after) {
    using V = typename L::V;
    const V vMin = L::all(minMul), vAvg = L::all(avgMul);
    const V vSig = L::all(sigMul), vSteep = L::all(steepness);
    const V one = L::all(1.0f), minusOne = L::all(-1.0f);
    const V zero = L::zero(), tiny = L::all(1e-7f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const V lo = L::load(from + 2 * k), hi = L::load(from + 2 * k + L::kLanes);
        V re, im;
        L::deinterleave(lo, hi, re, im);
        const V m = L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
        const V x = L::add(m, tiny);
        const V minV = L::mul(L::load(minimum + k), vMin);
        const V avgV = L::mul(L::load(average + k), vAvg);
        const V sigV = L::mul(L::load(sigma + k), vSig);
        const V d = L::sub(x, avgV);
        const V t = L::lowerOf(L::higherOf(L::div(d, L::higherOf(one, sigV)), minusOne), one);
        const V band = L::mul(L::sub(sigV, L::mul(t, sigV)), vSteep);
        const V a = L::higherOf(L::add(d, band), zero);
        const V b = L::higherOf(L::sub(x, minV), zero);
        const V gain = L::div(L::lowerOf(a, b), x);
        V gainLo, gainHi;
        L::interleave(gain, gain, gainLo, gainHi);
        L::store(out + 2 * k, L::mul(lo, gainLo));
        L::store(out + 2 * k + L::kLanes, L::mul(hi, gainHi));
        if (before) {
            L::store(before + k, m);
            L::store(after + k, L::mul(m, gain));
        }
    }
    return k;
}

/// Groups k .. to − 1 of four magnitudes each into values[k], each summed in
/// bin order from 0, the largest sum joined into `largest` as the plain
/// grouping keeps it: a NaN sum never replaces it and no sum is −0, so the
/// lanes' largest combine in any order.
template <class L>
LANES_LOOPS_TARGET int groupSums(int k, int to, const float* magnitudes, float* values,
                                 float* largest) {
    using V = typename L::V;
    if (k + L::kLanes > to) {
        return k;
    }
    V top = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        V a, b, c, d;
        L::deinterleave4(magnitudes + 4 * k, a, b, c, d);
        const V sum = L::add(L::add(L::add(L::add(L::zero(), a), b), c), d);
        L::store(values + k, sum);
        top = L::higherOf(sum, top);
    }
    *largest = std::max(*largest, L::highestLane(top));
    return k;
}
