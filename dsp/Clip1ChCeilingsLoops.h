// The clipper engine's ceiling loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives each
// bin the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// v[k] = √v[k] where v[k] > 0, else 0, for k in [k, to) (the square root is
/// exact, and a root that is not a number is masked off with its zero).
template <class L> LANES_LOOPS_TARGET int rootsOrZeroLanes(int k, int to, float* v) {
    const auto zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto x = L::load(v + k);
        L::store(v + k, L::both(L::sqrt(x), L::greater(x, zero)));
    }
    return k;
}

/// A sub-frame's weighted magnitudes over bins [k, to):
/// √power · level · ((tone − 1)·w + 1) + 10⁻⁸.
template <class L>
LANES_LOOPS_TARGET int weightedMagnitudeLanes(int k, int to, const float* power, const float* level,
                                              const float* tone, float w, float* mag) {
    const auto wv = L::all(w), one = L::all(1.0f), tiny = L::all(1e-8f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto toneFactor = L::add(L::mul(L::sub(L::load(tone + k), one), wv), one);
        const auto m = L::mul(L::sqrt(L::load(power + k)), L::load(level + k));
        L::store(mag + k, L::add(L::mul(m, toneFactor), tiny));
    }
    return k;
}

/// The frame ceiling without a harmonic allowance over bins [k, to), written
/// to both floats of each: (m·tone + 1 − m)·eq·mag + 10⁻⁸ with m =
/// ((1 − lf)·u + lf)·q and lf = std::clamp(2 − (k + 1)·fs / (1000·n), 0, 1),
/// which is lowerOf(1, higherOf(0, v)), v winning a NaN.
template <class L>
LANES_LOOPS_TARGET int frameCeilingLanes(int k, int to, float fs, int n, float u, float q,
                                         const float* tone, const float* eq, const float* mag,
                                         float* ceil) {
    const auto rate = L::all(fs), perBin = L::all(1000.0f * static_cast<float>(n));
    const auto uv = L::all(u), qv = L::all(q), zero = L::zero();
    const auto one = L::all(1.0f), two = L::all(2.0f), tiny = L::all(1e-8f);
    const auto steps = L::fromLanes([](int j) { return static_cast<float>(j); });
    for (; k + L::kLanes <= to; k += L::kLanes) {
        // Bin numbers are small integers: exact as floats.
        const auto next = L::add(L::all(static_cast<float>(k + 1)), steps);
        const auto v = L::sub(two, L::div(L::mul(next, rate), perBin));
        const auto lf = L::lowerOf(one, L::higherOf(zero, v));
        const auto m = L::mul(L::add(L::mul(L::sub(one, lf), uv), lf), qv);
        const auto base =
            L::mul(L::sub(L::add(L::mul(m, L::load(tone + k)), one), m), L::load(eq + k));
        const auto c = L::add(L::mul(base, L::load(mag + k)), tiny);
        L::interleave(ceil + 2 * k, c, c);
    }
    return k;
}

/// Bins [j, to) of one segment's run of the valley fill, the run starting at
/// bin k0 of the ceiling `c` and of the values `v` (its neighbours read from
/// there): bin k0 + j at the segment's `position` + j and the fill's
/// `filled` + j. As ValleyFill::at() with the walk's level and ramp, every
/// std::min and std::max a laneMin and laneMax; writes both floats of each bin.
template <class L>
LANES_LOOPS_TARGET int valleyRunLanes(int j, int to, const float* v, float* c, float strength,
                                      float rampStep, float boost, bool wide, int length,
                                      float from, float toFloor, int position, int filled) {
    const auto st = L::all(strength), one = L::all(1.0f);
    const auto rs = L::all(rampStep), bo = L::all(boost);
    const auto len = L::all(static_cast<float>(length));
    const auto fr = L::all(from), tf = L::all(toFloor);
    const auto steps = L::fromLanes([](int s) { return static_cast<float>(s); });
    for (; j + L::kLanes <= to; j += L::kLanes) {
        // Positions and counts are small integers: exact as floats.
        const auto at = L::add(L::all(static_cast<float>(position + j)), steps);
        const auto count = L::add(L::all(static_cast<float>(filled + j + 1)), steps);
        const auto t = L::div(at, len);
        const auto level = L::mul(st, L::add(L::mul(L::sub(one, t), fr), L::mul(t, tf)));
        const auto r = L::laneMin(L::mul(rs, count), one);
        const float* vk = v + j;
        const auto ck = L::load(vk);
        auto neighbours = [&](int d, float weight) LANES_LOOPS_TARGET {
            const auto m = L::laneMin(L::laneMax(L::load(vk - d), L::load(vk + d)), level);
            return L::mul(L::all(weight), m);
        };
        auto cand = L::laneMin(level, ck);
        if (wide) {
            cand = L::laneMax(cand, neighbours(1, 0.9238795f));
            cand = L::laneMax(cand, neighbours(2, 0.70710677f));
            cand = L::laneMax(cand, neighbours(3, 0.38268343f));
        } else {
            cand = L::laneMax(cand, neighbours(1, 0.70710677f));
        }
        const auto out =
            L::laneMin(L::laneMax(L::mul(r, cand), ck), L::mul(L::add(one, L::mul(r, bo)), ck));
        L::interleave(c + 2 * j, out, out);
    }
    return j;
}

/// The odd floats of the pairs [k, to) of `c` into v[k] (a ceiling's second
/// float of each bin, one value a bin).
template <class L> LANES_LOOPS_TARGET int secondOfPairs(int k, int to, const float* c, float* v) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        typename L::V first, second;
        L::deinterleave(c + 2 * k, first, second);
        L::store(v + k, second);
    }
    return k;
}

/// The upward and downward spreads of kGroups × L::kLanes sub-frame ceiling
/// rows side by side, one row a lane (SubFrameSpread's steps, in their order
/// in every lane): from the magnitudes mags[0 ...] (every lane's row given)
/// into outs[0 .. count − 1], both floats of each bin. The spreads are serial
/// along the bins: the groups' chains run in the same loops, so that one
/// group's steps fill the waits of the other's. `lanes` holds
/// 2 · L::kLanes · (half + 1) · kGroups floats.
template <class L, int kGroups>
LANES_LOOPS_TARGET void spreadRowLanes(const float* const* mags, float* const* outs, int count,
                                       float* lanes, int half, int top, int length, float g) {
    using V = typename L::V;
    constexpr int W = L::kLanes;
    const int bins = half + 1;
    float* m[kGroups]; // the magnitudes, bin by bin, one row a lane
    float* r[kGroups]; // the row values, likewise
    for (int q = 0; q < kGroups; ++q) {
        m[q] = lanes + 2 * W * bins * q;
        r[q] = m[q] + W * bins;
        const float* const* rows = mags + W * q;
        int k = 0;
        for (; k + L::kBlock <= bins; k += L::kBlock) {
            V v[L::kBlock];
            L::columns(rows, k, v);
            for (int s = 0; s < L::kBlock; ++s)
                L::store(m[q] + W * (k + s), v[s]);
        }
        for (; k < bins; ++k)
            for (int j = 0; j < W; ++j)
                m[q][W * k + j] = rows[j][k];
    }
    // d./e. The upward spread (from bin 0 up) and the downward one (from the
    // top, or the cutoff, down to bin 0) are chains of their own along the
    // bins, the downward one reading the magnitudes alone: they run side by
    // side, so that each fills the other's waits. Step i takes the upward
    // spread to bin i, then the downward one to bin top − 1 − i; the chain
    // that comes to a bin second leaves there the lower of the raised and
    // the downward value (in that order).
    // The length is a power of two: k / length is exact as a product.
    const float perBin = 1.0f / static_cast<float>(length);
    const V gv = L::all(g);
    V up[kGroups], carry[kGroups];
    for (int q = 0; q < kGroups; ++q) {
        up[q] = L::zero();
        carry[q] =
            top > 0 ? L::mul(L::all(static_cast<float>(half + 1) / length), L::load(m[q] + W * top))
                    : L::zero();
    }
    float ramp = static_cast<float>(top) / length;
    auto upTo = [&](int k, auto second) LANES_LOOPS_TARGET {
        const V step = L::all(static_cast<float>(k) * perBin * g);
        for (int q = 0; q < kGroups; ++q) {
            const V raised = L::laneMax(L::load(m[q] + W * k), up[q]);
            if constexpr (second)
                L::store(r[q] + W * k, L::laneMin(raised, L::load(r[q] + W * k)));
            else
                L::store(r[q] + W * k, raised);
            up[q] = L::mul(step, raised);
        }
    };
    auto downTo = [&](int k, auto second) LANES_LOOPS_TARGET {
        ramp -= 1.0f / length;
        const V rampv = L::all(ramp);
        for (int q = 0; q < kGroups; ++q) {
            const V dd = L::laneMax(L::mul(carry[q], gv), L::load(m[q] + W * k));
            if constexpr (second)
                L::store(r[q] + W * k, L::laneMin(L::load(r[q] + W * k), dd));
            else
                L::store(r[q] + W * k, dd);
            carry[q] = L::mul(dd, rampv);
        }
    };
    const std::false_type first;
    const std::true_type second;
    int i = 0;
    for (; i < top / 2; ++i) {
        upTo(i, first);
        downTo(top - 1 - i, first);
    }
    if (top % 2 == 1) {
        upTo(i, first);
        downTo(i, second);
        ++i;
    }
    for (; i < top; ++i) {
        upTo(i, second);
        downTo(top - 1 - i, second);
    }
    for (; i <= half; ++i)
        upTo(i, first);
    for (int q = 0; q < kGroups; ++q)
        L::store(r[q] + W * half, L::zero());
    // Back to the rows, both floats of each bin.
    for (int q = 0; q < kGroups && W * q < count; ++q) {
        float* const* groupOuts = outs + W * q;
        const int rows = std::min(count - W * q, W);
        const float* rq = r[q];
        int k = 0;
        for (; k + L::kBlock <= bins; k += L::kBlock) {
            V v[L::kBlock];
            for (int s = 0; s < L::kBlock; ++s)
                v[s] = L::load(rq + W * (k + s));
            L::transposeBlock(v);
            for (int j = 0; j < rows; ++j)
                L::interleave(groupOuts[j] + 2 * k, v[j], v[j]);
        }
        for (; k < bins; ++k)
            for (int j = 0; j < rows; ++j)
                groupOuts[j][2 * k] = groupOuts[j][2 * k + 1] = rq[W * k + j];
    }
}

/// The raised octave values of spreadOctave for bins [k, to), from the
/// ceiling c as it stands: out[k] = min(old + w·gain·(c[k]/2 + (c[k − 2] +
/// c[k + 2])/4), ceiling·old) with old = c[2k], std::min's operand order
/// kept, and w = std::clamp(1 + (a − k)/(b − a), 0, 1) (with a = b: 1 up to
/// a, then 0), a NaN passing the clamp as it does there. out[0] is bin
/// `first`'s.
template <class L>
LANES_LOOPS_TARGET int octaveRaiseLanes(int k, int to, const float* c, float a, float b,
                                        float gain, float ceiling, float* out, int first) {
    const auto av = L::all(a), span = L::all(b - a), g = L::all(gain), top = L::all(ceiling);
    const auto zero = L::zero(), one = L::all(1.0f), half = L::all(0.5f), quarter = L::all(0.25f);
    const bool ramp = b != a;
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const int at = k;
        const auto bin = L::fromLanes([&](int j) { return static_cast<float>(at + j); });
        auto w = L::select(L::atLeast(av, bin), one, zero);
        if (ramp) {
            const auto v = L::add(one, L::div(L::sub(av, bin), span));
            w = L::select(L::greater(zero, v), zero, L::select(L::greater(v, one), one, v));
        }
        typename L::V old, odd;
        L::deinterleave(c + 2 * k, old, odd);
        const auto around = L::add(L::mul(half, L::load(c + k)),
                                   L::mul(quarter, L::add(L::load(c + k - 2), L::load(c + k + 2))));
        const auto raised = L::add(old, L::mul(L::mul(w, g), around));
        L::store(out + (k - first), L::lowerOf(L::mul(top, old), raised));
    }
    return k;
}

/// Where the first vector of v holding a value that is below +0 or not
/// finite (a −0 or a NaN among them) starts (the loop stops there), else
/// where the whole vectors end.
template <class L> LANES_LOOPS_TARGET int untilNegativeOrNotFinite(int k, int to, const float* v) {
    const auto zero = L::zero(), inf = L::all(INFINITY);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto x = L::load(v + k);
        if (!L::every(L::both(L::greater(x, zero), L::less(x, inf)))) {
            // A vector with a zero: the zeros' signs one by one.
            if (!L::every(L::both(L::atLeast(x, zero), L::less(x, inf))))
                return k;
            for (int j = 0; j < L::kLanes; ++j)
                if (std::signbit(v[k + j]))
                    return k;
        }
    }
    return k;
}

/// c[2k] = c[2k + 1] = v[k − first] for bins [k, to).
template <class L>
LANES_LOOPS_TARGET int bothFloatsLanes(int k, int to, const float* v, int first, float* c) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto x = L::load(v + (k - first));
        L::interleave(c + 2 * k, x, x);
    }
    return k;
}
