// The clip primitives' clamps, laws, bin powers and sums, each written once
// against the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every
// width gives each sample the floats the plain path gives.
//
// The clamps and laws take their bounds with lowerOf and higherOf in the
// operand order of the minimum and maximum instructions: a sample that is
// not a number meets the bound (the upper one first), and of two equal
// values, as +0 and −0, the bound is kept.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// A loop's samples at `i`: with kFrom from[i]·fromScale (an inverse
/// transform's unscaled samples), else x[i].
template <class L, bool kFrom>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
samplesAt(const float* x, const float* from, typename L::V fromScale, int i) {
    return kFrom ? L::mul(L::load(from + i), fromScale) : L::load(x + i);
}

/// step(i, samples) for each whole vector of samples from i below `to`, the
/// samples read as samplesAt gives them, kFrom chosen once for the call;
/// returns where it stopped.
template <class L, class Step>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline int
eachSamples(int i, int to, const float* x, const float* from, float fromScale, Step&& step) {
    const typename L::V fs = L::all(fromScale);
    const auto run = [&](auto kFrom) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        for (; i + L::kLanes <= to; i += L::kLanes) {
            step(i, samplesAt<L, decltype(kFrom)::value>(x, from, fs, i));
        }
        return i;
    };
    return from ? run(std::true_type{}) : run(std::false_type{});
}

/// out[i] = the samples (x or from·fromScale) limited to
/// [−e[i]·scale·lower, e[i]·scale·upper].
template <class L>
LANES_LOOPS_TARGET int clampEnvelope(int i, int to, const float* x, const float* e, float* out,
                                     float scale, float upper, float lower, const float* from,
                                     float fromScale) {
    const typename L::V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    return eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, typename L::V v) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            const typename L::V t = L::mul(L::load(e + j), s);
            L::store(out + j, L::higherOf(L::lowerOf(v, L::mul(t, u)), L::negate(L::mul(t, l))));
        });
}

/// Fold-back of the samples about t = r·scale and −t, not past f = r·foldFloor
/// and −f, into x.
template <class L>
LANES_LOOPS_TARGET int foldBack(int i, int to, float* x, const float* r, float scale,
                                float foldFloor, const float* from, float fromScale) {
    const typename L::V s = L::all(scale), ff = L::all(foldFloor), two = L::all(2.0f);
    return eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, typename L::V v) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            const typename L::V rv = L::load(r + j);
            const typename L::V t2 = L::mul(two, L::mul(rv, s));
            const typename L::V f = L::mul(rv, ff);
            const typename L::V y = L::lowerOf(L::higherOf(L::sub(t2, v), f), v);
            const typename L::V low = L::sub(L::negate(t2), y);
            L::store(x + j, L::higherOf(L::lowerOf(L::negate(f), low), y));
        });
}

/// The hard clip of the samples to [−t·lower, t·upper] (t = r·scale) into x,
/// what it removed into residue.
template <class L>
LANES_LOOPS_TARGET int hardClip(int i, int to, float* x, const float* r, float* residue,
                                float scale, float upper, float lower, const float* from,
                                float fromScale) {
    const typename L::V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    return eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, typename L::V v) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            const typename L::V t = L::mul(L::load(r + j), s);
            const typename L::V y =
                L::lowerOf(L::higherOf(v, L::negate(L::mul(t, l))), L::mul(t, u));
            L::store(residue + j, L::abs(L::sub(v, y)));
            L::store(x + j, y);
        });
}

/// power[k] = |bin k|² of the packed spectrum s, and with kRoot its root.
template <class L, bool kRoot>
LANES_LOOPS_TARGET int powersOfBins(int k, int to, const float* s, float* power) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(s + 2 * k, re, im);
        const typename L::V p = L::add(L::mul(re, re), L::mul(im, im));
        L::store(power + k, kRoot ? L::sqrt(p) : p);
    }
    return k;
}

/// Bin k of the packed spectrum x becomes bin k of `other` where its power
/// is the larger (a tie or a power that is not a number keeps x's bin).
template <class L> LANES_LOOPS_TARGET int louderBins(int k, int to, float* x, const float* other) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V xr, xi, orr, oi;
        L::deinterleave(x + 2 * k, xr, xi);
        L::deinterleave(other + 2 * k, orr, oi);
        const typename L::V take = L::greater(L::add(L::mul(orr, orr), L::mul(oi, oi)),
                                              L::add(L::mul(xr, xr), L::mul(xi, xi)));
        L::interleave(x + 2 * k, L::select(take, orr, xr), L::select(take, oi, xi));
    }
    return k;
}

/// s = low + upperBass + mid + treble in that order; out = extra + s; extra = s.
template <class L>
LANES_LOOPS_TARGET int sumFourBands(int i, int to, float* out, const float* low, const float* ub,
                                    const float* mid, const float* treble, float* extra) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V s =
            L::add(L::add(L::add(L::load(low + i), L::load(ub + i)), L::load(mid + i)),
                   L::load(treble + i));
        L::store(out + i, L::add(L::load(extra + i), s));
        L::store(extra + i, s);
    }
    return i;
}
