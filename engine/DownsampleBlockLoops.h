// The conversions' window and scale passes, written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h): every lane forms the
// same products in the same order as the plain path.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// out[i] = in[i] * p * w[i] * g over [i, to), the first scale, the window
/// and the last scale each optional, `out` either `in` or apart from it:
/// two vectors a step, then one.
template <bool First, bool Window, bool Last, class L>
LANES_LOOPS_TARGET int products(int i, int to, float* out, const float* in, float p, const float* w,
                                float g) {
    constexpr int n = L::kLanes;
    const auto first = L::all(p), last = L::all(g);
    for (; i + 2 * n <= to; i += 2 * n) {
        auto a = L::load(in + i);
        auto b = L::load(in + i + n);
        if constexpr (First) {
            a = L::mul(a, first);
            b = L::mul(b, first);
        }
        if constexpr (Window) {
            a = L::mul(a, L::load(w + i));
            b = L::mul(b, L::load(w + i + n));
        }
        if constexpr (Last) {
            a = L::mul(a, last);
            b = L::mul(b, last);
        }
        L::store(out + i, a);
        L::store(out + i + n, b);
    }
    for (; i + n <= to; i += n) {
        auto a = L::load(in + i);
        if constexpr (First) {
            a = L::mul(a, first);
        }
        if constexpr (Window) {
            a = L::mul(a, L::load(w + i));
        }
        if constexpr (Last) {
            a = L::mul(a, last);
        }
        L::store(out + i, a);
    }
    return i;
}
