// The bass boost's saturation loop, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each value the
// floats the plain path gives. std::clamp(v, lo, hi) is lowerOf(hi,
// higherOf(lo, v)): the instructions' minimum and maximum return their
// second operand, v, where it is not a number, as std::clamp does.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The sine saturation of band[i, to): band[i] = outer[i] · level ·
/// sin(clamp(band[i] · k · inner[i], −π/2, π/2)), a null window standing
/// for none. Before it is saturated each vector that starts below `summed`
/// adds its values' squares to their channels' sums, sums[0] left (even
/// positions) and sums[1] right, in sample order: the sums' additions wait
/// on one another, and beside the sines they cost no time of their own.
/// The sine is laneSine() of dsp/SaturatedSineLoops.h, built beside this
/// loop at each width.
template <class L>
LANES_LOOPS_TARGET int saturatedBand(int i, int to, float* band, const float* inner,
                                     const float* outer, float level, float k, int summed,
                                     float* sums) {
    const auto lo = L::all(-saturation::kHalfPi), hi = L::all(saturation::kHalfPi);
    const auto l = L::all(level), kk = L::all(k);
    float sum[2] = {sums[0], sums[1]};
    alignas(32) float squares[L::kLanes];
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto b = L::load(band + i);
        if (i < summed) {
            L::toLanes(L::mul(b, b), squares);
            for (int j = 0; j < L::kLanes; ++j) {
                sum[(i + j) & 1] += squares[j];
            }
        }
        auto v = L::mul(b, kk);
        if (inner) {
            v = L::mul(v, L::load(inner + i));
        }
        const auto z = laneSine<L>(L::lowerOf(hi, L::higherOf(lo, v)));
        const auto g = outer ? L::mul(L::load(outer + i), l) : l;
        L::store(band + i, L::mul(g, z));
    }
    sums[0] = sum[0];
    sums[1] = sum[1];
    return i;
}
