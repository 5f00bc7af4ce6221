// The declipper's spectrum and sample loops, each written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives
// each bin and sample the floats the plain path gives.
//
// The extremes and largest values are taken lane by lane and the lanes then
// joined: each starts at a value no sample can tie with the other sign of
// zero (+0 moved only by a sample strictly beyond it, or 1), and a not a
// number never enters (higherOf(x, m) keeps m), so the order of the joins
// changes nothing.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins [k, to) of the packed spectrum `in`, turned by the angle of cosine
/// c and sine sn into `out` (which may be `in`): re·c + im·sn and
/// im·c + (−(re·sn)).
template <class L>
LANES_LOOPS_TARGET int rotateBinLanes(int k, int to, const float* in, float* out, float c,
                                      float sn) {
    const typename L::V cc = L::all(c), ss = L::all(sn);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(in + 2 * k, re, im);
        L::interleave(out + 2 * k, L::add(L::mul(re, cc), L::mul(im, ss)),
                      L::add(L::mul(im, cc), L::negate(L::mul(re, ss))));
    }
    return k;
}

/// The extremes of t[k] × scale over [k, to), four vectors a step while
/// they fit, joined into `maximum` and `minimum`.
template <class L>
LANES_LOOPS_TARGET int extremeLanes(int k, int to, const float* t, float scale, float* maximum,
                                    float* minimum) {
    if (k + L::kLanes > to) {
        return k;
    }
    const typename L::V g = L::all(scale);
    typename L::V hi[4], lo[4];
    for (int s = 0; s < 4; ++s) {
        hi[s] = lo[s] = L::zero();
    }
    for (; k + 4 * L::kLanes <= to; k += 4 * L::kLanes) {
        for (int s = 0; s < 4; ++s) {
            const typename L::V x = L::mul(L::load(t + k + s * L::kLanes), g);
            hi[s] = L::higherOf(x, hi[s]);
            lo[s] = L::lowerOf(x, lo[s]);
        }
    }
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V x = L::mul(L::load(t + k), g);
        hi[0] = L::higherOf(x, hi[0]);
        lo[0] = L::lowerOf(x, lo[0]);
    }
    const typename L::V h = L::higherOf(L::higherOf(hi[1], hi[0]), L::higherOf(hi[3], hi[2]));
    const typename L::V l = L::lowerOf(L::lowerOf(lo[1], lo[0]), L::lowerOf(lo[3], lo[2]));
    *maximum = std::max(*maximum, L::highestLane(h));
    *minimum = std::min(*minimum, L::lowestLane(l));
    return k;
}

/// The largest of `*largest` and a[k] over [k, to) (kProduct: |a[k] × b[k]|).
template <class L, bool kProduct>
LANES_LOOPS_TARGET int largestLanes(int k, int to, const float* a, const float* b, float* largest) {
    if (k + L::kLanes > to) {
        return k;
    }
    typename L::V m = L::all(*largest);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V v = L::load(a + k);
        if constexpr (kProduct) {
            v = L::abs(L::mul(v, L::load(b + k)));
        }
        m = L::higherOf(v, m);
    }
    *largest = std::max(*largest, L::highestLane(m));
    return k;
}

/// The largest of `*largest` and the powers re² + im² of bins [k, to) of
/// the packed spectrum `s`.
template <class L>
LANES_LOOPS_TARGET int largestPowerLanes(int k, int to, const float* s, float* largest) {
    if (k + L::kLanes > to) {
        return k;
    }
    typename L::V m = L::all(*largest);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(s + 2 * k, re, im);
        m = L::higherOf(L::add(L::mul(re, re), L::mul(im, im)), m);
    }
    *largest = std::max(*largest, L::highestLane(m));
    return k;
}

/// out[j] is the largest (kTop) or smallest of 0 and the ten samples from
/// d[j], for windows j in [j, to): lane i takes window j + i's samples.
template <class L, bool kTop>
LANES_LOOPS_TARGET int windowExtremeLanes(int j, int to, const float* d, float* out) {
    for (; j + L::kLanes <= to; j += L::kLanes) {
        typename L::V m = L::zero();
        for (int i = 0; i < 10; ++i) {
            m = kTop ? L::higherOf(L::load(d + j + i), m) : L::lowerOf(L::load(d + j + i), m);
        }
        L::store(out + j, m);
    }
    return j;
}

/// The first of the samples [k, to) that is not inside the zone
/// (bottom, top), or `to`: the loop stops at the first vector with a sample
/// outside, so the plain loop after it stops at that sample.
template <class L>
LANES_LOOPS_TARGET int zoneLanes(int k, int to, const float* d, float top, float bottom) {
    const typename L::V t = L::all(top), b = L::all(bottom);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V x = L::load(d + k);
        if (!L::every(L::unless(L::atLeast(x, t), L::greater(x, b)))) {
            break;
        }
    }
    return k;
}

/// shrinkSpectrum()'s bins [k, to) of the packed spectrum `s`: each bin
/// times min(max(m − threshold, 0) / m × gain, cap) with m = |bin| + 1e-10
/// (max and min as higherOf and lowerOf), the bins of a vector whose powers
/// are all at most `belowPower` times +0 without the root and the division.
template <class L>
LANES_LOOPS_TARGET int shrinkBinLanes(int k, int to, float* s, float belowPower, float threshold,
                                      float gain, float cap) {
    const typename L::V below = L::all(belowPower), tiny = L::all(1e-10f), t = L::all(threshold),
                        g = L::all(gain), c = L::all(cap), zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        float* bins = s + 2 * k;
        const typename L::V low = L::load(bins), high = L::load(bins + L::kLanes);
        typename L::V re, im;
        L::deinterleave(low, high, re, im);
        const typename L::V power = L::add(L::mul(re, re), L::mul(im, im));
        typename L::V f = zero;
        if (!L::every(L::atLeast(below, power))) {
            const typename L::V m = L::add(L::sqrt(power), tiny);
            f = L::lowerOf(L::mul(L::div(L::higherOf(L::sub(m, t), zero), m), g), c);
        }
        typename L::V fLow, fHigh;
        L::interleave(f, f, fLow, fHigh);
        L::store(bins, L::mul(low, fLow));
        L::store(bins + L::kLanes, L::mul(high, fHigh));
    }
    return k;
}

/// One rebuilt stretch's samples [j, to): y[j] is the estimate z[j] ×
/// zScale with the join's errors faded in (fadeRight and fadeLeft from the
/// stretch's start), held to ±peakBound[j] and (kForce) beyond the input
/// x[j]; `*largest` takes the largest weighted change |y[j] − x[j]| ×
/// errorWeight[j].
template <class L, bool kForce>
LANES_LOOPS_TARGET int joinLanes(int j, int to, const float* z, float zScale,
                                 const float* fadeRight, const float* fadeLeft, float right,
                                 float left, const float* peakBound, const float* x,
                                 const float* errorWeight, float* y, float* largest) {
    if (j + L::kLanes > to) {
        return j;
    }
    const typename L::V zScaleV = L::all(zScale), rightV = L::all(right), leftV = L::all(left),
                        zero = L::zero();
    typename L::V most = L::all(*largest);
    for (; j + L::kLanes <= to; j += L::kLanes) {
        typename L::V value =
            L::add(L::add(L::mul(L::load(z + j), zScaleV), L::mul(L::load(fadeRight + j), rightV)),
                   L::mul(L::load(fadeLeft + j), leftV));
        const typename L::V bound = L::load(peakBound + j);
        value = L::lowerOf(bound, L::higherOf(L::negate(bound), value));
        const typename L::V xj = L::load(x + j);
        if constexpr (kForce) {
            value = L::select(L::greater(xj, zero), L::higherOf(xj, value), L::lowerOf(xj, value));
        }
        L::store(y + j, value);
        most = L::higherOf(L::mul(L::abs(L::sub(value, xj)), L::load(errorWeight + j)), most);
    }
    *largest = std::max(*largest, L::highestLane(most));
    return j;
}

/// The marks p[0 .. kLanes) (whole numbers) as the bits of a vector's lanes,
/// and back: the float comparisons' masks then select and clear them bit for
/// bit, no lane's bits going through a float operation.
template <class L>
[[gnu::always_inline]] inline LANES_LOOPS_TARGET typename L::V markLanes(const std::int32_t* p) {
    if constexpr (L::kLanes == 1) {
        return std::bit_cast<float>(*p);
    } else {
        return L::load(reinterpret_cast<const float*>(p));
    }
}
template <class L>
[[gnu::always_inline]] inline LANES_LOOPS_TARGET void storeMarkLanes(std::int32_t* p, typename L::V v) {
    if constexpr (L::kLanes == 1) {
        *p = std::bit_cast<std::int32_t>(v);
    } else {
        L::store(reinterpret_cast<float*>(p), v);
    }
}

/// The fixed levels' marks of samples [k, to), each rule laid over the
/// marks in turn: 1 where d[k] ≥ definiteP, then (dynamicMaybe) 0 where
/// 0 < d[k] < dynP, then 2 where d[k] ≤ −definiteN, then (dynamicMaybe) 0
/// where −dynN < d[k] < 0. A not a number meets no rule.
template <class L>
LANES_LOOPS_TARGET int fixedLevelLanes(int k, int to, const float* d, std::int32_t* marks,
                                       float definiteP, float definiteN, float dynP, float dynN,
                                       bool dynamicMaybe) {
    const typename L::V defP = L::all(definiteP), defN = L::all(-definiteN), dP = L::all(dynP),
                        dN = L::all(-dynN), zero = L::zero(),
                        one = L::all(std::bit_cast<float>(std::int32_t{1})),
                        two = L::all(std::bit_cast<float>(std::int32_t{2}));
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V x = L::load(d + k);
        typename L::V m = markLanes<L>(marks + k);
        m = L::select(L::atLeast(x, defP), one, m);
        if (dynamicMaybe) {
            m = L::unless(L::both(L::greater(x, zero), L::less(x, dP)), m);
        }
        m = L::select(L::atLeast(defN, x), two, m);
        if (dynamicMaybe) {
            m = L::unless(L::both(L::less(x, zero), L::greater(x, dN)), m);
        }
        storeMarkLanes<L>(marks + k, m);
    }
    return k;
}

/// Clears the marks of samples [k, to) inside the finished veils:
/// down[k] × margin < d[k] < up[k] × margin.
template <class L>
LANES_LOOPS_TARGET int veilClearLanes(int k, int to, const float* d, const float* down,
                                      const float* up, float margin, std::int32_t* marks) {
    const typename L::V g = L::all(margin);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V x = L::load(d + k);
        const typename L::V inside = L::both(L::greater(x, L::mul(L::load(down + k), g)),
                                             L::less(x, L::mul(L::load(up + k), g)));
        storeMarkLanes<L>(marks + k, L::unless(inside, markLanes<L>(marks + k)));
    }
    return k;
}

/// The first of the marks [k, to) that differs from `kind`, or `to`: the
/// loop stops at the first vector holding one, so the plain loop after it
/// stops at that mark.
template <class L>
LANES_LOOPS_TARGET int runLanes(int k, int to, const std::int32_t* marks, std::int32_t kind) {
    const typename L::V kinds = L::all(std::bit_cast<float>(kind));
    for (; k + L::kLanes <= to; k += L::kLanes) {
        if (!L::every(lanes::sameBits(markLanes<L>(marks + k), kinds))) {
            break;
        }
    }
    return k;
}

/// Each sample's bins of the histograms, for samples [k, to) of d: bins[k]
/// its signed bin, its value × perBin clamped to ±639 (the clamp as
/// lowerOf(higherOf(v, lo), hi)) and truncated, plus 639; ringBins[k] its
/// value clamped to ±65536 and truncated, divided by 64 toward zero, plus
/// 640 and clamped to the ring's bins [0, ringTop]. A not a number takes
/// the bins of 0. The whole numbers stay floats (exact, far below 2^24; a
/// whole number times 1/64 is exact) until their last truncation.
template <class L>
LANES_LOOPS_TARGET int histogramBinLanes(int k, int to, const float* d, float perBin,
                                         float ringTop, std::int32_t* bins,
                                         std::int32_t* ringBins) {
    const typename L::V scale = L::all(perBin), binLo = L::all(-639.0f), binHi = L::all(639.0f),
                        ringLo = L::all(-65536.0f), ringHi = L::all(65536.0f),
                        binOffset = L::all(639.0f), ringOffset = L::all(640.0f),
                        sixtyFourth = L::all(1.0f / 64.0f), top = L::all(ringTop),
                        zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const typename L::V x = L::load(d + k);
        const typename L::V notNumber = L::differ(x, x);
        const typename L::V bin = L::unless(
            notNumber, L::whole(L::lowerOf(L::higherOf(L::mul(x, scale), binLo), binHi)));
        lanes::storeWhole(bins + k, L::truncate(L::add(bin, binOffset)));
        const typename L::V t =
            L::unless(notNumber, L::whole(L::lowerOf(L::higherOf(x, ringLo), ringHi)));
        typename L::V ring = L::add(L::whole(L::mul(t, sixtyFourth)), ringOffset);
        ring = L::lowerOf(L::higherOf(ring, zero), top);
        lanes::storeWhole(ringBins + k, L::truncate(ring));
    }
    return k;
}
