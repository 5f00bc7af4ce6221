// The Immersive Bass channel's loops over bins, each written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives
// each bin the floats the plain path gives (std::min(a, b) is laneMin(a, b),
// std::max likewise).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The bins from `top` downward, a vector of them at a time, while each
/// power (as power() makes it) is at most the largest float: returns how
/// many bins below `top` (from it on) were found bounded, at most `to`.
template <class L>
LANES_LOOPS_TARGET int boundedPowersDown(int i, int to, const float* bins, int top) {
    const auto largest = L::all(std::numeric_limits<float>::max());
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V re, im;
        L::deinterleave(bins + 2 * (top - i - (L::kLanes - 1)), re, im);
        const auto p = L::add(L::mul(re, re), L::mul(im, im));
        if (!L::every(L::atLeast(largest, p))) {
            break;
        }
    }
    return i;
}

/// The mix of bins [i, to): X − i·γ·Y with its magnitude corrected, γ =
/// 2 · strength (`twice`) · clamp(amplification · (|X| + 1) / (|Y| + 1),
/// minAmplification, 1), and κ = min((|X| + 1 + γ · |Y|) / (|Z| + 1), 4)
/// the correction of Z. The bins' input and output powers |X|² and
/// (κ|Z|)² are added to `in` and `out` bin after bin.
template <class L>
LANES_LOOPS_TARGET int mixBins(int i, int to, float* x, const float* y, float amplification,
                               float twice, float minAmplification, float* in, float* out) {
    const auto one = L::all(1.0f), four = L::all(4.0f);
    const auto amp = L::all(amplification), tw = L::all(twice);
    const auto least = L::all(minAmplification);
    const auto zero = L::zero(), largest = L::all(std::numeric_limits<float>::max());
    float sumIn = *in, sumOut = *out;
    alignas(32) float powerIn[L::kLanes], powerOut[L::kLanes];
    for (; i + L::kLanes <= to; i += L::kLanes) {
        typename L::V xr, xi, yr, yi;
        L::deinterleave(x + 2 * i, xr, xi);
        L::deinterleave(y + 2 * i, yr, yi);
        const auto px = L::add(L::mul(xr, xr), L::mul(xi, xi));
        const auto mx = L::sqrt(px);
        const auto mx1 = L::add(mx, one);
        // Past the output low-pass the harmonics are ±0: then my is 0, ρ is
        // amp · (mx + 1) / 1, z is x up to the signs of zeros (so |z| is mx)
        // and κ is (mx + 1) / (mx + 1) = 1, as long as mx and γ are finite.
        const bool silent = !L::any(L::either(L::differ(yr, zero), L::differ(yi, zero))) &&
                            L::every(L::atLeast(largest, px));
        bool done = false;
        if (silent) {
            const auto weight = L::laneMax(least, L::laneMin(L::mul(amp, mx1), one));
            const auto gamma = L::mul(tw, weight);
            if (L::every(L::atLeast(largest, L::abs(gamma)))) {
                const auto zr = L::add(xr, L::mul(gamma, yi));
                const auto zi = L::sub(xi, L::mul(gamma, yr));
                L::interleave(x + 2 * i, zr, zi);
                const auto power = L::mul(mx, mx);
                L::toLanes(power, powerIn);
                L::toLanes(power, powerOut);
                done = true;
            }
        }
        if (!done) {
            const auto my = L::sqrt(L::add(L::mul(yr, yr), L::mul(yi, yi)));
            const auto rho = L::div(L::mul(amp, mx1), L::add(my, one));
            const auto weight = L::laneMax(least, L::laneMin(rho, one));
            const auto gamma = L::mul(tw, weight);
            const auto zr = L::add(xr, L::mul(gamma, yi));
            const auto zi = L::sub(xi, L::mul(gamma, yr));
            const auto mz = L::sqrt(L::add(L::mul(zr, zr), L::mul(zi, zi)));
            const auto kappa =
                L::laneMin(L::div(L::add(mx1, L::mul(gamma, my)), L::add(mz, one)), four);
            L::interleave(x + 2 * i, L::mul(kappa, zr), L::mul(kappa, zi));
            L::toLanes(L::mul(mx, mx), powerIn);
            L::toLanes(L::mul(L::mul(L::mul(kappa, mz), kappa), mz), powerOut);
        }
        for (int j = 0; j < L::kLanes; ++j) {
            sumIn += powerIn[j];
            sumOut += powerOut[j];
        }
    }
    *in = sumIn;
    *out = sumOut;
    return i;
}
