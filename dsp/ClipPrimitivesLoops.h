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

/// The mask of the lanes a law moved: where the sample it stores differs
/// from the one it read (or either is not a number), gathered over a loop.
/// With kNote unset it keeps nothing and costs nothing; noted, `changed`
/// becomes true when any lane moved and is left as it was otherwise.
template <class L, bool kNote> struct MovedLanes {
    typename L::V mask;
    [[gnu::always_inline]] LANES_LOOPS_TARGET inline MovedLanes() : mask(L::zero()) {}
    [[gnu::always_inline]] LANES_LOOPS_TARGET inline void note(typename L::V read,
                                                               typename L::V stored) {
        if constexpr (kNote) {
            mask = L::either(mask, L::differ(stored, read));
        }
    }
    [[gnu::always_inline]] LANES_LOOPS_TARGET inline void into(bool* changed) const {
        if constexpr (kNote) {
            if (L::any(mask))
                *changed = true;
        }
    }
};

/// out[i] = the samples (x or from·fromScale) limited to
/// [−e[i]·scale·lower, e[i]·scale·upper]; with kNote, whether any moved into
/// `changed` (MovedLanes).
template <class L, bool kNote>
LANES_LOOPS_TARGET int clampEnvelope(int i, int to, const float* x, const float* e, float* out,
                                     float scale, float upper, float lower, const float* from,
                                     float fromScale, bool* changed) {
    const typename L::V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    MovedLanes<L, kNote> moved;
    i = eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, typename L::V v) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            const typename L::V t = L::mul(L::load(e + j), s);
            const typename L::V y =
                L::higherOf(L::lowerOf(v, L::mul(t, u)), L::negate(L::mul(t, l)));
            L::store(out + j, y);
            moved.note(v, y);
        });
    moved.into(changed);
    return i;
}

/// clampEnvelope of x in place, with the partials `four` of the clamped
/// samples' squares, as squareSums takes them.
template <class L>
LANES_LOOPS_TARGET int clampEnvelopeSquares(int i, int to, float* x, const float* e, float scale,
                                            float upper, float lower, float* four) {
    const typename L::V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    auto q = lanes::QuadSums<L>::of(four);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V t = L::mul(L::load(e + i), s);
        const typename L::V y =
            L::higherOf(L::lowerOf(L::load(x + i), L::mul(t, u)), L::negate(L::mul(t, l)));
        L::store(x + i, y);
        q.add(i, L::mul(y, y));
    }
    q.to(four);
    return i;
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
/// what it removed into residue; with kNote, whether any moved into
/// `changed` (MovedLanes).
template <class L, bool kNote>
LANES_LOOPS_TARGET int hardClip(int i, int to, float* x, const float* r, float* residue,
                                float scale, float upper, float lower, const float* from,
                                float fromScale, bool* changed) {
    const typename L::V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    MovedLanes<L, kNote> moved;
    i = eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, typename L::V v) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            const typename L::V t = L::mul(L::load(r + j), s);
            const typename L::V y =
                L::lowerOf(L::higherOf(v, L::negate(L::mul(t, l))), L::mul(t, u));
            L::store(residue + j, L::abs(L::sub(v, y)));
            L::store(x + j, y);
            moved.note(v, y);
        });
    moved.into(changed);
    return i;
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

// The laws below keep the floats each path has always given, which differ
// where a sample is not a number or is a zero of the other sign than its
// bound: the plain path takes std::min, std::max and exact quotients, the
// vector widths the minimum and maximum instructions and, in the soft laws,
// the reciprocal estimates.

/// std::min(a, b) on the plain path, the minimum instruction (lowerOf) at the
/// vector widths.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pathMin(typename L::V a,
                                                                      typename L::V b) {
    if constexpr (L::kLanes == 1) {
        return L::laneMin(a, b);
    } else {
        return L::lowerOf(a, b);
    }
}

/// std::max(a, b) on the plain path, the maximum instruction (higherOf) at
/// the vector widths.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pathMax(typename L::V a,
                                                                      typename L::V b) {
    if constexpr (L::kLanes == 1) {
        return L::laneMax(a, b);
    } else {
        return L::higherOf(a, b);
    }
}

/// 1 / v: exact on the plain path, the processor's estimate at the vector
/// widths.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pathReciprocal(typename L::V v) {
    if constexpr (L::kLanes == 1) {
        return L::div(L::all(1.0f), v);
    } else {
        return L::reciprocalEstimate(v);
    }
}

/// a / b on the plain path, a times the estimate of 1 / b at the vector widths.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pathQuotient(typename L::V a,
                                                                           typename L::V b) {
    if constexpr (L::kLanes == 1) {
        return L::div(a, b);
    } else {
        return L::mul(a, L::reciprocalEstimate(b));
    }
}

/// The soft law on the samples (x or from·fromScale) with t = r·scale: the
/// hard clip y0 to [−t·lower, t·upper], then part of what it removed, d,
/// given back by q = min(|d| / (residue + 1), softness) as e = (1 / (1 − q)
/// − 1)·d within ±|y0|; x = y0 − e, residue = |d + e|. With kNote, whether
/// any sample moved into `changed` (MovedLanes).
template <class L, bool kNote>
LANES_LOOPS_TARGET int softClip(int i, int to, float* x, const float* r, float* residue,
                                float scale, float upper, float lower, float softness,
                                const float* from, float fromScale, bool* changed) {
    using V = typename L::V;
    constexpr int kAll = (1 << L::kLanes) - 1;
    const V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    const V k = L::all(softness), one = L::all(1.0f);
    // A sample strictly inside its bounds is its own y0, so d = +0, and after
    // a residue (never negative) below 3·10^38 the quotient of |d| is +0 and
    // q = min(+0, softness): e is e0 = (1 / (1 − q) − 1)·(+0), a zero, held
    // to [−|y0|, |y0|], which the path's minimum and maximum make e0 held to
    // [−0, +0] as far as y0 − e can tell (e0 itself for a nonzero y0), and
    // what the sample removes, |d + e|, is +0. Most vectors hold nothing but
    // such samples.
    const V q0 = pathMin<L>(L::zero(), k);
    const V e0 = L::mul(L::sub(pathReciprocal<L>(L::sub(one, q0)), one), L::zero());
    const V insideE = pathMin<L>(pathMax<L>(e0, L::negate(L::zero())), L::zero());
    MovedLanes<L, kNote> moved;
    i = eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, V v) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            const V t = L::mul(L::load(r + j), s);
            const V lo = L::negate(L::mul(t, l)), hi = L::mul(t, u);
            const V before = L::load(residue + j);
            const V inside = L::both(L::greater(v, lo), L::greater(hi, v));
            if (L::laneBits(L::both(inside, L::greater(L::all(3.0e38f), before))) == kAll) {
                L::store(x + j, L::sub(v, insideE));
                L::store(residue + j, L::zero());
                return;
            }
            const V y0 = pathMin<L>(pathMax<L>(v, lo), hi);
            const V d = L::sub(v, y0);
            const V q = pathMin<L>(pathQuotient<L>(L::abs(d), L::add(before, one)), k);
            const V a = L::abs(y0);
            V e = L::mul(L::sub(pathReciprocal<L>(L::sub(one, q)), one), d);
            e = pathMin<L>(pathMax<L>(e, L::negate(a)), a);
            const V y = L::sub(y0, e);
            L::store(x + j, y);
            L::store(residue + j, L::abs(L::add(d, e)));
            moved.note(v, y);
        });
    moved.into(changed);
    return i;
}

/// x at p limited to [lo, hi] lane by lane (the upper bound first).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void clampQuarter(float* p, typename L::V hi,
                                                                   typename L::V lo) {
    L::store(p, pathMax<L>(pathMin<L>(L::load(p), hi), lo));
}

/// The four-times oversampled clamp of x, envelope value e[i / 4] serving
/// samples i .. i + 3: x limited to [−t·lower, t·upper], t = e·scale (the
/// upper bound first). A step takes kLanes envelope values, their bounds
/// formed once and spread over the 4·kLanes samples they serve. From a
/// multiple of four.
template <class L>
LANES_LOOPS_TARGET int clampOversampled4(int i, int to, float* x, const float* e, float scale,
                                         float upper, float lower) {
    using V = typename L::V;
    constexpr int kStep = 4 * L::kLanes;
    const V s = L::all(scale), u = L::all(upper), l = L::all(lower);
    for (int k = i >> 2; i + kStep <= to; i += kStep, k += L::kLanes) {
        const V t = L::mul(L::load(e + k), s);
        const V hi = L::mul(t, u), lo = L::negate(L::mul(t, l));
        float* p = x + i;
        clampQuarter<L>(p, L::template spreadQuarter<0>(hi), L::template spreadQuarter<0>(lo));
        clampQuarter<L>(p + L::kLanes, L::template spreadQuarter<1>(hi),
                        L::template spreadQuarter<1>(lo));
        clampQuarter<L>(p + 2 * L::kLanes, L::template spreadQuarter<2>(hi),
                        L::template spreadQuarter<2>(lo));
        clampQuarter<L>(p + 3 * L::kLanes, L::template spreadQuarter<3>(hi),
                        L::template spreadQuarter<3>(lo));
    }
    return i;
}

/// The twice oversampled clamp of x, window value w[i / 2]·t serving samples
/// i and i + 1, to [−v·down, v·up] (the lower bound first). A step takes at
/// least one pair, its bounds formed once. From a multiple of four.
template <class L>
LANES_LOOPS_TARGET int clampOversampled2(int i, int to, float* x, const float* w, float t,
                                         float up, float down) {
    using V = typename L::V;
    constexpr int kStep = L::kLanes < 2 ? 2 : L::kLanes;
    const V s = L::all(t), u = L::all(up), l = L::all(down);
    for (int k = i >> 1; i + kStep <= to; i += kStep, k += kStep / 2) {
        const V v = L::mul(L::loadDoubled(w + k), s);
        const V lo = L::negate(L::mul(v, l)), hi = L::mul(v, u);
        for (int j = i; j < i + kStep; j += L::kLanes) {
            L::store(x + j, pathMin<L>(pathMax<L>(L::load(x + j), lo), hi));
        }
    }
    return i;
}

/// The fold-back of x about t and −t, not past f and −f.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
foldedBack(typename L::V x, typename L::V t, typename L::V f) {
    // t + t is 2·t bit for bit; −(t + t) differs from −2·t only in the sign
    // of a NaN, which the minimum with −f does not pass on.
    const typename L::V t2 = L::add(t, t);
    const typename L::V y = pathMin<L>(pathMax<L>(L::sub(t2, x), f), x);
    return pathMax<L>(pathMin<L>(L::negate(f), L::sub(L::negate(t2), y)), y);
}

/// The fold-back of the twice (kShift 1) or four times (kShift 2)
/// oversampled x, window value v = w[i >> kShift] serving 2 or 4 samples,
/// about v·t, not past v·b. From a multiple of four.
template <class L, int kShift>
LANES_LOOPS_TARGET int foldBackOversampled(int i, int to, float* x, const float* w, float t,
                                           float b) {
    using V = typename L::V;
    const V s = L::all(t), f = L::all(b);
    // The window values a vector takes (none for a lane that shares one with
    // its neighbour: then each lane finds its own).
    constexpr int kValues = L::kLanes >> kShift;
    const float* at = w + (i >> kShift);
    for (; i + L::kLanes <= to; i += L::kLanes, at += kValues) {
        if constexpr (kValues == 0) {
            at = w + (i >> kShift);
        }
        const V v = kShift == 1 ? L::loadDoubled(at) : L::loadQuadrupled(at);
        L::store(x + i, foldedBack<L>(L::load(x + i), L::mul(v, s), L::mul(v, f)));
    }
    return i;
}

/// The hard law of the four-times clips on samples a, bounds [−v·l, v·u]:
/// the clipped samples, what it removed (its magnitude) into `removed`.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
hardLaw4(typename L::V a, typename L::V v, typename L::V u, typename L::V l,
         typename L::V& removed) {
    const typename L::V y = pathMin<L>(pathMax<L>(a, L::negate(L::mul(v, l))), L::mul(v, u));
    removed = L::abs(L::sub(a, y));
    return y;
}

/// The four-times oversampled hard clip of the samples (x or from·fromScale)
/// to [−v·down, v·up], v = w[i / 4]·t, into x, what it removed into residue.
/// From a multiple of four.
template <class L>
LANES_LOOPS_TARGET int hardClipOversampled4(int i, int to, float* x, const float* w,
                                            float* residue, float t, float up, float down,
                                            const float* from, float fromScale) {
    using V = typename L::V;
    const V s = L::all(t), u = L::all(up), l = L::all(down);
    return eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, V a) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            V removed;
            L::store(x + j, hardLaw4<L>(a, L::mul(L::loadQuadrupled(w + (j >> 2)), s), u, l,
                                        removed));
            L::store(residue + j, removed);
        });
}

/// 1 / v exactly with kExact, else from the processor's estimate refined by
/// one Newton step (at every width: the oversampled soft law's own).
template <class L, bool kExact>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V refinedReciprocal(typename L::V v) {
    if constexpr (kExact) {
        return L::div(L::all(1.0f), v);
    } else {
        const typename L::V r = L::reciprocalEstimate(v);
        return L::mul(r, L::sub(L::all(2.0f), L::mul(v, r)));
    }
}

/// The soft law of softClip on four-times oversampled samples a, bounds
/// [−v·l, v·u], knee kk, its quotients as refinedReciprocal gives them: the
/// clipped samples; `residue` (what the pass before removed) becomes what
/// this one removes.
template <class L, bool kExact>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
softLaw4(typename L::V a, typename L::V v, typename L::V u, typename L::V l, typename L::V kk,
         typename L::V& residue) {
    using V = typename L::V;
    constexpr int kAll = (1 << L::kLanes) - 1;
    const V one = L::all(1.0f);
    const V lo = L::negate(L::mul(v, l)), hi = L::mul(v, u);
    // A sample strictly inside its bounds is its own y0, so d = +0, and
    // after a residue below 3·10^38 q = +0: the quotient of 1 − q is that
    // of 1 for every such sample, and most vectors hold nothing else. Their
    // e is then (1/1 − 1)·(+0), a zero, held to [−|a|, |a|], and what they
    // remove, |d + e|, is +0. At a vector width they come out as they came
    // in: a − e is a for a sample that is not zero, and for a zero sample
    // |a| is +0 and the bounds (of two equal values, the bound) hold e to
    // +0, so that a − e is a too. The plain path's bounds keep e's own sign
    // there, which turns a −0 whose e is −0.
    const V inside = L::both(L::greater(a, lo), L::greater(hi, a));
    if (L::laneBits(L::both(inside, L::greater(L::all(3.0e38f), residue))) == kAll) {
        residue = L::zero();
        if constexpr (L::kLanes == 1) {
            const V m = L::abs(a);
            const V e0 = L::mul(L::sub(refinedReciprocal<L, kExact>(one), one), L::zero());
            return L::sub(a, pathMin<L>(pathMax<L>(e0, L::negate(m)), m));
        } else {
            return a;
        }
    }
    const V y0 = pathMin<L>(pathMax<L>(a, lo), hi);
    const V d = L::sub(a, y0);
    const V m = L::abs(y0);
    const V q =
        pathMin<L>(L::mul(L::abs(d), refinedReciprocal<L, kExact>(L::add(residue, one))), kk);
    V e = L::mul(L::sub(refinedReciprocal<L, kExact>(L::sub(one, q)), one), d);
    e = pathMin<L>(pathMax<L>(e, L::negate(m)), m);
    residue = L::abs(L::add(d, e));
    return L::sub(y0, e);
}

/// The soft law of softClip on the four-times oversampled samples (x or
/// from·fromScale), v = w[i / 4]·t, its quotients as refinedReciprocal
/// gives them. From a multiple of four.
template <class L, bool kExact>
LANES_LOOPS_TARGET int softClipOversampled4(int i, int to, float* x, const float* w,
                                            float* residue, float t, float up, float down,
                                            float k, const float* from, float fromScale) {
    using V = typename L::V;
    const V s = L::all(t), u = L::all(up), l = L::all(down), kk = L::all(k);
    return eachSamples<L>(
        i, to, x, from,
        fromScale, [&](int j, V a) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            V r = L::load(residue + j);
            L::store(x + j,
                     softLaw4<L, kExact>(a, L::mul(L::loadQuadrupled(w + (j >> 2)), s), u, l, kk, r));
            L::store(residue + j, r);
        });
}

/// law(phase, a, v, residue) on four-times oversampled samples held as
/// their four phases of n (sample 4q + r at from[r·n + q], read times
/// fromScale), v = w[q]·t, the results into x in the same order, the
/// residue too (sample 4q + r at residue[r·n + q]). With `frame` set, phase 0
/// is formed from the frame as it is read, n·frame[q] + (−1)^q·nyquist (the
/// product, then the sum), and from holds only phases 1 to 3; x may then be
/// the frame. From phase position i.
template <class L, class Law>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline int
eachPhaseSamples(int i, int to, int n, float* x, const float* w, float* residue, float t,
                 const float* from, float fromScale, const float* frame, float nyquist,
                 Law&& law) {
    using V = typename L::V;
    const V s = L::all(t), fs = L::all(fromScale), g = L::all(static_cast<float>(n));
    // (−1)^q · nyquist for the lanes of a vector from an even and an odd q.
    const V fromEven = L::fromLanes([&](int j) { return (j & 1) != 0 ? -nyquist : nyquist; });
    const V fromOdd = L::fromLanes([&](int j) { return (j & 1) != 0 ? nyquist : -nyquist; });
    const auto run = [&](auto kFrame) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        for (; i + L::kLanes <= to; i += L::kLanes) {
            const V v = L::mul(L::load(w + i), s);
            const auto phase = [&](int p, V a) __attribute__((always_inline)) LANES_LOOPS_TARGET {
                V r = L::load(residue + p * n + i);
                L::store(x + p * n + i, law(p, a, v, r));
                L::store(residue + p * n + i, r);
            };
            if constexpr (decltype(kFrame)::value) {
                const V alternation = (i & 1) != 0 ? fromOdd : fromEven;
                phase(0, L::mul(L::add(L::mul(L::load(frame + i), g), alternation), fs));
            } else {
                phase(0, L::mul(L::load(from + i), fs));
            }
            for (int p = 1; p < 4; ++p)
                phase(p, L::mul(L::load(from + p * n + i), fs));
        }
        return i;
    };
    return frame != nullptr ? run(std::true_type{}) : run(std::false_type{});
}

/// hardClipOversampled4 on samples held as phases (eachPhaseSamples).
template <class L>
LANES_LOOPS_TARGET int hardClipPhases4(int i, int to, int n, float* x, const float* w,
                                       float* residue, float t, float up, float down,
                                       const float* from, float fromScale, const float* frame,
                                       float nyquist) {
    using V = typename L::V;
    const V u = L::all(up), l = L::all(down);
    return eachPhaseSamples<L>(
        i, to, n, x, w, residue, t, from, fromScale, frame, nyquist,
        [&](int, V a, V v, V& r) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            return hardLaw4<L>(a, v, u, l, r);
        });
}

/// softClipOversampled4 on samples held as phases (eachPhaseSamples); with
/// kExactAfterPhase0 the quotients of phases 1 to 3 exact (the plain path's
/// last three samples).
template <class L, bool kExactAfterPhase0>
LANES_LOOPS_TARGET int softClipPhases4(int i, int to, int n, float* x, const float* w,
                                       float* residue, float t, float up, float down, float k,
                                       const float* from, float fromScale, const float* frame,
                                       float nyquist) {
    using V = typename L::V;
    const V u = L::all(up), l = L::all(down), kk = L::all(k);
    return eachPhaseSamples<L>(
        i, to, n, x, w, residue, t, from, fromScale, frame, nyquist,
        [&](int p, V a, V v, V& r) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            if (kExactAfterPhase0 && p > 0)
                return softLaw4<L, true>(a, v, u, l, kk, r);
            return softLaw4<L, false>(a, v, u, l, kk, r);
        });
}

/// The vector widths' limits of the packed spectrum s, float i on: each
/// float times min(c / |its bin|, 1), the root and quotient exact, the bin's
/// power re² + im² formed in both of its lanes (a one-lane form has no
/// neighbour; the plain path keeps its own bin loop). For the curve, c is
/// the float's own curve entry (times factor with kScaled).
///
/// Two vectors at a time share one root and one quotient per bin: its two
/// lanes' powers are the same sum and its two curve floats the same value,
/// so the gain taken of the bins side by side and spread back to both floats
/// is each lane's own. The bins stand side by side within each half of the
/// vectors only (in an order of their own at eight lanes, the same for the
/// spectrum's floats and the curve's), which saves the crossings of the
/// halves that the bins' own order takes, and which a gain per bin does not
/// need.
///
/// With kSkipUnder, vectors whose every bin has a power of at most c² (c
/// not negative) keep their floats without a root, a quotient or a store:
/// their gains are 1, but for a bin just under its curve, whose quotient
/// could round to one step below 1. For spectra that mostly sit under their
/// curve, as the sub-frames of a clipped frame do; elsewhere the test costs
/// about what it saves.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline bool underCurve(typename L::V power,
                                                                 typename L::V c) {
    return !L::any(L::either(L::greater(power, L::mul(c, c)), L::less(c, L::zero())));
}

template <class L, bool kScaled, bool kSkipUnder>
LANES_LOOPS_TARGET int curveLimit(int i, int to, float* s, const float* curve, float factor) {
    using V = typename L::V;
    const V f = L::all(factor), one = L::all(1.0f);
    for (; i + 2 * L::kLanes <= to; i += 2 * L::kLanes) {
        const V x0 = L::load(s + i), x1 = L::load(s + i + L::kLanes);
        V re, im, c, second, g0, g1;
        L::deinterleaveWithinHalves(x0, x1, re, im);
        L::deinterleaveWithinHalves(L::load(curve + i), L::load(curve + i + L::kLanes), c,
                                    second);
        if constexpr (kScaled) {
            c = L::mul(c, f);
        }
        const V power = L::add(L::mul(re, re), L::mul(im, im));
        if constexpr (kSkipUnder) {
            if (underCurve<L>(power, c))
                continue;
        }
        const V root = L::sqrt(power);
        const V g = L::lowerOf(L::div(c, root), one);
        L::interleaveWithinHalves(g, g, g0, g1);
        L::store(s + i, L::mul(x0, g0));
        L::store(s + i + L::kLanes, L::mul(x1, g1));
    }
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const V x = L::load(s + i);
        V c = L::load(curve + i);
        if constexpr (kScaled) {
            c = L::mul(c, f);
        }
        const V sq = L::mul(x, x);
        const V power = L::add(sq, L::swapNeighbours(sq));
        if constexpr (kSkipUnder) {
            if (underCurve<L>(power, c))
                continue;
        }
        const V g = L::lowerOf(L::div(c, L::sqrt(power)), one);
        L::store(s + i, L::mul(x, g));
    }
    return i;
}

/// The bins from i on whose mark is above 0.5 (a mark that is not a number
/// is not), appended in ascending order at bins[*n], *n counting them: a
/// whole vector of marks per test, the lanes' bits walked where any is set.
template <class L>
LANES_LOOPS_TARGET int markedBinsOf(int i, int to, const float* marks, std::int32_t* bins,
                                    int* n) {
    const typename L::V half = L::all(0.5f);
    int count = *n;
    for (; i + L::kLanes <= to; i += L::kLanes) {
        for (unsigned bits = static_cast<unsigned>(L::laneBits(L::greater(L::load(marks + i), half)));
             bits != 0; bits &= bits - 1)
            bins[count++] = i + std::countr_zero(bits);
    }
    *n = count;
    return i;
}

/// For the reference, c = factor·|the reference's bin|.
template <class L>
LANES_LOOPS_TARGET int referenceLimit(int i, int to, float* s, const float* ref, float factor) {
    using V = typename L::V;
    const V f = L::all(factor), one = L::all(1.0f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const V x = L::load(s + i), rv = L::load(ref + i);
        const V rq = L::mul(rv, rv), sq = L::mul(x, x);
        const V rMag = L::sqrt(L::add(rq, L::swapNeighbours(rq)));
        const V g = L::lowerOf(
            L::div(L::mul(f, rMag), L::sqrt(L::add(sq, L::swapNeighbours(sq)))), one);
        L::store(s + i, L::mul(x, g));
    }
    return i;
}

/// One run of the scaled overlap-add: v = src·scale, then with kWindow
/// window·v, with kAdd as well dst + window·v, into dst.
template <class L, bool kWindow, bool kAdd>
LANES_LOOPS_TARGET int scaledRun(int i, int to, const float* src, float scale, float* dst,
                                 const float* window) {
    using V = typename L::V;
    const V g = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        V v = L::mul(L::load(src + i), g);
        if constexpr (kWindow) {
            v = L::mul(L::load(window + i), v);
        }
        if constexpr (kAdd) {
            v = L::add(L::load(dst + i), v);
        }
        L::store(dst + i, v);
    }
    return i;
}

/// The first position from i on where !(out ≤ w·t) (NaN among them), else
/// where the whole vectors end.
template <class L>
LANES_LOOPS_TARGET int firstAboveLimit(int i, int to, const float* out, const float* w,
                                       float t) {
    constexpr int kAll = (1 << L::kLanes) - 1;
    const typename L::V tv = L::all(t);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const int above =
            ~L::laneBits(L::atLeast(L::mul(L::load(w + i), tv), L::load(out + i))) & kAll;
        if (above != 0) {
            return i + __builtin_ctz(static_cast<unsigned>(above));
        }
    }
    return i;
}

/// The first position from j on where neither out nor |x| is above lim,
/// else where the whole vectors end.
template <class L>
LANES_LOOPS_TARGET int firstNotAbove(int j, int to, const float* out, const float* x, float lim) {
    constexpr int kAll = (1 << L::kLanes) - 1;
    const typename L::V l = L::all(lim);
    for (; j + L::kLanes <= to; j += L::kLanes) {
        const int under = ~L::laneBits(L::either(L::greater(L::load(out + j), l),
                                                 L::greater(L::abs(L::load(x + j)), l))) &
                          kAll;
        if (under != 0) {
            return j + __builtin_ctz(static_cast<unsigned>(under));
        }
    }
    return j;
}

// The sums below keep a value at position i (from the loop's first, a
// multiple of four) in partial sum i mod 4 of lanes::QuadSums, so that every
// width adds each partial's values in the same order; `four` holds the four
// partials between calls.

/// The partials `four` of x[i]².
template <class L> LANES_LOOPS_TARGET int squareSums(int i, int to, const float* x, float* four) {
    auto s = lanes::QuadSums<L>::of(four);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V v = L::load(x + i);
        s.add(i, L::mul(v, v));
    }
    s.to(four);
    return i;
}

/// band = src·scale, rest −= band, and with kSquares the partials `four` of
/// band² (without, `four` is left as it was).
template <class L, bool kSquares>
LANES_LOOPS_TARGET int scaledSplitRun(int i, int to, const float* src, float scale, float* band,
                                      float* rest, float* four) {
    const typename L::V g = L::all(scale);
    auto s = lanes::QuadSums<L>::of(four);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V v = L::mul(L::load(src + i), g);
        L::store(band + i, v);
        L::store(rest + i, L::sub(L::load(rest + i), v));
        if constexpr (kSquares) {
            s.add(i, L::mul(v, v));
        }
    }
    if constexpr (kSquares) {
        s.to(four);
    }
    return i;
}

/// The partials `squares` of v² and `weighted` of w[i]²·v², v = x[i]·scale.
template <class L>
LANES_LOOPS_TARGET int laneSquares(int i, int to, const float* x, const float* w, float scale,
                                   float* weighted, float* squares) {
    const typename L::V k = L::all(scale);
    auto a = lanes::QuadSums<L>::of(weighted), b = lanes::QuadSums<L>::of(squares);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V v = L::mul(L::load(x + i), k), g = L::load(w + i);
        const typename L::V sq = L::mul(v, v);
        b.add(i, sq);
        if constexpr (L::kLanes == 1) {
            // The plain sums keep the term's NaN in `weighted` where both
            // are NaN (in `squares` the partial's), as they always have.
            weighted[i & 3] = lanes::addInOrder(L::mul(L::mul(g, g), sq), weighted[i & 3]);
        } else {
            a.add(i, L::mul(L::mul(g, g), sq));
        }
    }
    if constexpr (L::kLanes != 1) {
        a.to(weighted);
    }
    b.to(squares);
    return i;
}

/// The magnitude of each packed bin of v in both of its lanes, as the
/// reciprocal of the root reciprocal estimate of re² + im² (0 stays 0).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pairMagnitude(typename L::V v) {
    const typename L::V sq = L::mul(v, v);
    return L::reciprocalEstimate(
        L::rootReciprocalEstimate(lanes::addInOrder(L::swapNeighbours(sq), sq)));
}

/// The vector widths' band magnitude sums over the packed bins of t, c and
/// m, float i on (a bin in two lanes, its power re² + im² in both): the
/// partials four[0 .. 19] of |T|, |C|, |M|, max(|C| − |T|, 0) and
/// max(|M| − |T|, 0), each magnitude as pairMagnitude gives it.
template <class L>
LANES_LOOPS_TARGET int bandMagnitudeSums(int i, int to, const float* t, const float* c,
                                         const float* m, float* four) {
    using V = typename L::V;
    const V zero = L::zero();
    auto s1 = lanes::QuadSums<L>::of(four), s2 = lanes::QuadSums<L>::of(four + 4);
    auto s3 = lanes::QuadSums<L>::of(four + 8), s4 = lanes::QuadSums<L>::of(four + 12);
    auto s5 = lanes::QuadSums<L>::of(four + 16);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const V mt = pairMagnitude<L>(L::load(t + i));
        const V mc = pairMagnitude<L>(L::load(c + i));
        const V mm = pairMagnitude<L>(L::load(m + i));
        s1.add(i, mt);
        s2.add(i, mc);
        s3.add(i, mm);
        s4.add(i, L::higherOf(L::sub(mc, mt), zero));
        s5.add(i, L::higherOf(L::sub(mm, mt), zero));
    }
    s1.to(four);
    s2.to(four + 4);
    s3.to(four + 8);
    s4.to(four + 12);
    s5.to(four + 16);
    return i;
}

/// a + b with a's NaN kept where both are NaN; one lane in the form that
/// suits a chain of sums.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V keptSum(typename L::V a,
                                                                       typename L::V b) {
    if constexpr (L::kLanes == 1) {
        return lanes::chainedAddInOrder(a, b);
    } else {
        return lanes::addInOrder(a, b);
    }
}

/// The running sums of L::kLanes rows side by side, one row a lane, each
/// lane adding and subtracting its row's powers as the plain sums of one row
/// do (bin 0's neighbourhood from bin 0 up, then for each bin the power
/// entering added and the power leaving subtracted), so every width gives
/// every row the plain floats. The sums of rows j < count go to levels[j].
/// The rows are turned into `lanes` (kLanes · (half + 1) floats, bin k's
/// powers at kLanes · k) a block of kLanes bins at a time; the sums are
/// turned back in the registers a block at a time. One lane reads its row
/// where it is and leaves `lanes` alone.
template <class L>
LANES_LOOPS_TARGET void rowRunningSums(const float* const* powers, int half, int width, int count,
                                       float* const* levels, float* lanes) {
    using V = typename L::V;
    constexpr int W = L::kLanes;
    static_assert(L::kBlock == W, "a block turns kLanes rows of kLanes bins");
    const int bins = half + 1;
    V block[W];
    const float* p = powers[0];
    if constexpr (W > 1) {
        int k = 0;
        for (; k + W <= bins; k += W) {
            for (int j = 0; j < W; ++j) {
                block[j] = L::load(powers[j] + k);
            }
            L::transposeBlock(block);
            for (int s = 0; s < W; ++s) {
                L::store(lanes + W * (k + s), block[s]);
            }
        }
        for (; k < bins; ++k) {
            for (int j = 0; j < W; ++j) {
                lanes[W * k + j] = powers[j][k];
            }
        }
        p = lanes;
    }
    // The sum's NaN is kept where both are NaN, as the plain sums have
    // always kept it.
    V e = L::zero();
    for (int j = 0; j <= (width < half ? width : half); ++j) {
        e = keptSum<L>(e, L::load(p + W * j));
    }
    const auto step = [&](int k) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        if (k > 0) {
            if (k + width <= half) {
                e = keptSum<L>(e, L::load(p + W * (k + width)));
            }
            if (k - width - 1 >= 0) {
                e = L::sub(e, L::load(p + W * (k - width - 1)));
            }
        }
    };
    int k = 0;
    for (; k + W <= bins; k += W) {
        for (int s = 0; s < W; ++s) {
            step(k + s);
            block[s] = e;
        }
        L::transposeBlock(block);
        for (int j = 0; j < count; ++j) {
            L::store(levels[j] + k, block[j]);
        }
    }
    if constexpr (W > 1) {
        // The bins short of a whole block: their sums through the start of
        // `lanes` once its powers are used up.
        const int rest = bins - k;
        for (int s = 0; s < rest; ++s) {
            step(k + s);
            block[s] = e;
        }
        for (int s = 0; s < rest; ++s) {
            L::store(lanes + W * s, block[s]);
        }
        for (int s = 0; s < rest; ++s) {
            for (int j = 0; j < count; ++j) {
                levels[j][k + s] = lanes[W * s + j];
            }
        }
    }
}

/// The extremes of z = y·scale / (0.9·w + 0.1) lane by lane, carried in
/// high[0 .. kLanes − 1] and low[0 .. kLanes − 1]. higherOf(z, hi) and
/// lowerOf(z, lo) keep the running extreme where z is not beyond it, as
/// std::max and std::min keep theirs: a quotient that is not a number never
/// enters.
template <class L>
LANES_LOOPS_TARGET int crestLanes(int i, int to, const float* y, const float* w, float scale,
                                  float* high, float* low) {
    using V = typename L::V;
    const V a = L::all(0.9f), b = L::all(0.1f), k = L::all(scale);
    V hi = L::load(high), lo = L::load(low);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const V z = L::div(L::mul(L::load(y + i), k), L::add(L::mul(a, L::load(w + i)), b));
        hi = L::higherOf(z, hi);
        lo = L::lowerOf(z, lo);
    }
    L::store(high, hi);
    L::store(low, lo);
    return i;
}

/// The downward walk of markUnderPeaks over whole vectors from the level at
/// `k` (k + 1 a multiple of kLanes) down to level 0, `hold` the largest level
/// above them: each lane's largest level from it up within the vector
/// (suffixHighest) and above it (the hold carried down in every lane); for
/// levels that are 0 or above, where any order gives the same largest.
template <class L>
LANES_LOOPS_TARGET void underPeaksDown(float* level, const float* weight, int k, float ratio,
                                       float hold) {
    using V = typename L::V;
    const V r = L::all(ratio), one = L::all(1.0f);
    V carry = L::all(hold);
    for (; k >= L::kLanes - 1; k -= L::kLanes) {
        const int at = k - (L::kLanes - 1);
        const V l = L::load(level + at);
        const V m = L::higherOf(lanes::suffixHighest(l), carry);
        carry = L::all(L::firstLane(m));
        L::store(level + at, L::select(L::atLeast(L::mul(r, m), l), one, L::load(weight + at)));
    }
}

/// The first sweep of a long limit run over [j, to), four lanes: the lanes
/// of Σ max(x − w·t[c], 0) for the three thresholds t[c] into
/// sums[4c .. 4c + 3], each lane adding its samples in order (the sweep of
/// positiveExcesses), and, in the same sweep, removed += std::max(x − out, 0)
/// sample by sample in order.
template <class L>
LANES_LOOPS_TARGET int excessesAndRemovedLanes(int j, int to, const float* x, const float* w,
                                               const float* out, const float* t, float* sums,
                                               float& removed) {
    static_assert(L::kLanes == 4, "the lanes of positiveExcesses");
    const auto zero = L::zero();
    const auto t0 = L::all(t[0]), t1 = L::all(t[1]), t2 = L::all(t[2]);
    auto a0 = zero, a1 = zero, a2 = zero;
    float r = removed;
    for (; j + 4 <= to; j += 4) {
        const auto xj = L::load(x + j), wj = L::load(w + j);
        a0 = L::add(a0, L::higherOf(L::sub(xj, L::mul(wj, t0)), zero));
        a1 = L::add(a1, L::higherOf(L::sub(xj, L::mul(wj, t1)), zero));
        a2 = L::add(a2, L::higherOf(L::sub(xj, L::mul(wj, t2)), zero));
        // The amount removed never falls below +0, and adding a cut of ±0
        // leaves it as it is: four cuts that are all 0 (most of a run's
        // samples stay within their limit) are passed over.
        const auto cuts = L::laneMax(L::sub(xj, L::load(out + j)), zero);
        if (!L::any(L::differ(cuts, zero)))
            continue;
        alignas(16) float cut[4];
        L::toLanes(cuts, cut);
        r += cut[0];
        r += cut[1];
        r += cut[2];
        r += cut[3];
    }
    L::toLanes(a0, sums);
    L::toLanes(a1, sums + 4);
    L::toLanes(a2, sums + 8);
    removed = r;
    return j;
}

/// *count += the number of x[k] below `limit` for k in [k, to).
template <class L>
LANES_LOOPS_TARGET int countUnderLanes(int k, int to, const float* x, float limit, int* count) {
    const auto under = L::all(limit);
    int c = 0;
    for (; k + L::kLanes <= to; k += L::kLanes)
        c += __builtin_popcount(static_cast<unsigned>(L::laneBits(L::less(L::load(x + k), under))));
    *count += c;
    return k;
}
