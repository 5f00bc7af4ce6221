// The RF-mask slew limiter's look-ahead over one group of 16 samples,
// written once against the lane types of platform/Lanes.h: every width gives
// each sample the floats and every comparison the outcome of the scalar
// lines of limitCompositeSlew.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// For the group's samples p[0 .. 16): xs[j] = p[j] divided by the excess
/// to the power `a` (where `divides`), ks[j] = trunc(xs[j]·invT + 0.5) (the
/// integer indefinite value where that does not fit), left for the caller to
/// clamp into the table. xs has 20 floats, the last four 0.
template <class L>
LANES_LOOPS_TARGET void slewDividedLanes(const float* p, bool divides, float a, float ep, float en,
                                         float ec1, float invT, float* xs, std::int32_t* ks) {
    const auto one = L::all(1.0f), sixteen = L::all(16.0f), half = L::all(0.5f);
    const auto epm = L::all(ep - 1.0f), enm = L::all(en - 1.0f);
    const auto ec1v = L::all(ec1), invTv = L::all(invT);
    for (int j = 0; j < 16; j += L::kLanes) {
        auto x = L::load(p + j);
        if (divides) {
            const auto down = L::fromLanes([&](int l) { return static_cast<float>(16 - j - l); });
            const auto up = L::fromLanes([&](int l) { return static_cast<float>(j + 1 + l); });
            // std::max of the list {from before, from after, ec1}: the first
            // largest, so each later one wins only when it is greater.
            auto r = L::add(one, L::div(L::mul(down, epm), sixteen));
            r = L::higherOf(L::add(one, L::div(L::mul(up, enm), sixteen)), r);
            r = L::higherOf(ec1v, r);
            if (a == 1.0f)
                x = L::div(x, r);
            else if (a == 0.5f)
                x = L::div(x, L::sqrt(r));
            else
                x = L::div(x, L::sqrt(L::sqrt(r)));
        }
        L::store(xs + j, x);
        lanes::storeWhole(ks + j, L::truncate(L::add(L::mul(x, invTv), half)));
    }
}

/// Bit j (j = 0 .. 15) set where sample j + 1 comes out unchanged after an
/// unchanged sample j: strictly inside the bounds los[j], his[j] of a step
/// from xs[j], or through the full form's clamp (b = std::clamp(dd, lo, hi),
/// s = 1 for dd = 0 or b·G = 0, else std::max(dd / (b·G), 1), y =
/// std::max(from + s·lo, std::min(from + s·hi, x)) with x's bits).
template <class L>
LANES_LOOPS_TARGET unsigned slewPassesLanes(const float* xs, const float* los, const float* his,
                                            float G, bool finiteGain) {
    const auto zero = L::zero(), one = L::all(1.0f), gv = L::all(G);
    const auto most = L::all(FLT_MAX), least = L::all(-FLT_MAX);
    unsigned passes = 0;
    for (int j = 0; j < 16; j += L::kLanes) {
        const auto from = L::load(xs + j), x = L::load(xs + j + 1);
        const auto lo = L::load(los + j), hi = L::load(his + j);
        const auto dd = L::sub(x, from);
        // The ordered comparisons of the scalar test (false where a side is
        // not a number): lo < 0, lo >= −max, hi > 0, hi <= max, |dd| <= max.
        auto inside = L::both(L::less(lo, zero), L::atLeast(lo, least));
        inside = L::both(inside, L::greater(hi, zero));
        inside = L::both(inside, L::atLeast(most, hi));
        inside = L::both(inside, L::atLeast(most, L::abs(dd)));
        inside = L::both(inside, L::less(L::add(from, lo), x));
        inside = L::both(inside, L::less(x, L::add(from, hi)));
        if (!finiteGain)
            inside = zero;
        const auto t = L::select(L::less(dd, lo), lo, dd);
        const auto b = L::select(L::less(hi, t), hi, t);
        const auto bg = L::mul(b, gv);
        const auto q = L::div(dd, bg);
        // s is q where dd ≠ 0, b·G ≠ 0 and not q < 1, else 1.
        const auto nonzero = L::both(L::differ(dd, zero), L::differ(bg, zero));
        const auto sv = L::select(L::unless(L::less(q, one), nonzero), q, one);
        const auto upper = L::add(from, L::mul(sv, hi));
        const auto lower = L::add(from, L::mul(sv, lo));
        const auto m = L::select(L::less(x, upper), x, upper);
        const auto out = L::select(L::less(lower, m), m, lower);
        passes |= static_cast<unsigned>(L::laneBits(L::either(inside, lanes::sameBits(out, x))))
                  << j;
    }
    return passes;
}
