// The wideband band's change limit, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each sample the
// floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Samples [i, to) of `p` moved towards p / sqrt(|p| + 1), the move from
/// the band `q` clamped to ±`limit`: std::clamp(v, lo, hi) is
/// lowerOf(hi, higherOf(lo, v)), a move that is not a number passing both.
template <class L>
LANES_LOOPS_TARGET int limitChange(int i, int to, float* p, const float* q, const float* limit) {
    const auto one = L::all(1.0f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::load(p + i), band = L::load(q + i), l = L::load(limit + i);
        const auto root = L::div(v, L::sqrt(L::add(L::abs(v), one)));
        const auto change = L::lowerOf(l, L::higherOf(L::negate(l), L::sub(root, band)));
        L::store(p + i, L::add(change, band));
    }
    return i;
}
