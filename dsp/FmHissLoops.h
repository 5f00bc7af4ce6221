// The hiss reducer's per-bin measures and removal, each written once against
// the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width
// gives each bin the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// |re + i im|.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V binMagnitude(typename L::V re,
                                                                            typename L::V im) {
    return L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
}

/// The side measures of bins [k, to) of the interleaved stereo spectrum `s`
/// (left re, im, right re, im a bin): the channels' average magnitude, their
/// sum, the side level r × min and its shaped form min(2 r³, 1) × min, with
/// r = (average − |mid| + 1e-7) / (min + 1e-7) growing as the channels differ
/// (min as lowerOf(right, left), std::min(left, right)).
template <class L>
LANES_LOOPS_TARGET int sideLanes(int k, int to, const float* s, float* average, float* pair,
                                 float* side, float* shaped, float* sortedSide,
                                 float* sortedShaped) {
    const typename L::V half = L::all(0.5f), tiny = L::all(1e-7f), two = L::all(2.0f),
                        one = L::all(1.0f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V lre, lim, rre, rim;
        L::deinterleave4(s + 4 * k, lre, lim, rre, rim);
        const typename L::V ml = binMagnitude<L>(lre, lim), mr = binMagnitude<L>(rre, rim);
        const typename L::V a = L::mul(half, L::add(ml, mr));
        const typename L::V mn = L::lowerOf(mr, ml);
        const typename L::V mid =
            binMagnitude<L>(L::mul(half, L::add(lre, rre)), L::mul(half, L::add(lim, rim)));
        const typename L::V ratio = L::div(L::add(L::sub(a, mid), tiny), L::add(mn, tiny));
        const typename L::V sideLevel = L::mul(ratio, mn);
        const typename L::V cube = L::mul(L::mul(L::mul(two, ratio), ratio), ratio);
        const typename L::V shapedLevel = L::mul(L::lowerOf(one, cube), mn);
        L::store(average + k, a);
        L::store(pair + k, L::add(ml, mr));
        L::store(side + k, sideLevel);
        L::store(shaped + k, shapedLevel);
        L::store(sortedSide + k, sideLevel);
        L::store(sortedShaped + k, shapedLevel);
    }
    return k;
}

/// The removal from bins [k, to) of `s`: each channel loses sc = q / (a +
/// 1e-7) of itself, q = min(a, max(min(shapedLevel, shaped), min(estimate,
/// side)) × strength), the louder loss cut to g times the other (never to a
/// zero one) and the two losses' common part kept; a bin whose average a is
/// below 1e-12 loses nothing. sums[0 .. 2] take the removed magnitudes, the
/// pairs' magnitudes and their side parts bin by bin in bin order.
template <class L>
LANES_LOOPS_TARGET int removeLanes(int k, int to, float* s, const float* average,
                                   const float* shaped, const float* side, const float* pair,
                                   float shapedLevel, float estimate, float strength, float g,
                                   float* sums) {
    const typename L::V zero = L::zero(), one = L::all(1.0f), gv = L::all(g),
                        shapedV = L::all(shapedLevel), estimateV = L::all(estimate),
                        strengthV = L::all(strength), least = L::all(1e-12f), tiny = L::all(1e-7f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V lre, lim, rre, rim;
        L::deinterleave4(s + 4 * k, lre, lim, rre, rim);
        const typename L::V a = L::load(average + k);
        const typename L::V q =
            L::lowerOf(a, L::mul(L::higherOf(L::lowerOf(shapedV, L::load(shaped + k)),
                                             L::lowerOf(estimateV, L::load(side + k))),
                                 strengthV));
        const typename L::V valid = L::atLeast(a, least);
        const typename L::V sc = L::div(q, L::add(a, tiny));
        typename L::V dlre = L::mul(sc, lre), dlim = L::mul(sc, lim);
        typename L::V drre = L::mul(sc, rre), drim = L::mul(sc, rim);
        const typename L::V ml = binMagnitude<L>(dlre, dlim), mr = binMagnitude<L>(drre, drim);
        const typename L::V gmr = L::mul(gv, mr), gml = L::mul(gv, ml);
        // The louder removal is cut to g times the other (never a zero one).
        const typename L::V leftCut = L::greater(ml, gmr);
        const typename L::V rightCut = L::unless(leftCut, L::greater(mr, gml));
        const typename L::V scaleLeft = L::unless(L::atLeast(zero, ml), leftCut);
        const typename L::V scaleRight = L::unless(L::atLeast(zero, mr), rightCut);
        const typename L::V kl = L::div(gmr, ml), kr = L::div(gml, mr);
        dlre = L::select(scaleLeft, L::mul(dlre, kl), dlre);
        dlim = L::select(scaleLeft, L::mul(dlim, kl), dlim);
        drre = L::select(scaleRight, L::mul(drre, kr), drre);
        drim = L::select(scaleRight, L::mul(drim, kr), drim);
        // No common part in the removal.
        const typename L::V nl = binMagnitude<L>(dlre, dlim), nr = binMagnitude<L>(drre, drim);
        const typename L::V both = L::both(L::greater(nl, zero), L::greater(nr, zero));
        const typename L::V c = L::div(nl, nr);
        const typename L::V c1 = L::add(c, one);
        const typename L::V commonRe = L::div(L::add(dlre, L::mul(c, drre)), c1);
        const typename L::V commonIm = L::div(L::add(dlim, L::mul(c, drim)), c1);
        dlre = L::both(valid, L::select(both, L::sub(dlre, commonRe), dlre));
        dlim = L::both(valid, L::select(both, L::sub(dlim, commonIm), dlim));
        drre = L::both(valid, L::select(both, L::sub(drre, commonRe), drre));
        drim = L::both(valid, L::select(both, L::sub(drim, commonIm), drim));

        const typename L::V p = L::load(pair + k);
        alignas(32) float binRemoved[L::kLanes], binSide[L::kLanes];
        L::toLanes(L::add(binMagnitude<L>(dlre, dlim), binMagnitude<L>(drre, drim)), binRemoved);
        L::toLanes(L::sub(p, binMagnitude<L>(L::add(lre, rre), L::add(lim, rim))), binSide);
        // The sums stay in bin order.
        for (int j = 0; j < L::kLanes; ++j) {
            sums[0] += binRemoved[j];
            sums[1] += pair[k + j];
            sums[2] += binSide[j];
        }
        L::interleave4(s + 4 * k, L::sub(lre, dlre), L::sub(lim, dlim), L::sub(rre, drre),
                       L::sub(rim, drim));
    }
    return k;
}
