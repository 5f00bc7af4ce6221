// The multiband's steps between its transforms (the band split, the second
// filtering and the sum), each written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h). Every width gives each float the
// plain steps' floats: a factor of exactly 1 or a missing window leaves a
// float as it is.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Floats of the interleaved spectrum `in` (from an even position) times
/// their bin's gain `g[j / 2]` times `f`, into `out` (which may be `in`).
template <class L>
LANES_LOOPS_TARGET int binsTimesGains(int i, int to, float* out, const float* in, const float* g,
                                      float f) {
    const auto factor = L::all(f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(out + i, L::mul(L::load(in + i), L::mul(L::loadDoubled(g + i / 2), factor)));
    }
    return i;
}

/// `in` times `s`, then times `window` (none: left so), then times `f`,
/// written to `out` (`first`) or added to it. `out` may be `in`.
template <class L>
LANES_LOOPS_TARGET int addBandSamples(int i, int to, float* out, const float* in, float s,
                                      const float* window, float f, bool first) {
    const auto scale = L::all(s), factor = L::all(f);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        auto v = L::load(in + i);
        if (window) {
            v = L::mul(L::mul(v, scale), L::load(window + i));
        }
        v = L::mul(v, factor);
        L::store(out + i, first ? v : L::add(L::load(out + i), v));
    }
    return i;
}
