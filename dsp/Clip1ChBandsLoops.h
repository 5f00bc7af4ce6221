// The clipper engine's band-pass loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// value the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// sq[i] = 1 / std::max(w[i]², 10⁻³⁰) over [i, to) (the quotient is exact).
template <class L> LANES_LOOPS_TARGET int inverseSquares(int i, int to, const float* w, float* sq) {
    const auto one = L::all(1.0f), tiny = L::all(1e-30f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::load(w + i);
        L::store(sq + i, L::div(one, L::laneMax(L::mul(v, v), tiny)));
    }
    return i;
}

/// The distortion limit's segment energies over segments [j, to), one
/// segment a lane, each lane with the plain sums in their order: for segment
/// j (samples 25j .. 25j + 49) e1[j] = √(0.001 + Σ a²·sq), e2[j] =
/// √(0.001 + Σ b²·sq), and peak = std::max(peak, √(0.001 + Σ a²)) taken in
/// segment order.
template <class L>
LANES_LOOPS_TARGET int segmentEnergyLanes(int j, int to, const float* a, const float* b,
                                          const float* sq, float* e1, float* e2, float& peak) {
    using V = typename L::V;
    constexpr int W = L::kLanes;
    for (; j + W <= to; j += W) {
        const float *as[W], *bs[W], *qs[W];
        for (int l = 0; l < W; ++l) {
            as[l] = a + 25 * (j + l);
            bs[l] = b + 25 * (j + l);
            qs[l] = sq + 25 * (j + l);
        }
        V sa = L::all(0.001f), sb = sa, plain = sa;
        auto add = [&](V av, V bv, V qv) LANES_LOOPS_TARGET {
            const V a2 = L::mul(av, av);
            sa = L::add(sa, L::mul(a2, qv));
            sb = L::add(sb, L::mul(L::mul(bv, bv), qv));
            plain = L::add(plain, a2);
        };
        int t = 0;
        for (; t + L::kBlock <= 50; t += L::kBlock) {
            V av[L::kBlock], bv[L::kBlock], qv[L::kBlock];
            L::columns(as, t, av);
            L::columns(bs, t, bv);
            L::columns(qs, t, qv);
            for (int u = 0; u < L::kBlock; ++u)
                add(av[u], bv[u], qv[u]);
        }
        for (; t < 50; ++t)
            add(L::fromLanes([&](int l) { return as[l][t]; }),
                L::fromLanes([&](int l) { return bs[l][t]; }),
                L::fromLanes([&](int l) { return qs[l][t]; }));
        L::store(e1 + j, L::sqrt(sa));
        L::store(e2 + j, L::sqrt(sb));
        alignas(32) float levels[W];
        L::toLanes(L::sqrt(plain), levels);
        for (const float level : levels)
            peak = std::max(peak, level);
    }
    return j;
}

/// The band mix's peak weights over bins [k, to) of the packed spectrum s:
/// |s_k| + 10⁻⁸, or with the shape |s_k|·eq·((tone − 1)·q + 1) + 10⁻⁸.
template <class L>
LANES_LOOPS_TARGET int peakWeightLanes(int k, int to, const float* s, const float* eq,
                                       const float* tone, float q, bool plain, float* weights) {
    const auto qv = L::all(q), one = L::all(1.0f), tiny = L::all(1e-8f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(s + 2 * k, re, im);
        // re² first where both squares are NaN, as the plain magnitude has it.
        auto m = L::sqrt(lanes::addInOrder(L::mul(re, re), L::mul(im, im)));
        if (!plain) {
            const auto shape = L::add(L::mul(L::sub(L::load(tone + k), one), qv), one);
            m = L::mul(L::mul(m, L::load(eq + k)), shape);
        }
        L::store(weights + k, L::add(m, tiny));
    }
    return k;
}

/// dst[i] += src[i] over [i, to).
template <class L> LANES_LOOPS_TARGET int addInto(int i, int to, float* dst, const float* src) {
    for (; i + L::kLanes <= to; i += L::kLanes)
        L::store(dst + i, L::add(L::load(dst + i), L::load(src + i)));
    return i;
}

/// The four-times treble products' sums over [i, to): d2 = h + t + v, m = x + d2.
template <class L>
LANES_LOOPS_TARGET int trebleSumLanes(int i, int to, const float* x, const float* h, const float* t,
                                      const float* v, float* d2, float* m) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto s = L::add(L::add(L::load(h + i), L::load(t + i)), L::load(v + i));
        L::store(d2 + i, s);
        L::store(m + i, L::add(L::load(x + i), s));
    }
    return i;
}

/// What the clipped sums m and d2 hold beyond the bands under them, each
/// band sum held to ±32768·w: d1 = m − held(x + h + t), d2 −= held(h + t),
/// over [i, to).
template <class L>
LANES_LOOPS_TARGET int trebleProductLanes(int i, int to, const float* x, const float* h,
                                          const float* t, const float* w, const float* m,
                                          float* d1, float* d2) {
    const auto full = L::all(32768.0f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto lim = L::mul(full, L::load(w + i));
        const auto low = L::negate(lim);
        const auto ht = L::add(L::load(h + i), L::load(t + i));
        const auto all = L::add(L::add(L::load(x + i), L::load(h + i)), L::load(t + i));
        L::store(d1 + i, L::sub(L::load(m + i), L::laneMin(L::laneMax(all, low), lim)));
        L::store(d2 + i, L::sub(L::load(d2 + i), L::laneMin(L::laneMax(ht, low), lim)));
    }
    return i;
}

/// A band an inverse left unscaled in t taken out of `rest` over [i, to):
/// v = t·scale into band, rest −= v; with kSum as well sum = (v + rest) +
/// other.
template <class L, bool kSum>
LANES_LOOPS_TARGET int takeBandLanes(int i, int to, const float* t, float scale, float* band,
                                     float* rest, const float* other, float* sum) {
    const auto g = L::all(scale);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(t + i), g);
        const auto r = L::sub(L::load(rest + i), v);
        L::store(band + i, v);
        L::store(rest + i, r);
        if constexpr (kSum)
            L::store(sum + i, L::add(L::add(v, r), L::load(other + i)));
    }
    return i;
}

/// The distortion limit's spread of segment energies over segments [j, to),
/// one segment a lane, for segments whose 16 neighbours on each side are all
/// counted: sp[j] = Σ (1 − 0.05·|d|)·|e[j + d] − e[j]| over d = −16 .. 16,
/// summed in that order as the plain loop over the neighbours sums it.
template <class L>
LANES_LOOPS_TARGET int segmentSpreadLanes(int j, int to, const float* e, float* sp) {
    for (; j + L::kLanes <= to; j += L::kLanes) {
        const auto own = L::load(e + j);
        auto sum = L::zero();
        for (int d = -16; d <= 16; ++d) {
            const auto weight = L::all(1.0f - 0.05f * static_cast<float>(d < 0 ? -d : d));
            sum = L::add(sum, L::mul(weight, L::abs(L::sub(L::load(e + j + d), own))));
        }
        L::store(sp + j, sum);
    }
    return j;
}

/// The treble restore's rising blend over bins [k, to) of the packed spectra
/// r and x: with g = (k − from + 1)/span, x_k = r_k·(1 − g) + x_k·g for both
/// halves of each bin (the quotient is exact, so every width gives the plain
/// path's floats).
template <class L>
LANES_LOOPS_TARGET int blendRampLanes(int k, int to, int from, float span, const float* r,
                                      float* x) {
    using V = typename L::V;
    const V one = L::all(1.0f), den = L::all(span);
    const V offsets = L::fromLanes([](int l) { return static_cast<float>(l); });
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const V g = L::div(L::add(L::all(static_cast<float>(k - from + 1)), offsets), den);
        const V keep = L::sub(one, g);
        V rRe, rIm, xRe, xIm;
        L::deinterleave(r + 2 * k, rRe, rIm);
        L::deinterleave(x + 2 * k, xRe, xIm);
        L::interleave(x + 2 * k, L::add(L::mul(rRe, keep), L::mul(xRe, g)),
                      L::add(L::mul(rIm, keep), L::mul(xIm, g)));
    }
    return k;
}

/// The distortion limit's hold of the treble contribution z over segments
/// [j, to): segment j's 25 samples from 37 + 25j on held to ±w·level, level
/// = (1 − 0.04·m)·lim[j + 1] + 0.04·m·lim[j + 2] at its m-th sample, as
/// std::min(std::max(z, −t), t). Each segment is taken whole, its last
/// samples one at a time with the same operations.
template <class L>
LANES_LOOPS_TARGET int crossfadeHoldLanes(int j, int to, const float* w, const float* lim,
                                          float* z) {
    using V = typename L::V;
    constexpr int kLength = 25;
    const V offsets = L::fromLanes([](int l) { return static_cast<float>(l); });
    const V one = L::all(1.0f), slope = L::all(0.04f);
    for (; j < to; ++j) {
        const float from = lim[j + 1], toward = lim[j + 2];
        const V a = L::all(from), b = L::all(toward);
        const int i0 = 37 + kLength * j;
        int m = 0;
        for (; m + L::kLanes <= kLength; m += L::kLanes) {
            const V c = L::mul(slope, L::add(L::all(static_cast<float>(m)), offsets));
            const V t =
                L::mul(L::load(w + i0 + m), L::add(L::mul(L::sub(one, c), a), L::mul(c, b)));
            L::store(z + i0 + m, L::laneMin(L::laneMax(L::load(z + i0 + m), L::negate(t)), t));
        }
        for (; m < kLength; ++m) {
            const float c = 0.04f * static_cast<float>(m);
            const float t = w[i0 + m] * ((1.0f - c) * from + c * toward);
            z[i0 + m] = std::min(std::max(z[i0 + m], -t), t);
        }
    }
    return j;
}

/// segmentSpreadLanes for the segments [j, to) some of whose neighbours are
/// missing: only neighbours k within 1 .. last are counted. `padded` holds
/// the energies from its 16th float on (padded[16 + k] = e[k]), with 16
/// floats of any value on both sides; a neighbour not counted adds +0,
/// which leaves the sum (never below +0) as the plain sum over the counted
/// ones, in the same order, has it.
template <class L>
LANES_LOOPS_TARGET int segmentSpreadEdgeLanes(int j, int to, const float* padded, int last,
                                              float* sp) {
    const float* e = padded + 16;
    const auto offsets = L::fromLanes([](int l) { return static_cast<float>(l); });
    const auto lowest = L::all(1.0f), highest = L::all(static_cast<float>(last));
    for (; j + L::kLanes <= to; j += L::kLanes) {
        const auto own = L::load(e + j);
        auto sum = L::zero();
        for (int d = -16; d <= 16; ++d) {
            const auto k = L::add(L::all(static_cast<float>(j + d)), offsets);
            const auto counted = L::both(L::notLess(k, lowest), L::notGreater(k, highest));
            const auto weight = L::all(1.0f - 0.05f * static_cast<float>(d < 0 ? -d : d));
            sum = L::add(sum,
                         L::both(counted, L::mul(weight, L::abs(L::sub(L::load(e + j + d), own)))));
        }
        L::store(sp + j, sum);
    }
    return j;
}

/// The band mix's first two steps in one sweep over [i, to): the low
/// product held to `limit` times the bass and mid, |x + h + t|·limit either
/// way, into ld and added to z; then s = x + h + t + z in that order, y =
/// mix + s and mix = s (the sums of clipper::chosen::sumBands).
template <class L>
LANES_LOOPS_TARGET int lowProductAndMixLanes(int i, int to, const float* x, const float* h,
                                             const float* t, float limit, float* ld, float* z,
                                             float* y, float* mix) {
    const auto lv = L::all(limit);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto bands = L::add(L::add(L::load(x + i), L::load(h + i)), L::load(t + i));
        const auto e = L::mul(L::abs(bands), lv);
        const auto held = L::laneMin(L::laneMax(L::load(ld + i), L::negate(e)), e);
        L::store(ld + i, held);
        const auto zi = L::add(L::load(z + i), held);
        L::store(z + i, zi);
        const auto s = L::add(bands, zi);
        L::store(y + i, L::add(L::load(mix + i), s));
        L::store(mix + i, s);
    }
    return i;
}
