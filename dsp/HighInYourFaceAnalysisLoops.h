// The highs engine's analysis loops on packed spectra and magnitudes, each
// written once against the lane types of platform/Lanes.h (see
// dsp/LaneWidths.h): every width gives each bin the floats the plain path
// gives. laneMax(best, v) is std::max(best, v) and laneMin(g, 1) is
// std::min(g, 1), NaN operands included.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins k .. k + kLanes − 1 of the packed spectrum y times the gains g.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void scaleBinPairs(float* y, int k,
                                                                    typename L::V g) {
    typename L::V low, high;
    L::interleave(g, g, low, high);
    L::store(y + 2 * k, L::mul(L::load(y + 2 * k), low));
    L::store(y + 2 * k + L::kLanes, L::mul(L::load(y + 2 * k + L::kLanes), high));
}

/// out[k] = |a_k| × scale, or |a_k + b_k| × scale where b is given.
template <class L>
LANES_LOOPS_TARGET int scaledBinMagnitudes(int k, int to, const float* a, const float* b,
                                           float scale, float* out) {
    const typename L::V g = L::all(scale);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(a + 2 * k, re, im);
        if (b) {
            typename L::V bRe, bIm;
            L::deinterleave(b + 2 * k, bRe, bIm);
            re = L::add(re, bRe);
            im = L::add(im, bIm);
        }
        L::store(out + k, L::mul(L::sqrt(L::add(L::mul(re, re), L::mul(im, im))), g));
    }
    return k;
}

/// Bin k of the packed spectrum y times weights[k] × g.
template <class L>
LANES_LOOPS_TARGET int weighBins(int k, int to, float* y, const float* weights, float g) {
    const typename L::V by = L::all(g);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        scaleBinPairs<L>(y, k, L::mul(L::load(weights + k), by));
    }
    return k;
}

/// The hole analysis's first gains: min(gA (times gB when `shaped`), 1) ×
/// strength on the magnitudes `mag` and the packed spectrum y.
template <class L>
LANES_LOOPS_TARGET int holeGains(int k, int to, const float* gainsA, const float* gainsB,
                                 bool shaped, float strength, float* mag, float* y) {
    const typename L::V one = L::all(1.0f), by = L::all(strength);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V ga = L::load(gainsA + k);
        if (shaped) {
            ga = L::mul(L::load(gainsB + k), ga);
        }
        const typename L::V g = L::mul(L::laneMin(ga, one), by);
        L::store(mag + k, L::mul(L::load(mag + k), g));
        scaleBinPairs<L>(y, k, g);
    }
    return k;
}

/// The fill curve: curve[k] = the largest of ratio[k + o] × taper[o + reach]
/// over o = −reach ... reach in that order, from 0 (`ratio` zero-padded by
/// reach on both sides). Four vectors' bins a step side by side, then one.
template <class L, int kReach>
LANES_LOOPS_TARGET int fillCurve(int k, int to, const float* ratio, const float* taper,
                                 float* curve) {
    constexpr int W = L::kLanes;
    for (; k + 4 * W <= to; k += 4 * W) {
        typename L::V best[4] = {L::zero(), L::zero(), L::zero(), L::zero()};
        const float* r = ratio + k;
        for (int o = -kReach; o <= kReach; ++o) {
            const typename L::V t = L::all(taper[o + kReach]);
            for (int j = 0; j < 4; ++j) {
                best[j] = L::laneMax(best[j], L::mul(L::load(r + o + j * W), t));
            }
        }
        for (int j = 0; j < 4; ++j) {
            L::store(curve + k + j * W, best[j]);
        }
    }
    for (; k + W <= to; k += W) {
        typename L::V best = L::zero();
        for (int o = -kReach; o <= kReach; ++o) {
            best = L::laneMax(best, L::mul(L::load(ratio + k + o), L::all(taper[o + kReach])));
        }
        L::store(curve + k, best);
    }
    return k;
}

/// The gain windows' source terms of kGroups groups of kLanes neighbouring
/// bins from k, every window whole (d bins before its bin): the sum of
/// `sourceB` in bin order from 1, its peak joined with twice the bin's own
/// value, and the peak of `weighed`. Each lane takes its own window; the
/// groups run side by side.
template <class L, int kGroups>
LANES_LOOPS_TARGET void sourceWindowGroups(const float* sourceB, const float* weighed, int d, int k,
                                           float* sumB, float* peakB, float* peakA) {
    constexpr int W = L::kLanes;
    typename L::V total[kGroups], peak[kGroups], bound[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        total[g] = peak[g] = bound[g] = L::all(1.0f);
    }
    for (int i = 0; i < d; ++i) {
        for (int g = 0; g < kGroups; ++g) {
            const int at = k + W * g - d + i;
            const typename L::V v = L::load(sourceB + at);
            total[g] = L::add(total[g], v);
            peak[g] = L::laneMax(peak[g], v);
            bound[g] = L::laneMax(bound[g], L::load(weighed + at));
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        const int at = k + W * g;
        L::store(sumB + at, total[g]);
        L::store(peakA + at, bound[g]);
        const typename L::V twice = L::mul(L::all(2.0f), L::load(sourceB + at));
        L::store(peakB + at, L::laneMax(twice, peak[g]));
    }
}

/// sourceWindowGroups over bins k .. to − 1, two groups a step, then one;
/// returns the first bin left.
template <class L>
LANES_LOOPS_TARGET int sourceWindowRun(int k, int to, const float* sourceB, const float* weighed,
                                       int d, float* sumB, float* peakB, float* peakA) {
    for (; k + 2 * L::kLanes <= to; k += 2 * L::kLanes) {
        sourceWindowGroups<L, 2>(sourceB, weighed, d, k, sumB, peakB, peakA);
    }
    for (; k + L::kLanes <= to; k += L::kLanes) {
        sourceWindowGroups<L, 1>(sourceB, weighed, d, k, sumB, peakB, peakA);
    }
    return k;
}

/// The half-spacing sums of kGroups groups of kLanes bins 2 (m + l) +
/// parity from m: each the sum from 1, in bin order, of the `length` source
/// values before m + l. The groups run side by side.
template <class L, int kGroups>
LANES_LOOPS_TARGET void halfWindowGroups(const float* source, int length, int m, int parity,
                                         float* sumHalf) {
    constexpr int W = L::kLanes;
    typename L::V total[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        total[g] = L::all(1.0f);
    }
    for (int i = 0; i < length; ++i) {
        for (int g = 0; g < kGroups; ++g) {
            total[g] = L::add(total[g], L::load(source + m + W * g - length + i));
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        alignas(32) float totals[W];
        L::toLanes(total[g], totals);
        for (int l = 0; l < W; ++l) {
            sumHalf[2 * (m + W * g + l) + parity] = totals[l];
        }
    }
}

/// halfWindowGroups for the m whose last bin 2 (m + kLanes − 1) + parity
/// lies below n, two groups a step, then one; returns the first m left.
template <class L>
LANES_LOOPS_TARGET int halfWindowRun(int m, int n, const float* source, int length, int parity,
                                     float* sumHalf) {
    constexpr int W = L::kLanes;
    for (; 2 * (m + 2 * W - 1) + parity < n; m += 2 * W) {
        halfWindowGroups<L, 2>(source, length, m, parity, sumHalf);
    }
    for (; 2 * (m + W - 1) + parity < n; m += W) {
        halfWindowGroups<L, 1>(source, length, m, parity, sumHalf);
    }
    return m;
}

/// The gain windows' pair of four-lane groups: lane q of eight (q in
/// 0 .. 7) the sum from 1, in i order, of from[q + i] for i in [0, count),
/// and its peak from 1 (laneMax order: the value first), into totals and
/// peaks (eight floats each, 32-byte aligned). Four lanes take the two
/// halves side by side, eight take them at once.
template <class L>
LANES_LOOPS_TARGET void windowPairRun(const float* from, int count, float* totals, float* peaks) {
    constexpr int W = L::kLanes;
    constexpr int kGroups = 8 / W;
    typename L::V total[kGroups], peak[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        total[g] = L::all(1.0f);
        peak[g] = total[g];
    }
    for (int i = 0; i < count; ++i) {
        for (int g = 0; g < kGroups; ++g) {
            const typename L::V v = L::load(from + W * g + i);
            total[g] = L::add(total[g], v);
            peak[g] = L::higherOf(v, peak[g]);
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        L::toLanes(total[g], totals + W * g);
        L::toLanes(peak[g], peaks + W * g);
    }
}

/// The magnitudes `mag` and the packed spectrum y of bin k times
/// curve[k] × gain.
template <class L>
LANES_LOOPS_TARGET int curveGains(int k, int to, const float* curve, float gain, float* mag,
                                  float* y) {
    const typename L::V by = L::all(gain);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V g = L::mul(L::load(curve + k), by);
        L::store(mag + k, L::mul(L::load(mag + k), g));
        scaleBinPairs<L>(y, k, g);
    }
    return k;
}

/// std::clamp(v, 0, 1) as the minimum and maximum instructions give it, a
/// NaN kept.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V clampUnit(typename L::V v) {
    return L::lowerOf(L::all(1.0f), L::higherOf(L::zero(), v));
}

/// The hole limit of bin k: c × max(gm − src, 0) / gm with gm the generated
/// magnitude + 1 and c = clamp(cap / src − 1, 0, 1) for a source heard above
/// 0, else 1 where the cap is above 0 and 0 where not.
template <class L>
LANES_LOOPS_TARGET int holeLimits(int k, int to, const float* source, const float* generated,
                                  float capScale, float* limit) {
    const typename L::V zero = L::zero(), one = L::all(1.0f), cap = L::all(capScale);
    const typename L::V silent = L::all(capScale > 0.0f ? 1.0f : 0.0f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V src = L::load(source + k);
        const typename L::V c =
            clampUnit<L>(L::select(L::greater(src, zero), L::sub(L::div(cap, src), one), silent));
        const typename L::V gm = L::add(L::load(generated + k), one);
        L::store(limit + k, L::div(L::mul(c, L::higherOf(zero, L::sub(gm, src))), gm));
    }
    return k;
}

/// The hole weights: sqrt(clamp(1 − source[k] / floorLevel, 0, 1)).
template <class L>
LANES_LOOPS_TARGET int holeWeights(int k, int to, const float* source, float floorLevel,
                                   float* weights) {
    const typename L::V one = L::all(1.0f), by = L::all(floorLevel);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V v = L::sub(one, L::div(L::load(source + k), by));
        L::store(weights + k, L::sqrt(clampUnit<L>(v)));
    }
    return k;
}

/// Both frames under the product of the two windows: w = second[i] × cross[i],
/// a[i] = signalA[i] × w and b[i] = signalB[i] × w.
template <class L>
LANES_LOOPS_TARGET int windowedFrames(int i, int to, const float* second, const float* cross,
                                      const float* signalA, const float* signalB, float* a,
                                      float* b) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V w = L::mul(L::load(second + i), L::load(cross + i));
        L::store(a + i, L::mul(L::load(signalA + i), w));
        L::store(b + i, L::mul(L::load(signalB + i), w));
    }
    return i;
}

/// The sorted spectrum's drops: drops[t] = sorted[t + 32] / std::max(sorted[t + 48], 0.0001).
template <class L>
LANES_LOOPS_TARGET int sortedDrops(int t, int to, const float* sorted, float* drops) {
    const typename L::V floor = L::all(0.0001f);
    for (; t + L::kLanes <= to; t += L::kLanes) {
        L::store(drops + t, L::div(L::load(sorted + t + 32), L::laneMax(L::load(sorted + t + 48), floor)));
    }
    return t;
}

/// The largest of 1 and source bins m − 1, m and m + 1 (m = k / 2), in that
/// order, for bins k .. k + kLanes − 1 (2 <= k, k even where kLanes > 1):
/// halfBinReference where its bins need no clamping. higherOf(v, ref) is
/// std::max(ref, v).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V halfBinReferences(const float* source,
                                                                                int k) {
    const float* b = source + k / 2 - 1;
    typename L::V ref = L::higherOf(L::loadDoubled(b), L::all(1.0f));
    ref = L::higherOf(L::loadDoubled(b + 1), ref);
    return L::higherOf(L::loadDoubled(b + 2), ref);
}

/// The peak analysis's limit from bin 2 on: the packed spectrum y of bin k
/// times min(max(am − source[k], 0) / am, reference / am), am the generated
/// magnitude + 1. lowerOf(reach, room) is std::min(room, reach) and
/// higherOf(0, v) std::max(v, 0).
template <class L>
LANES_LOOPS_TARGET int roomLimits(int k, int to, const float* source, const float* generated,
                                  float* y) {
    const typename L::V zero = L::zero(), one = L::all(1.0f);
    for (k = k < 2 ? 2 : k; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V am = L::add(L::load(generated + k), one);
        const typename L::V reach = L::div(halfBinReferences<L>(source, k), am);
        const typename L::V room = L::div(L::higherOf(zero, L::sub(am, L::load(source + k))), am);
        scaleBinPairs<L>(y, k, L::lowerOf(reach, room));
    }
    return k;
}

/// The hole analysis's limit from bin 2 on: the generated magnitudes and the
/// packed spectrum y of bin k times min(limit[k], reference / am), am the
/// generated magnitude + 1 (lowerOf(reach, limit) is std::min(limit, reach)).
template <class L>
LANES_LOOPS_TARGET int holeReachLimits(int k, int to, const float* source, const float* limit,
                                       float* generated, float* y) {
    const typename L::V one = L::all(1.0f);
    for (k = k < 2 ? 2 : k; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V am = L::add(L::load(generated + k), one);
        const typename L::V reach = L::div(halfBinReferences<L>(source, k), am);
        const typename L::V g = L::lowerOf(reach, L::load(limit + k));
        L::store(generated + k, L::mul(L::load(generated + k), g));
        scaleBinPairs<L>(y, k, g);
    }
    return k;
}

/// The second gains from the windows' sums: 2 − min(4 − 4 min(2 sum[k] /
/// sumHalf[k], 1), 1), into `sum`.
template <class L>
LANES_LOOPS_TARGET int gainShares(int k, int to, float* sum, const float* sumHalf) {
    const typename L::V one = L::all(1.0f), two = L::all(2.0f), four = L::all(4.0f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V share =
            L::laneMin(L::div(L::mul(two, L::load(sum + k)), L::load(sumHalf + k)), one);
        L::store(sum + k, L::sub(two, L::laneMin(L::sub(four, L::mul(four, share)), one)));
    }
    return k;
}

/// Bin j of lagWalk: each group's envelope, its term and its sum. Lane l of
/// group g holds lag w0 + kLanes g + l; the first group's envelopes are the
/// running maxima of power[j + w0 − 1 ..] joined with `runMax[j]` (the
/// envelope of lag w0 − 1) where kCarried, each later group's its group
/// before's joined with the largest of the kLanes bins its lags add (`tops`).
/// Where kMasked, bins past n − w hold no envelope and a lane's terms start at
/// bin w + 1. Where kCarries, runMax[j] becomes the envelope of the last lag.
template <class L, int kGroups, bool kMasked, bool kCarried, bool kCarries>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void
lagStep(const float* power, const float* tops, float* runMax, int j, int n, int w0,
        const typename L::V* lags, typename L::V* sum, typename L::V* previous) {
    using V = typename L::V;
    constexpr int W = L::kLanes;
    V envelope = lanes::runningHigher(L::load(power + j + w0 - 1));
    if constexpr (kCarried) {
        envelope = L::higherOf(envelope, L::all(runMax[j]));
    }
    // Unrolled, so that the groups' sums and envelopes stay in registers.
#pragma GCC unroll 10
    for (int g = 0; g < kGroups; ++g) {
        if (g > 0) {
            envelope = L::higherOf(envelope, L::load(tops + j + w0 + W * (g - 1)));
        }
        V kept = envelope, term;
        if constexpr (kMasked) {
            kept = L::both(kept, L::notGreater(lags[g], L::all(static_cast<float>(n - j))));
            term = L::abs(L::sub(kept, previous[g]));
            term = L::both(term, L::less(lags[g], L::all(static_cast<float>(j))));
        } else {
            term = L::abs(L::sub(kept, previous[g]));
        }
        sum[g] = L::add(sum[g], term);
        previous[g] = kept;
    }
    if constexpr (kCarries) {
        runMax[j] = L::firstLane(L::spreadLast(envelope));
    }
}

/// Lags w0 .. w0 + kLanes kGroups − 1 of the peak analysis's scores (those up
/// to 39 into `scores`) in one walk over bins 1 .. kk − 1, one lag a lane:
/// lagStep's envelopes, each lane summing its own terms in bin order. Bins
/// where every lane has begun to count and still lies inside the frame skip
/// the masks.
template <class L, int kGroups, bool kCarried, bool kCarries>
LANES_LOOPS_TARGET void lagWalk(const float* power, const float* tops, float* runMax, float* scores,
                                int n, int kk, int w0) {
    using V = typename L::V;
    constexpr int W = L::kLanes;
    V lags[kGroups], sum[kGroups], previous[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        lags[g] = L::fromLanes([&](int l) { return static_cast<float>(w0 + W * g + l); });
        sum[g] = L::zero();
        previous[g] = L::zero(); // every envelope is 0 at bin 0
    }
    const int wLast = w0 + W * kGroups - 1;
    const int inside = std::min(kk - 1, n - wLast); // every lane lies inside up to here
    int j = 1;
    for (; j <= kk - 1 && j <= wLast; ++j) {
        lagStep<L, kGroups, true, kCarried, kCarries>(power, tops, runMax, j, n, w0, lags, sum,
                                                      previous);
    }
    for (; j <= inside; ++j) {
        lagStep<L, kGroups, false, kCarried, kCarries>(power, tops, runMax, j, n, w0, lags, sum,
                                                       previous);
    }
    for (; j <= kk - 1; ++j) {
        lagStep<L, kGroups, true, kCarried, kCarries>(power, tops, runMax, j, n, w0, lags, sum,
                                                      previous);
    }
    for (int g = 0; g < kGroups; ++g) {
        alignas(32) float sums[W];
        L::toLanes(sum[g], sums);
        for (int l = 0; l < W && w0 + W * g + l <= 39; ++l) {
            const int w = w0 + W * g + l;
            scores[w] = sums[l] * std::sqrt(static_cast<float>(w));
        }
    }
}

/// The peak analysis's scores of lags 1 .. 39 from the log powers of bins
/// 0 .. kk − 1, zeros after them up to bin kk + 38. The envelopes are maxima,
/// exact in any order, and each lane sums its own terms in bin order, so
/// every width gives every score. The vectors take lags 1 .. 40 in one walk
/// (`tops`, kk + 40 − kLanes floats of work space, receiving the largest of
/// each kLanes neighbouring bins beforehand); the plain lane takes four lags
/// a walk (its sums' registers), each walk growing its first envelope from
/// the last lag of the walk before through `runMax`.
template <class L>
LANES_LOOPS_TARGET void lagScoreWalks(const float* power, float* tops, float* runMax, float* scores,
                                      int n, int kk) {
    constexpr int W = L::kLanes;
    const float* top = power;
    if constexpr (W > 1) {
        // By pairs, fours and eights, unrolled to keep them in registers.
        const int reach = kk + 40 - W;
        int x = 0;
        for (; x + W <= reach; x += W) {
            typename L::V m[W];
#pragma GCC unroll 8
            for (int i = 0; i < W; ++i) {
                m[i] = L::load(power + x + i);
            }
#pragma GCC unroll 3
            for (int s = 1; s < W; s *= 2) {
#pragma GCC unroll 4
                for (int i = 0; i + s < W; i += 2 * s) {
                    m[i] = L::higherOf(m[i], m[i + s]);
                }
            }
            L::store(tops + x, m[0]);
        }
        for (; x < reach; ++x) {
            float m = power[x];
            for (int i = 1; i < W; ++i) {
                m = power[x + i] > m ? power[x + i] : m;
            }
            tops[x] = m;
        }
        top = tops;
    }
    if constexpr (W > 1) {
        lagWalk<L, 40 / W, false, false>(power, top, runMax, scores, n, kk, 1);
    } else {
        lagWalk<L, 4, false, true>(power, top, runMax, scores, n, kk, 1);
        for (int w0 = 5; w0 < 37; w0 += 4) {
            lagWalk<L, 4, true, true>(power, top, runMax, scores, n, kk, w0);
        }
        lagWalk<L, 3, true, false>(power, top, runMax, scores, n, kk, 37);
    }
}
