// The clipper engine's bin magnitudes and band moves, written once against
// the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width
// gives each value the floats the plain path gives on one processor (the
// root estimate is the processor's own).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// mag[k] = |bin k| + 1e-8 for bins [k, to) of the packed spectrum `s`:
/// the power's reciprocal square root estimate refined by one Newton step,
/// times the power; a bin whose power is not above 0 (or not a number) has
/// magnitude 0.
template <class L>
LANES_LOOPS_TARGET int magnitudeLanes(int k, int to, const float* s, float* mag) {
    const typename L::V half = L::all(0.5f), threeHalves = L::all(1.5f), tiny = L::all(1e-8f),
                        zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(s + 2 * k, re, im);
        const typename L::V p = L::add(L::mul(re, re), L::mul(im, im));
        typename L::V r = L::rootReciprocalEstimate(p);
        r = L::mul(r, L::sub(threeHalves, L::mul(L::mul(L::mul(half, p), r), r)));
        L::store(mag + k, L::add(L::both(L::mul(p, r), L::greater(p, zero)), tiny));
    }
    return k;
}

/// out[i] = a[i]·w[i] over [i, to).
template <class L>
LANES_LOOPS_TARGET int weightedInto(int i, int to, const float* a, const float* w, float* out) {
    for (; i + L::kLanes <= to; i += L::kLanes)
        L::store(out + i, L::mul(L::load(a + i), L::load(w + i)));
    return i;
}

/// The band an inverse left unscaled in t moved from a to b over [i, to):
/// v = t·scale (times w with kWeighted), a −= v, b += v.
template <class L, bool kWeighted>
LANES_LOOPS_TARGET int moveBandLanes(int i, int to, const float* t, float scale, const float* w,
                                     float* a, float* b) {
    const auto g = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        auto v = L::mul(L::load(t + i), g);
        if constexpr (kWeighted)
            v = L::mul(v, L::load(w + i));
        L::store(a + i, L::sub(L::load(a + i), v));
        L::store(b + i, L::add(L::load(b + i), v));
    }
    return i;
}

/// The treble held to its segment limits and put back into B over [m, to),
/// positions m of one run: B −= tw, tw held to ±w·sv, B += tw, each the
/// floats of the three passes apart. With kRamp, sv = lead·ramp[m] +
/// trail·steps[m], else lead.
template <class L, bool kRamp>
LANES_LOOPS_TARGET int holdTrebleLanes(int m, int to, float* B, float* tw, const float* w,
                                       float lead, float trail, const float* ramp,
                                       const float* steps) {
    const auto a = L::all(lead), b = L::all(trail);
    for (; m + L::kLanes <= to; m += L::kLanes) {
        auto sv = a;
        if constexpr (kRamp)
            sv = L::add(L::mul(a, L::load(ramp + m)), L::mul(b, L::load(steps + m)));
        const auto lim = L::mul(L::load(w + m), sv);
        const auto t = L::load(tw + m);
        const auto held = L::laneMin(L::laneMax(t, L::negate(lim)), lim);
        L::store(tw + m, held);
        L::store(B + m, L::add(L::sub(L::load(B + m), t), held));
    }
    return m;
}

/// B = (B − tw) + tw over [i, to): the treble taken out and put back.
template <class L>
LANES_LOOPS_TARGET int restoreTrebleLanes(int i, int to, float* B, const float* tw) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto t = L::load(tw + i);
        L::store(B + i, L::add(L::sub(L::load(B + i), t), t));
    }
    return i;
}

/// A band filter's ramp over bins [k, to) of the packed spectra: with q =
/// (k − from)/span, out_k = in_k · q rising (kRising) or in_k · (1 − q)
/// falling, both halves of each bin; `out` may be `in` (the quotient is
/// exact, so every width gives the plain path's floats).
template <class L, bool kRising>
LANES_LOOPS_TARGET int bandRampLanes(int k, int to, int from, float span, const float* in,
                                     float* out) {
    using V = typename L::V;
    const V one = L::all(1.0f), den = L::all(span);
    const V offsets = L::fromLanes([](int l) { return static_cast<float>(l); });
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const V q = L::div(L::add(L::all(static_cast<float>(k - from)), offsets), den);
        const V g = kRising ? q : L::sub(one, q);
        V re, im;
        L::deinterleave(in + 2 * k, re, im);
        L::interleave(out + 2 * k, L::mul(re, g), L::mul(im, g));
    }
    return k;
}
