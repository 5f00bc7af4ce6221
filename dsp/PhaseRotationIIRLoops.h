// The phase rotation's FIR along the delay line, written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): each output is the
// plain path's sum, taken from 0 in the order of the taps.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Outputs [k, to) of the FIR: out[k] = Σ tap[i] · line[k + i], i = 0 .. taps.
/// Four vectors of outputs a step, four independent sums hiding the
/// latency of the additions, then one vector a step.
template <class L>
LANES_LOOPS_TARGET int firOutputs(int k, int to, const float* line, const float* tap, int taps,
                                  float* out) {
    constexpr int n = L::kLanes;
    for (; k + 4 * n <= to; k += 4 * n) {
        auto a0 = L::zero(), a1 = L::zero(), a2 = L::zero(), a3 = L::zero();
        const float* x = line + k;
        for (int i = 0; i <= taps; ++i) {
            const auto w = L::all(tap[i]);
            a0 = L::add(a0, L::mul(w, L::load(x + i)));
            a1 = L::add(a1, L::mul(w, L::load(x + i + n)));
            a2 = L::add(a2, L::mul(w, L::load(x + i + 2 * n)));
            a3 = L::add(a3, L::mul(w, L::load(x + i + 3 * n)));
        }
        L::store(out + k, a0);
        L::store(out + k + n, a1);
        L::store(out + k + 2 * n, a2);
        L::store(out + k + 3 * n, a3);
    }
    for (; k + n <= to; k += n) {
        auto a = L::zero();
        for (int i = 0; i <= taps; ++i) {
            a = L::add(a, L::mul(L::all(tap[i]), L::load(line + k + i)));
        }
        L::store(out + k, a);
    }
    return k;
}
