// The mask measurement's largest weighted power and the carrier's phase
// steps, written once against the lane types of platform/Lanes.h and their
// double lanes (see dsp/LaneWidths.h).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The largest of `*worst` and p_b x weight_b over bins [b, to) of a
/// segment spectrum into `*worst`. Each lane keeps the maximum of its bins
/// (higherOf(v, lane) is std::max(lane, v): a NaN product is passed over);
/// the maximum of values none of which is NaN does not depend on their order
/// (the products are +0 or more), so every width gives the plain result.
template <class L>
LANES_LOOPS_TARGET int worstPowers(int b, int to, const float* segment, const float* weight,
                                   float* worst) {
    if (b + L::kLanes > to) {
        return b;
    }
    auto lanes = L::all(*worst);
    for (; b + L::kLanes <= to; b += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(segment + 2 * b, re, im);
        const auto v = L::mul(L::add(L::mul(re, re), L::mul(im, im)), L::load(weight + b));
        lanes = L::higherOf(v, lanes);
    }
    alignas(32) float l[L::kLanes];
    L::toLanes(lanes, l);
    float w = *worst;
    for (float x : l) {
        w = std::max(w, x);
    }
    *worst = w;
    return b;
}

/// The carrier's phase steps of composite samples [i, to) into steps[i, to):
/// 1024 − signal · perUnit · gain in doubles, truncated, as the plain
/// simulation makes them (the integer indefinite value where a step does
/// not fit, as its conversion gives it too).
template <class L>
LANES_LOOPS_TARGET int phaseSteps(int i, int to, const float* signal, const float* gain,
                                  double perUnit, std::int32_t* steps) {
    using D = lanes::DoublesOf<L>;
    const auto unit = D::all(perUnit), quarter = D::all(1024.0);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto s = D::widen(L::load(signal + i)), g = D::widen(L::load(gain + i));
        lanes::storeWhole(steps + i, D::truncate(D::sub(quarter, D::mul(D::mul(s, unit), g))));
    }
    return i;
}
