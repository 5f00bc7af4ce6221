// The highs engine's loops on one channel's band signals, each written once
// against the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every
// width gives each sample the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// d[i] = the square root of |(t[i] scale) e[i]| with the product's sign,
/// +0 where the product is ±0 or not a number (`t` may be `d`).
template <class L>
LANES_LOOPS_TARGET int signedRoots(int i, int to, const float* t, float scale, float* d,
                                   const float* e) {
    const auto zero = L::zero(), g = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto prod = L::mul(L::mul(L::load(t + i), g), L::load(e + i));
        const auto root = L::sqrt(L::abs(prod));
        const auto positive = L::both(L::greater(prod, zero), root);
        const auto negative = L::both(L::less(prod, zero), L::negate(root));
        L::store(d + i, L::either(positive, negative));
    }
    return i;
}

/// e[i] = t[i] scale and y[i] = |e[i]| (`t` may be `y`).
template <class L>
LANES_LOOPS_TARGET int scaledWithMagnitudes(int i, int to, const float* t, float scale, float* e,
                                            float* y) {
    const auto g = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(t + i), g);
        L::store(e + i, v);
        L::store(y + i, L::abs(v));
    }
    return i;
}

/// y[i] = |t[i] scale| (`t` may be `y`).
template <class L>
LANES_LOOPS_TARGET int scaledMagnitudes(int i, int to, const float* t, float scale, float* y) {
    const auto g = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(y + i, L::abs(L::mul(L::load(t + i), g)));
    }
    return i;
}

/// dst[2 k + e] += y[2 k + e] w(k) for the bins k from i to `to` of packed
/// spectra: w(k) = 1 (`flat`), or (k − from) × step, taken 1 − that with
/// `fall`. The bins' distances from `from`, whole numbers, are counted in
/// floats, exact as the plain path's conversions are.
template <class L>
LANES_LOOPS_TARGET int addWeightedBins(int i, int to, float* dst, const float* y, int from,
                                       float step, bool flat, bool fall) {
    const auto one = L::all(1.0f), g = L::all(step), advance = L::all(static_cast<float>(L::kLanes));
    auto index = L::fromLanes([&](int l) { return static_cast<float>(i - from + l); });
    for (; i + L::kLanes <= to; i += L::kLanes) {
        auto w = one;
        if (!flat) {
            w = L::mul(index, g);
            if (fall)
                w = L::sub(one, w);
        }
        typename L::V first, second;
        L::interleave(w, w, first, second);
        float* d = dst + 2 * i;
        const float* v = y + 2 * i;
        L::store(d, L::add(L::load(d), L::mul(L::load(v), first)));
        L::store(d + L::kLanes, L::add(L::load(d + L::kLanes), L::mul(L::load(v + L::kLanes), second)));
        index = L::add(index, advance);
    }
    return i;
}

/// The lengths of bins from their real and imaginary parts.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V binLengths(typename L::V re,
                                                                          typename L::V im) {
    return L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
}

/// The in-phase share out of the product's bins p3 against the source's x:
/// bin k times 1 − r, r = min(max(|x_k| − |x_k − p_k|, 0) / (|p_k| + 1e-9), 1)
/// (higherOf(v, 0) is std::max(0, v) and lowerOf(v, 1) std::min(1, v), a NaN
/// giving 0 and 1 as there). Each lane takes its own bin, so the bins are
/// split and joined in the width's own lane order.
template <class L> LANES_LOOPS_TARGET int removeInPhase(int k, int to, const float* x, float* p3) {
    using V = typename L::V;
    const V zero = L::zero(), one = L::all(1.0f), tiny = L::all(1e-9f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        float* p = p3 + 2 * k;
        V xr, xi, pr, pi;
        lanes::splitPairs(x + 2 * k, xr, xi);
        lanes::splitPairs(p, pr, pi);
        const V diff = binLengths<L>(L::sub(xr, pr), L::sub(xi, pi));
        const V held = L::higherOf(L::sub(binLengths<L>(xr, xi), diff), zero);
        const V r = L::lowerOf(L::div(held, L::add(binLengths<L>(pr, pi), tiny)), one);
        const V keep = L::sub(one, r);
        V low, high;
        lanes::joinPairs(keep, keep, low, high);
        L::store(p, L::mul(L::load(p), low));
        L::store(p + L::kLanes, L::mul(L::load(p + L::kLanes), high));
    }
    return k;
}
