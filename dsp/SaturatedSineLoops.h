// The saturation's sine written once against the lane types of
// platform/Lanes.h and their double lanes (see dsp/LaneWidths.h): the floats
// widened to doubles, the libm's reduction and polynomials there, rounded
// back to float once (see dsp/SaturatedSine.h).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The sine polynomial of reduced arguments r, lane by lane, in the libm's
/// order of operations.
template <class D>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename D::V sinePolynomial(typename D::V r) {
    using namespace saturation::detail;
    const auto r2 = D::mul(r, r);
    const auto r3 = D::mul(r2, r);
    const auto high = D::add(D::mul(r2, D::all(std::bit_cast<double>(kSine3))),
                             D::all(std::bit_cast<double>(kSine2)));
    const auto low = D::add(D::mul(r3, D::all(std::bit_cast<double>(kSine1))), r);
    return D::add(D::mul(high, D::mul(r2, r3)), low);
}

/// The cosine polynomial of reduced arguments r, as sinePolynomial().
template <class D>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename D::V cosinePolynomial(typename D::V r) {
    using namespace saturation::detail;
    const auto r2 = D::mul(r, r);
    const auto r4 = D::mul(r2, r2);
    const auto c1 = D::add(D::mul(r2, D::all(std::bit_cast<double>(kCosine1))), D::all(1.0));
    const auto c2 = D::add(D::mul(r2, D::all(std::bit_cast<double>(kCosine4))),
                           D::all(std::bit_cast<double>(kCosine3)));
    const auto c = D::add(D::mul(r4, D::all(std::bit_cast<double>(kCosine2))), c1);
    return D::add(D::mul(c2, D::mul(r2, r4)), c);
}

/// The libm's sine of lanes v within ±π/2, `magnitude` their magnitudes.
/// The quadrant n is 1 from kOddUp up and −1 from kOddDown down (float
/// compares, as exact as the double product the libm compares); a vector
/// in one quadrant (the usual case: a saturation's angles move slowly)
/// takes one polynomial. An odd lane is reduced toward its own sign's bound
/// and its cosine takes that sign; an even lane is reduced by +0, which
/// leaves it as it is. Below 2^−12 the argument itself (its own bits, a
/// subnormal too).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V vectorSine(typename L::V v,
                                                                          typename L::V magnitude) {
    using namespace saturation::detail;
    using D = lanes::DoublesOf<L>;
    constexpr int kEvery = (1 << L::kLanes) - 1;
    const int odd =
        L::laneBits(L::either(L::atLeast(v, L::all(kOddUp)), L::atLeast(L::all(kOddDown), v)));
    const auto x = D::widen(v);
    typename D::V s;
    if (odd == 0) {
        s = sinePolynomial<D>(x);
    } else {
        const auto sign = D::both(x, D::all(-0.0));
        const auto bound = D::either(D::all(std::bit_cast<double>(kHalfPiDouble)), sign);
        if (odd == kEvery) {
            s = D::exclusive(cosinePolynomial<D>(D::sub(x, bound)), sign);
        } else {
            const auto oddLanes = D::either(D::atLeast(x, D::all(static_cast<double>(kOddUp))),
                                            D::atLeast(D::all(static_cast<double>(kOddDown)), x));
            const auto r = D::sub(x, D::both(oddLanes, bound));
            s = D::select(oddLanes, D::exclusive(cosinePolynomial<D>(r), sign),
                          sinePolynomial<D>(r));
        }
    }
    return L::select(L::less(magnitude, L::all(kTiny)), v, D::narrow(s));
}

/// saturation::sine() of each lane of z: the vector sine where it is exact
/// and every lane lies within ±π/2, else sine() lane by lane (a lane beyond
/// the clamp or not a number), for loops that saturate a vector at a time.
/// The one lane takes sine() itself: the C library's form, with its
/// branches, took half the time of the branch-free lanes on one value.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V laneSine(typename L::V z) {
    if constexpr (L::kLanes == 1) {
        return saturation::sine(z);
    }
    const auto magnitude = L::abs(z);
    if (saturation::vectorSineExact() &&
        L::every(L::atLeast(L::all(saturation::kHalfPi), magnitude))) {
        return vectorSine<L>(z, magnitude);
    }
    alignas(32) float lane[L::kLanes];
    L::toLanes(z, lane);
    return L::fromLanes([&](int j) { return saturation::sine(lane[j]); });
}

/// The sines of z[i, to) in place while a whole vector of L fits: the vector
/// sine where every lane lies within ±π/2, sine() for each value of a vector
/// with a lane beyond the clamp or not a number (and for the one lane, as
/// laneSine()). Exact only where vectorSineExact() holds (sines() checks it
/// once for the array).
template <class L> LANES_LOOPS_TARGET int sinesOf(int i, int to, float* z) {
    const auto bound = L::all(saturation::kHalfPi);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::load(z + i);
        const auto magnitude = L::abs(v);
        if (L::kLanes > 1 && L::every(L::atLeast(bound, magnitude))) {
            L::store(z + i, vectorSine<L>(v, magnitude));
        } else {
            for (int j = i; j < i + L::kLanes; ++j) {
                z[j] = saturation::sine(z[j]);
            }
        }
    }
    return i;
}
