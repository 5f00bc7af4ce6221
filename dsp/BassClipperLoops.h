// The bass clipper's loops, each written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each sample the
// floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The band b = t · g and its shape y over samples [i, to) for the shapes
/// without a sine (0 hard, 1 cubic, 3 deformed; `shape` 2 takes none), every
/// value as clipSample gives it: std::clamp(v, lo, hi) is lowerOf(hi,
/// higherOf(lo, v)), v winning a NaN. `t` may be `b`.
template <class L>
LANES_LOOPS_TARGET int shapeBand(int i, int to, int shape, const float* t, float g, float* b,
                                 const float* window, float* y, float level, float deform) {
    if (shape == 2) {
        return i;
    }
    const auto one = L::all(1.0f), lv = L::all(level), minusOne = L::all(-1.0f);
    const auto twoThirds = L::all(2.0f / 3.0f), oneHalf = L::all(1.5f), three = L::all(3.0f);
    const float d = std::max(0.1f, deform);
    const auto dv = L::all(d), spread = L::all(1.0f / d + 1.0f);
    const auto scale = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto w = L::load(window + i);
        const auto v = L::mul(L::load(t + i), scale);
        L::store(b + i, v);
        const auto l = L::mul(w, lv);
        typename L::V out;
        switch (shape) {
        case 1: {
            const auto u =
                L::lowerOf(one, L::higherOf(minusOne, L::mul(L::div(v, l), twoThirds)));
            const auto cube = L::div(L::mul(L::mul(u, u), u), three);
            out = L::mul(L::mul(l, oneHalf), L::sub(u, cube));
            break;
        }
        case 3: {
            const auto q = L::mul(L::mul(w, spread), lv);
            out = L::div(L::mul(q, v), L::add(L::div(q, dv), L::abs(v)));
            break;
        }
        default:
            out = L::lowerOf(l, L::higherOf(L::negate(l), v));
            break;
        }
        L::store(y + i, out);
    }
    return i;
}

/// The band b = t · g over samples [i, to) and, into y, the sine shape's
/// angles clamp(b / l, −π/2, π/2) (l = window · level), for
/// saturation::sines() to take in place: std::clamp(v, lo, hi) is
/// lowerOf(hi, higherOf(lo, v)), v winning a NaN. `t` may be `b`.
template <class L>
LANES_LOOPS_TARGET int sineAngles(int i, int to, const float* t, float g, float* b,
                                  const float* window, float* y, float level) {
    const auto lv = L::all(level), scale = L::all(g);
    const auto hi = L::all(saturation::kHalfPi), lo = L::all(-saturation::kHalfPi);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(t + i), scale);
        L::store(b + i, v);
        const auto l = L::mul(L::load(window + i), lv);
        L::store(y + i, L::lowerOf(hi, L::higherOf(lo, L::div(v, l))));
    }
    return i;
}

/// The sine shape l · y over samples [i, to) from the sines of its angles
/// in y (l = window · level).
template <class L>
LANES_LOOPS_TARGET int sineLevels(int i, int to, const float* window, float* y, float level) {
    const auto lv = L::all(level);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(y + i, L::mul(L::mul(L::load(window + i), lv), L::load(y + i)));
    }
    return i;
}

/// One sample of the softening on samples i .. i + L::kLanes − 1: what the
/// clipping removed from the band, y − b, scaled by the table at its
/// relative size r (or by r itself when `exact`), every value as the plain
/// form gives it: std::min(v, 1) is lowerOf(1, v). A band that is not a
/// number gives r NaN, which truncates to index 0, never a read outside the
/// table. With `squares` the table holds k² / 1,024 (a softness of 2),
/// whose entries are computed in its place: k² and (k + 1)² are exact, and
/// so is their 1,024th.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void
softenLanes(const float* b, float* y, int i, bool exact, bool squares,
            const lanes::ShortPairTable<L>& table) {
    const auto one = L::all(1.0f);
    const auto v = L::load(b + i);
    auto d = L::sub(L::load(y + i), v);
    const auto r = L::lowerOf(one, L::div(L::add(L::abs(d), one), L::add(L::abs(v), one)));
    if (exact) {
        d = L::mul(d, r);
    } else {
        const auto p = L::mul(L::all(32.0f), r);
        const auto k = lanes::indexWithin(L::truncate(p), 32);
        const auto kf = L::toFloat(k);
        const auto f = L::sub(p, kf);
        typename L::V t0, t1;
        if (squares) {
            const auto unit = L::all(1.0f / 1024.0f), next = L::add(kf, one);
            t0 = L::mul(L::mul(kf, kf), unit);
            t1 = L::mul(L::mul(next, next), unit);
        } else {
            table.pairs(k, t0, t1);
        }
        d = L::mul(d, L::add(t0, L::mul(f, L::sub(t1, t0))));
    }
    L::store(y + i, L::add(v, d));
}

/// The two channels' bands b0, b1 and shapes y0, y1 (a lone channel: the
/// same arrays twice) over samples [i, to): each sample's squares go into
/// `sums` (band and shape of the first channel, then of the second), every
/// sum in sample order, and then, with `soften`, the shapes are softened
/// there from `table` (34 entries). A sum's additions wait on one another;
/// the softening runs in their shadow.
template <class L>
LANES_LOOPS_TARGET int sumAndSoften(int i, int to, float* sums, const float* b0, float* y0,
                                    const float* b1, float* y1, bool soften, bool exact,
                                    bool squares, const float* table) {
    auto acc = lanes::LaneOrderSums<L>::of(sums);
    // The table is read only where it is used: it is unset before the
    // first softening.
    const auto t = soften && !exact && !squares ? lanes::ShortPairTable<L>::of(table, 34)
                                                : lanes::ShortPairTable<L>{};
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto vb0 = L::load(b0 + i), vy0 = L::load(y0 + i);
        const auto vb1 = L::load(b1 + i), vy1 = L::load(y1 + i);
        acc.add(L::mul(vb0, vb0), L::mul(vy0, vy0), L::mul(vb1, vb1), L::mul(vy1, vy1));
        if (soften) {
            softenLanes<L>(b0, y0, i, exact, squares, t);
            if (y1 != y0) {
                softenLanes<L>(b1, y1, i, exact, squares, t);
            }
        }
    }
    acc.to(sums);
    return i;
}

/// The scan of BassClipper::fillValleys() over groups of L::kLanes samples
/// from sample i while the output d (formed from raw × g into d where raw is
/// given) reaches neither level: such a group only closes what is open, with
/// the comparisons of the scan. Returns the first sample of the first other
/// group, or of the last, shorter group.
template <class L>
LANES_LOOPS_TARGET int skipQuiet(int i, int n, const float* window, const float* b, float* d,
                                 const float* raw, float g, float level, bool& upperOpen,
                                 bool& lowerOpen) {
    const auto lv = L::all(level);
    const auto scale = L::all(g);
    bool upper = upperOpen, lower = lowerOpen;
    for (; i + L::kLanes <= n; i += L::kLanes) {
        const auto t = L::mul(L::load(window + i), lv);
        const auto minusT = L::negate(t);
        const auto out = raw ? L::mul(L::load(raw + i), scale) : L::load(d + i);
        // out <= -t as -t >= out.
        const auto reached = L::either(L::atLeast(out, t), L::atLeast(minusT, out));
        if (L::any(reached)) {
            break;
        }
        if (raw) {
            L::store(d + i, out);
        }
        const auto in = L::load(b + i);
        upper = upper && !L::any(L::less(in, t));
        lower = lower && !L::any(L::greater(in, minusT));
    }
    upperOpen = upper;
    lowerOpen = lower;
    return i;
}
