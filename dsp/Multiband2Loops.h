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
