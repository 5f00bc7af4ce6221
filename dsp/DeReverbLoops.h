// The de-reverberator's spectral subtraction and sample loops, each written
// once against the lane types of platform/Lanes.h (see dsp/LaneWidths.h):
// every width gives each bin and sample the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins [k, to) of the packed spectrum `s`: the envelope moves on to
/// max(m × level, envelope × decay) (higherOf with std::max's operand
/// order), m = |bin|, and with kScale the bin is scaled by
/// (max(0, m − envelope) + 1e-5) / (m + 1e-5).
template <class L, bool kScale>
LANES_LOOPS_TARGET int envelopeLanes(int k, int to, float* s, float* envelope, float decay,
                                     float level) {
    const typename L::V d = L::all(decay), l = L::all(level), tiny = L::all(1e-5f),
                        zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        float* bins = s + 2 * k;
        const typename L::V low = L::load(bins), high = L::load(bins + L::kLanes);
        typename L::V re, im;
        L::deinterleave(low, high, re, im);
        const typename L::V m = L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
        const typename L::V e = L::higherOf(L::mul(m, l), L::mul(L::load(envelope + k), d));
        L::store(envelope + k, e);
        if constexpr (kScale) {
            const typename L::V above = L::higherOf(zero, L::sub(m, e));
            const typename L::V f = L::div(L::add(above, tiny), L::add(m, tiny));
            typename L::V fLow, fHigh;
            L::interleave(f, f, fLow, fHigh);
            L::store(bins, L::mul(low, fLow));
            L::store(bins + L::kLanes, L::mul(high, fHigh));
        }
    }
    return k;
}

/// dst[i] (+ with kAdd) = a[i] × (t[i] × g) × b[i] for samples [i, to).
template <class L, bool kAdd>
LANES_LOOPS_TARGET int overlapAddLanes(int i, int to, const float* t, float g, float* dst,
                                       const float* a, const float* b) {
    const typename L::V gv = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V value =
            L::mul(L::mul(L::load(a + i), L::mul(L::load(t + i), gv)), L::load(b + i));
        L::store(dst + i, kAdd ? L::add(L::load(dst + i), value) : value);
    }
    return i;
}

/// out[i] = x[i] × u[i] × w[i] for samples [i, to).
template <class L>
LANES_LOOPS_TARGET int windowTwiceLanes(int i, int to, const float* x, const float* u,
                                        const float* w, float* out) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(out + i, L::mul(L::mul(L::load(x + i), L::load(u + i)), L::load(w + i)));
    }
    return i;
}
