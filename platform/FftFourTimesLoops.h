// The loops of the four-times transforms (platform/FftFourTimes.cpp), each
// written once against the lane types of platform/Lanes.h: every width gives
// each float the plain path's, the products and sums taken in the order
// written. A loop runs from `i` while a whole vector fits below `to` and
// returns where it stopped.
//
// No include guard: FftFourTimes.cpp includes it once for the plain and
// four-lane widths and once, with FOUR_TIMES_TARGET set to the AVX2 target,
// for the eight-lane width.

/// Bins i.. of `z` = bins of `x` times cos + i·sin (c[k], s[k]).
template <class L>
FOUR_TIMES_TARGET int rotateBins(int i, int to, float* z, const float* x, const float* c,
                                 const float* s) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(x + 2 * i, re, im);
        const auto cv = L::load(c + i), sv = L::load(s + i);
        L::interleave(z + 2 * i, L::sub(L::mul(re, cv), L::mul(im, sv)),
                      L::add(L::mul(re, sv), L::mul(im, cv)));
    }
    return i;
}

/// out[q] = x[q]·g + a for even q, x[q]·g − a for odd q.
template <class L>
FOUR_TIMES_TARGET int scaledWithAlternation(int i, int to, float* out, const float* x, float g,
                                            float a) {
    const auto gv = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const int first = i;
        const auto alternation =
            L::fromLanes([&](int j) { return ((first + j) & 1) != 0 ? -a : a; });
        L::store(out + i, L::add(L::mul(L::load(x + i), gv), alternation));
    }
    return i;
}

/// out[4q + r] = p[r][q]: four phases of N samples into one signal of 4N.
template <class L>
FOUR_TIMES_TARGET int interleaveFour(int i, int to, float* out, const float* const* p) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V a0, a1, b0, b1, lo0, lo1, hi0, hi1;
        // Phases 0 and 2, then 1 and 3, in pairs; the pairs of pairs are the four.
        L::interleave(L::load(p[0] + i), L::load(p[2] + i), a0, a1);
        L::interleave(L::load(p[1] + i), L::load(p[3] + i), b0, b1);
        L::interleave(a0, b0, lo0, lo1);
        L::interleave(a1, b1, hi0, hi1);
        float* o = out + 4 * i;
        L::store(o, lo0);
        L::store(o + L::kLanes, lo1);
        L::store(o + 2 * L::kLanes, hi0);
        L::store(o + 3 * L::kLanes, hi1);
    }
    return i;
}

/// p[r][q] = in[4q + r]: the inverse of interleaveFour.
template <class L>
FOUR_TIMES_TARGET int deinterleaveFour(int i, int to, float* const* p, const float* in) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const float* x = in + 4 * i;
        typename L::V e0, o0, e1, o1, r0, r2, r1, r3;
        L::deinterleave(L::load(x), L::load(x + L::kLanes), e0, o0);
        L::deinterleave(L::load(x + 2 * L::kLanes), L::load(x + 3 * L::kLanes), e1, o1);
        L::deinterleave(e0, e1, r0, r2);
        L::deinterleave(o0, o1, r1, r3);
        L::store(p[0] + i, r0);
        L::store(p[1] + i, r1);
        L::store(p[2] + i, r2);
        L::store(p[3] + i, r3);
    }
    return i;
}

/// Bins i.. of `out` = y[0] + Σ conj(t_r)·y[r], r = 1..3, where t_r is
/// cos + i·sin from t[2r − 2] and t[2r − 1].
template <class L>
FOUR_TIMES_TARGET int joinPhases(int i, int to, float* out, const float* const* y,
                                 const float* const* t) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(y[0] + 2 * i, re, im);
        for (int r = 1; r < 4; ++r) {
            typename L::V a, b;
            L::deinterleave(y[r] + 2 * i, a, b);
            const auto c = L::load(t[2 * r - 2] + i), s = L::load(t[2 * r - 1] + i);
            re = L::add(re, L::add(L::mul(c, a), L::mul(s, b)));
            im = L::add(im, L::sub(L::mul(c, b), L::mul(s, a)));
        }
        L::interleave(out + 2 * i, re, im);
    }
    return i;
}
