// The multiband's band split and sum loops, each written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives
// each sample the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Both channels' band spectra b0, b1: the spectra x0, x1 (interleaved
/// complex bins) weighted by w bin by bin, both halves of a bin by its weight.
template <class L>
LANES_LOOPS_TARGET int weighBins(int i, int to, const float* x0, const float* x1, const float* w,
                                 float* b0, float* b1) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V low, high;
        const typename L::V v = L::load(w + i);
        L::interleave(v, v, low, high);
        L::store(b0 + 2 * i, L::mul(L::load(x0 + 2 * i), low));
        L::store(b0 + 2 * i + L::kLanes, L::mul(L::load(x0 + 2 * i + L::kLanes), high));
        L::store(b1 + 2 * i, L::mul(L::load(x1 + 2 * i), low));
        L::store(b1 + 2 * i + L::kLanes, L::mul(L::load(x1 + 2 * i + L::kLanes), high));
    }
    return i;
}

/// A band's frame f of both channels, interleaved: left and right scaled by
/// leftScale and rightScale; and its detector signal sy = w f, with kCarry
/// plus the previous frame's tail sy[2 (hop + t) ...], which each group reads
/// before it stores its own samples, so the tail ahead is still unchanged.
template <class L, bool kCarry>
LANES_LOOPS_TARGET int interleaveFrame(int t, int to, const float* left, float leftScale,
                                       const float* right, float rightScale, const float* w,
                                       float* f, float* sy, int hop) {
    const typename L::V scaleLeft = L::all(leftScale);
    const typename L::V scaleRight = L::all(rightScale);
    for (; t + L::kLanes <= to; t += L::kLanes) {
        const typename L::V l = L::mul(L::load(left + t), scaleLeft);
        const typename L::V r = L::mul(L::load(right + t), scaleRight);
        typename L::V low, high, vLow, vHigh;
        L::interleave(l, r, low, high);
        L::store(f + 2 * t, low);
        L::store(f + 2 * t + L::kLanes, high);
        const typename L::V v = L::load(w + t);
        L::interleave(v, v, vLow, vHigh);
        typename L::V yLow = L::mul(vLow, low);
        typename L::V yHigh = L::mul(vHigh, high);
        if constexpr (kCarry) {
            yLow = L::add(yLow, L::load(sy + 2 * (hop + t)));
            yHigh = L::add(yHigh, L::load(sy + 2 * (hop + t) + L::kLanes));
        }
        L::store(sy + 2 * t, yLow);
        L::store(sy + 2 * t + L::kLanes, yHigh);
    }
    return t;
}

/// The sum of bands 1 ... count − 1 of interleaved band outputs (band k at
/// bands + k stride) into left and right, or taken from them with
/// `subtract`; the bands add in their order onto 0.
template <class L>
LANES_LOOPS_TARGET int sumBands(int t, int to, const float* bands, int stride, int count,
                                float* left, float* right, bool subtract) {
    for (; t + L::kLanes <= to; t += L::kLanes) {
        typename L::V low = L::zero(), high = L::zero();
        for (int k = 1; k < count; ++k) {
            const float* y = bands + static_cast<std::ptrdiff_t>(k) * stride + 2 * t;
            low = L::add(low, L::load(y));
            high = L::add(high, L::load(y + L::kLanes));
        }
        typename L::V l, r;
        L::deinterleave(low, high, l, r);
        if (subtract) {
            l = L::sub(L::load(left + t), l);
            r = L::sub(L::load(right + t), r);
        }
        L::store(left + t, l);
        L::store(right + t, r);
    }
    return t;
}

/// The total cap of interleaved band outputs (bands 1 ... N − 1, rows of
/// `bands`) over floats [i, to): where the bands' sum is larger in magnitude
/// than `limitLevel`, the bands on the sum's side (of its sign, and not 0)
/// are scaled together so that their share brings the sum back to the limit.
/// A band off the sum's side adds +0 to the side's sum, which leaves it as
/// it is, so each float is the one the sample-by-sample cap gives.
template <class L, int N, int S>
LANES_LOOPS_TARGET int capTotals(int i, int to, float (*bands)[S], float limitLevel) {
    const typename L::V zero = L::zero(), one = L::all(1.0f), limit = L::all(limitLevel);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V sum = zero;
        for (int k = 1; k < N; ++k) {
            sum = L::add(sum, L::load(bands[k] + i));
        }
        const typename L::V magnitude = L::abs(sum);
        const typename L::V over = L::greater(magnitude, limit);
        if (!L::any(over)) {
            continue;
        }
        const typename L::V positive = L::greater(sum, zero);
        auto sameSide = [&](typename L::V y) __attribute__((always_inline)) LANES_LOOPS_TARGET {
            return L::unless(L::exclusive(L::greater(y, zero), positive), L::differ(y, zero));
        };
        typename L::V same = zero;
        for (int k = 1; k < N; ++k) {
            const typename L::V y = L::load(bands[k] + i);
            same = L::add(same, L::both(sameSide(y), y));
        }
        const typename L::V active = L::both(over, L::differ(same, zero));
        const typename L::V factor = L::add(one, L::div(L::sub(limit, magnitude), L::abs(same)));
        for (int k = 1; k < N; ++k) {
            const typename L::V y = L::load(bands[k] + i);
            const typename L::V scale = L::both(active, sameSide(y));
            L::store(bands[k] + i, L::select(scale, L::mul(y, factor), y));
        }
    }
    return i;
}

/// clip() on the `count` lanes of y from lane i of the (band, channel) lane
/// arrays (lane i is band i / 2 + 1's channel i % 2; i even where L has more
/// than one lane, count even): where |y| exceeds the lane's clip level times
/// `window` (in [0.2, 1]; a band without a level keeps infinity, as do the
/// lanes past the last band), y takes that level with its own sign, and the
/// clip depth raises the lane's two maxima and its band's count (clipCount
/// from band 1's).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
clipLaneVector(typename L::V y, int i, int count, const float* clipLevel, typename L::V window,
               float w4, float w5, float* clipMax, float* clipRecent, int* clipCount) {
    using V = typename L::V;
    const V limitLevel = L::mul(L::load(clipLevel + i), window);
    const V magnitude = L::abs(y);
    const V clipped = L::greater(magnitude, limitLevel);
    if (!L::any(clipped)) {
        return y;
    }
    const V depth =
        L::mul(L::mul(L::sub(L::all(1.0f), L::div(limitLevel, magnitude)), L::all(w4)),
               L::all(w5));
    const V sign = L::exclusive(y, magnitude);
    y = L::select(clipped, L::either(L::abs(limitLevel), sign), y);
    float* const maxima[2] = {clipMax + i, clipRecent + i};
    for (float* m : maxima) {
        const V was = L::loadFirst(m, count);
        L::storeFirst(m, L::select(clipped, L::higherOf(depth, was), was), count);
    }
    const int bits = L::laneBits(clipped);
    if constexpr (L::kLanes == 1) {
        clipCount[i / 2] += bits;
    } else {
        for (int p = 0; 2 * p < count; ++p) {
            const int pair = bits >> 2 * p;
            clipCount[i / 2 + p] += (pair & 1) + ((pair >> 1) & 1);
        }
    }
    return y;
}

/// The limiter law and its clip over a whole frame with the (band, channel)
/// pairs as lanes, L::kLanes at a time: lane i is band i / 2 + 1's channel
/// i % 2, as the band frames hold a sample's pair (see LimiterLaneFrame).
/// No lane reads another and the gains and hold counters stay in registers
/// from sample to sample; every operation is limit()'s and clip()'s in
/// their order, so every value is the same bit for bit (std::min(x, y) is
/// lowerOf(y, x), std::max(x, y) is higherOf(y, x), NaN operands included).
/// At the hop point the gains and hold counters are stored and `commit`
/// runs.
template <class L, int kLanes, class Commit>
LANES_LOOPS_TARGET void limiterLawLanes(const LimiterLaneFrame f, Commit&& commit) {
    using V = typename L::V;
    constexpr int W = (kLanes + L::kLanes - 1) / L::kLanes;
    // The lanes vector w holds, and the band pairs they are.
    auto count = [](int w) __attribute__((always_inline)) {
        return std::min(L::kLanes, kLanes - w * L::kLanes);
    };
    auto pairs = [&](int w) __attribute__((always_inline)) {
        return (count(w) + 1) / 2;
    };
    // Where vector w's first lane lies in the band rows at sample t.
    auto rowAt = [&](int w, int t) __attribute__((always_inline)) {
        const int i = w * L::kLanes;
        return static_cast<std::ptrdiff_t>(i / 2) * f.stride + 2 * t + i % 2;
    };
    V G[W], H[W], F[W];
    for (int w = 0; w < W; ++w) {
        G[w] = L::loadFirst(f.gain + w * L::kLanes, count(w));
        H[w] = L::loadFirst(f.hold + w * L::kLanes, count(w));
        F[w] = L::loadFirst(f.factor + w * L::kLanes, count(w));
    }
    auto keep = [&]() __attribute__((always_inline)) LANES_LOOPS_TARGET {
        for (int w = 0; w < W; ++w) {
            L::storeFirst(f.gain + w * L::kLanes, G[w], count(w));
            L::storeFirst(f.hold + w * L::kLanes, H[w], count(w));
        }
    };
    const V one = L::all(1.0f);
    const V knee = L::all(f.knee);
    const int hop = f.n - f.overlap;
    for (int t = 0; t < f.n; ++t) {
        const bool head = t < f.overlap;
        const V vLim = L::all(head ? 1.0f : f.w4[t]);
        const float w4 = f.w4[t];
        const V clipWindow = L::all(0.8f * w4 + 0.2f);
        const float* detector = head ? f.synth : f.frame;
        // Unrolled, so the gains and hold counters stay in registers from
        // sample to sample (through memory their recurrence would wait on a
        // store and a load every sample).
#pragma GCC unroll 8
        for (int w = 0; w < W; ++w) {
            const int i = w * L::kLanes;
            const V x = L::rowPairs(f.frame + rowAt(w, t), f.stride, pairs(w));
            const V d = L::rowPairs(detector + rowAt(w, t), f.stride, pairs(w));
            const V tEff = L::mul(L::load(f.threshold + i), vLim);
            const V u = L::mul(L::add(L::abs(d), L::mul(tEff, knee)), G[w]);
            const V over = L::greater(u, tEff);
            const V attacked = L::mul(
                G[w], L::add(L::load(f.keep + i), L::div(L::mul(L::load(f.attack + i), tEff), u)));
            V g = L::select(over, attacked, G[w]);
            const V h = L::lowerOf(one, L::add(L::unless(over, H[w]), L::load(f.holdStep + i)));
            const V hr = L::mul(h, L::load(f.release + i));
            g = L::add(L::mul(L::sub(one, hr), g), hr);
            G[w] = g;
            H[w] = h;
            V y = L::mul(L::mul(g, x), F[w]);
            if (f.clipOn) {
                y = clipLaneVector<L>(y, i, count(w), f.clipLevel, clipWindow, w4, f.w5[t],
                                      f.clipMax, f.clipRecent, f.clipCount);
            }
            L::toRowPairs(f.out + rowAt(w, t), f.stride, y, pairs(w));
        }
        if (t == hop) {
            keep();
            commit();
        }
    }
    keep();
}

/// out = a × b over [i, to).
template <class L>
LANES_LOOPS_TARGET int multiplyInto(int i, int to, const float* a, const float* b, float* out) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(out + i, L::mul(L::load(a + i), L::load(b + i)));
    }
    return i;
}

/// The coupling's low side: each band's bounds from the band below times
/// and over the spread, held to the band's own gain g, band after band
/// upwards over `bands` bands, the first taking its own gain. Lanes 0 and 1
/// are a band's two channels (the lanes above them unused): a chain from
/// band to band, which no wider vector shortens.
template <class L>
LANES_LOOPS_TARGET void couplingLowSide(int bands, const float* g, const float* spread,
                                        float* lowMin, float* lowMax) {
    static_assert(L::kLanes >= 2, "both channels in one vector");
    typename L::V least = L::loadFirst(g, 2), most = least;
    L::storeFirst(lowMin, least, 2);
    L::storeFirst(lowMax, most, 2);
    for (int i = 2; i < 2 * bands; i += 2) {
        const typename L::V gain = L::loadFirst(g + i, 2);
        const typename L::V m = L::loadFirst(spread + i, 2);
        least = L::lowerOf(gain, L::mul(least, m));
        most = L::higherOf(gain, L::div(most, m));
        L::storeFirst(lowMin + i, least, 2);
        L::storeFirst(lowMax + i, most, 2);
    }
}

/// The coupling's high side in place over lanes [i, to): each lane's bounds
/// from the lane two above (band k + 1's, as the previous step left them)
/// times and over the spread, held to the lane's own gain g. A vector reads
/// the lanes two above it before it stores its own, so no lane is read
/// after it was written.
template <class L>
LANES_LOOPS_TARGET int couplingHighSide(int i, int to, const float* g, const float* spread,
                                        float* highMin, float* highMax) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V gain = L::load(g + i);
        const typename L::V m = L::load(spread + i);
        const typename L::V upMin = L::load(highMin + i + 2);
        const typename L::V upMax = L::load(highMax + i + 2);
        L::store(highMin + i, L::lowerOf(gain, L::mul(upMin, m)));
        L::store(highMax + i, L::higherOf(gain, L::div(upMax, m)));
    }
    return i;
}

/// The coupling's increments over lanes [i, to): a sixteenth of the way
/// from the factor to the target 2 / ((1 / lo + 1 / hi) g), of the lower of
/// the two lower bounds and the higher of the two upper ones; 0 where lo,
/// hi or g is not above 1e-30 or the target is not finite.
template <class L>
LANES_LOOPS_TARGET int couplingIncrements(int i, int to, const float* g, const float* highMin,
                                          const float* highMax, const float* lowMin,
                                          const float* lowMax, const float* factor,
                                          float* increment) {
    const typename L::V tiny = L::all(1e-30f), one = L::all(1.0f), two = L::all(2.0f);
    const typename L::V infinite = L::all(INFINITY), sixteenth = L::all(0.0625f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const typename L::V gain = L::load(g + i);
        const typename L::V lo = L::lowerOf(L::load(highMin + i), L::load(lowMin + i));
        const typename L::V hi = L::higherOf(L::load(highMax + i), L::load(lowMax + i));
        const typename L::V target =
            L::div(two, L::mul(L::add(L::div(one, lo), L::div(one, hi)), gain));
        const typename L::V valid =
            L::both(L::both(L::greater(lo, tiny), L::greater(hi, tiny)),
                    L::both(L::greater(gain, tiny), L::less(L::abs(target), infinite)));
        const typename L::V step = L::mul(L::sub(target, L::load(factor + i)), sixteenth);
        L::store(increment + i, L::both(valid, step));
    }
    return i;
}

/// The limiter of every lane over one run (see TenBandLimiterRun): a lane's
/// level takes its neighbours' raw detector samples (the lanes two below
/// and two above), the two ends their own, weighted; the gains follow as
/// limit() gives them. Every operation is the plain form's in its order.
/// The four-lane form takes the run's levels first and its gains after them
/// (at four lanes the gains' chain leaves no room beside it); the eight-lane
/// form takes both in one loop.
template <class L, int kLanes, int kRun>
LANES_LOOPS_TARGET void tenBandLimiterRun(const TenBandLimiterRun f) {
    using V = typename L::V;
    constexpr int W = (kLanes + L::kLanes - 1) / L::kLanes;
    constexpr bool kApart = L::kLanes < 8;
    auto count = [](int w) __attribute__((always_inline)) {
        return std::min(L::kLanes, kLanes - w * L::kLanes);
    };
    // The frame's fields apart, so that no store makes the loops read them
    // again.
    const float *const dRows = f.d, *const rawRows = f.raw;
    float *const beforeRows = f.before, *const afterRows = f.after;
    const int rowFloats = f.rowFloats, beforeFloats = f.beforeFloats;
    const float *const threshold = f.threshold, *const neighbour = f.neighbour;
    const float *const keep = f.keep, *const attack = f.attack;
    const float *const holdStep = f.holdStep, *const release = f.release;
    const float* const w4 = f.w4;
    const int t0 = f.t0, samples = f.count, overlap = f.overlap, hop = f.hop;
    const V one = L::all(1.0f);
    const V knee = L::all(f.knee);
    const V edge = L::all(f.edge);
    // Band 1's lower neighbour is its own sample, weighted.
    const V edgeLow = L::fromLanes([&](int j) { return j < 2 ? f.edge : 1.0f; });
    // Band 10's upper neighbour is its own sample, weighted.
    const V topPair =
        L::maskFromLanes([&](int j) { return (W - 1) * L::kLanes + j >= kLanes - 2; });
    struct Terms {
        V tEff, levelKnee, attackThreshold;
    };
    auto terms = [&](int r, int w, V vLim) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        const float* D = dRows + r * rowFloats;
        const float* raw = rawRows + r * rowFloats;
        const int i = w * L::kLanes;
        const V lower =
            w == 0 ? L::mul(L::previousPair(L::load(raw)), edgeLow) : L::load(raw + i - 2);
        const V d = L::load(D + i);
        V upper = L::load(raw + i + 2);
        if (w == W - 1) {
            upper = L::select(topPair, L::mul(d, edge), upper);
        }
        const V level = L::higherOf(
            L::abs(L::mul(L::add(L::add(lower, upper), d), L::load(neighbour + i))), L::abs(d));
        Terms o;
        o.tEff = L::mul(L::load(threshold + i), vLim);
        o.levelKnee = L::add(level, L::mul(o.tEff, knee));
        o.attackThreshold = L::mul(L::load(attack + i), o.tEff);
        return o;
    };
    auto weightAt = [&](int r) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        const int t = t0 + r;
        return L::all(t < overlap ? 1.0f : w4[t]);
    };
    V G[W], H[W];
    for (int w = 0; w < W; ++w) {
        G[w] = L::loadFirst(f.gain + w * L::kLanes, count(w));
        H[w] = L::loadFirst(f.hold + w * L::kLanes, count(w));
    }
    auto gains = [&](int r, int w, const Terms& o) __attribute__((always_inline))
    LANES_LOOPS_TARGET {
        const int i = w * L::kLanes;
        V g = G[w];
        L::storeFirst(beforeRows + r * beforeFloats + 4 + i, g, count(w));
        const V u = L::mul(o.levelKnee, g);
        const V over = L::greater(u, o.tEff);
        // Only the lanes that hold bands divide.
        const V share = L::divFirst(o.attackThreshold, u, count(w));
        const V attacked = L::mul(g, L::add(L::load(keep + i), share));
        g = L::select(over, attacked, g);
        H[w] = L::lowerOf(one, L::add(L::unless(over, H[w]), L::load(holdStep + i)));
        const V hr = L::mul(H[w], L::load(release + i));
        G[w] = L::add(L::mul(L::sub(one, hr), g), hr);
        L::store(afterRows + r * rowFloats + i, G[w]);
    };
    auto atHop = [&](int r) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        if (t0 + r == hop) {
            for (int w = 0; w < W; ++w) {
                L::storeFirst(f.hopGain + w * L::kLanes, G[w], count(w));
                L::storeFirst(f.hopHold + w * L::kLanes, H[w], count(w));
            }
        }
    };
    if constexpr (kApart) {
        Terms run[kRun][W];
        for (int r = 0; r < samples; ++r) {
            const V vLim = weightAt(r);
            for (int w = 0; w < W; ++w) {
                run[r][w] = terms(r, w, vLim);
            }
        }
        for (int r = 0; r < samples; ++r) {
            for (int w = 0; w < W; ++w) {
                gains(r, w, run[r][w]);
            }
            atHop(r);
        }
    } else {
        for (int r = 0; r < samples; ++r) {
            const V vLim = weightAt(r);
#pragma GCC unroll 3
            for (int w = 0; w < W; ++w) {
                gains(r, w, terms(r, w, vLim));
            }
            atHop(r);
        }
    }
    for (int w = 0; w < W; ++w) {
        L::storeFirst(f.gain + w * L::kLanes, G[w], count(w));
        L::storeFirst(f.hold + w * L::kLanes, H[w], count(w));
    }
}

/// The effective gains of every lane over one run (see EffectiveGainsRun): a
/// lane's gain after the sample with its neighbours' (the band below after
/// the sample, the band above before it, the ends counting themselves; with
/// the low link, bands 1 and 2 linked from their gains before the sample and
/// neighbours of each other), held to its own, lifted towards the notch caps
/// where the lane is capped, times the output factor (which the increments
/// move first), then the clip. With `coupling` start(r) runs ahead of each
/// sample r of the run. With `levels` each sample's eight level vectors add
/// onto the four level sums (levelSums, in and out) in their order; after
/// the sample `hop`, atHop(r, sums) gets the sums as they stand. Every operation is the plain form's in its
/// order, so every value is the same bit for bit.
template <class L, int kLanes, class Start, class AtHop>
LANES_LOOPS_TARGET void effectiveGainsRun(const EffectiveGainsRun f, Start&& start, AtHop&& atHop) {
    using V = typename L::V;
    constexpr int W = (kLanes + L::kLanes - 1) / L::kLanes;
    auto count = [](int w) __attribute__((always_inline)) {
        return std::min(L::kLanes, kLanes - w * L::kLanes);
    };
    // The fields apart, so that no store makes the loop read them again.
    const float* const beforeRows = f.before;
    float* const afterRows = f.after;
    const float* const xRows = f.x;
    float* const outRows = f.out;
    const int rowFloats = f.rowFloats, beforeFloats = f.beforeFloats;
    float *const factor = f.factor, *const kept = f.kept;
    const float* const increment = f.increment;
    const float* const capped = f.capped;
    float* const bands = f.bands;
    const std::ptrdiff_t stride = f.stride;
    const float *const w4 = f.w4, *const w5 = f.w5;
    const int t0 = f.t0, samples = f.count;
    const bool linkLow = f.linkLow, lifting = f.lifting, clipOn = f.clipOn, summing = f.summing;
    const bool coupling = f.coupling;
    const int hop = f.hop;
    // The level sums stay in a register through the run.
    using Q = lanes::Lanes4;
    const float* const levels = f.levels;
    const int* const levelOrder = f.levelOrder;
    constexpr int kLevelFloats = 32;
    Q::V levelSums = Q::load(f.levelSums);
    if (linkLow) {
        // Bands 1 and 2 (lanes 0 … 3) in one four-lane vector at every
        // width: their gains before the sample, each the share-weighted
        // harmonic mean of the two, replace their gains after it. They read
        // nothing a sample's chain writes, so the run's divisions overlap
        // here.
        const float share = f.linkShare;
        const Q::V lower = Q::fromLanes([&](int j) { return j < 2 ? 1.0f - share : share; });
        const Q::V upper = Q::fromLanes([&](int j) { return j < 2 ? share : 1.0f - share; });
        const Q::V firstPair = Q::maskFromLanes([](int j) { return j < 2; });
        const Q::V one = Q::all(1.0f);
        for (int r = 0; r < samples; ++r) {
            const float* was = beforeRows + r * beforeFloats + 4;
            const Q::V gains = Q::load(was);
            const Q::V band1 = Q::previousPair(gains);
            const Q::V band2 = Q::select(firstPair, Q::load(was + 2), gains);
            Q::store(afterRows + r * rowFloats,
                     Q::div(one, Q::add(Q::div(lower, band1), Q::div(upper, band2))));
        }
    }
    const V third = L::all(3.0f);
    const V spread = L::all(f.spreadLimit);
    const V firstPair = L::maskFromLanes([](int j) { return j < 2; });
    // Band 10's upper neighbour is its own gain.
    const V topPair =
        L::maskFromLanes([&](int j) { return (W - 1) * L::kLanes + j >= kLanes - 2; });
    for (int r = 0; r < samples; ++r) {
        const int t = t0 + r;
        if (coupling) {
            start(r);
        }
        // The factors stay in registers for the outputs below: read again
        // after the stores of the effective gains, which may alias them,
        // they would wait on their own store every sample.
        V F[W];
        for (int w = 0; w < W; ++w) {
            const int i = w * L::kLanes;
            F[w] = L::add(L::loadFirst(factor + i, count(w)), L::loadFirst(increment + i, count(w)));
            L::storeFirst(factor + i, F[w], count(w));
        }
        const float* was = beforeRows + r * beforeFloats + 4; // lane 0 = band 1, left
        const float* now = afterRows + r * rowFloats;
        const float* x = xRows + r * rowFloats;
        const V clipWindow = L::all(clipOn ? 0.8f * w4[t] + 0.2f : 0.0f);
#pragma GCC unroll 5
        for (int w = 0; w < W; ++w) {
            const int i = w * L::kLanes;
            const V own = L::load(now + i);
            const V below = w == 0 ? L::previousPair(own) : L::load(now + i - 2);
            V above = L::load(was + i + 2);
            if (w == 0 && linkLow) {
                above = L::select(firstPair, L::load(now + 2), above);
            }
            if (w == W - 1) {
                above = L::select(topPair, own, above);
            }
            const V mean = L::div(L::add(L::add(below, own), above), third);
            V e = L::lowerOf(mean, own);
            if (lifting) {
                // The notch cap of the gains before the sample, bands k − 2 … k + 2.
                const V far = L::lowerOf(L::load(was + i - 4), L::load(was + i + 4));
                const V near = L::higherOf(L::load(was + i - 2), L::load(was + i + 2));
                const V cap = L::higherOf(L::lowerOf(far, near), L::load(was + i));
                const V lifted = L::higherOf(L::lowerOf(L::mul(e, spread), cap), e);
                e = L::select(L::load(capped + i), lifted, e);
            }
            L::storeFirst(kept + i, e, count(w));
            V y = L::mul(L::mul(L::load(x + i), e), F[w]);
            if (clipOn) {
                y = clipLaneVector<L>(y, i, count(w), f.clipLevel, clipWindow, w4[t], w5[t],
                                      f.clipMax, f.clipRecent, f.clipCount);
            }
            if (summing) {
                L::store(outRows + r * rowFloats + i, y);
            } else {
                L::toRowPairs(bands + static_cast<std::ptrdiff_t>(i / 2) * stride + 2 * t, stride,
                              y, (count(w) + 1) / 2);
            }
        }
        if (levels) {
            // The sample's level vectors in their order onto the sums.
            const float* row = levels + r * kLevelFloats;
            for (int b = 0; b < 8; ++b) {
                levelSums = Q::add(levelSums, Q::load(row + 4 * levelOrder[b]));
            }
        }
        if (t == hop) {
            atHop(r, levelSums);
        }
    }
    Q::store(f.levelSums, levelSums);
}
