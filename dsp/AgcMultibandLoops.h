// The multiband AGC's band sum, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each value the
// float the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// output[i] += sign × from[i] for values [i, to).
template <class L>
LANES_LOOPS_TARGET int addScaledLanes(int i, int to, float* output, const float* from, float sign) {
    const typename L::V s = L::all(sign);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(output + i, L::add(L::load(output + i), L::mul(s, L::load(from + i))));
    }
    return i;
}

/// Bins [k, to) of the interleaved stereo spectrum `from` (four floats a bin:
/// left and right, real and imaginary), each times gain(k), into the channel
/// spectra `left` and `right` (two floats a bin). `gain` runs once per bin in
/// bin order, its values gathered before the vector takes them.
template <class L, class Gain>
LANES_LOOPS_TARGET int weighBinLanes(int k, int to, const float* from, float* left, float* right,
                                     Gain& gain) {
    for (; k + L::kLanes <= to; k += L::kLanes) {
        alignas(32) float g[L::kLanes];
        for (int j = 0; j < L::kLanes; ++j) {
            g[j] = gain(k + j);
        }
        const typename L::V gains = L::load(g);
        typename L::V leftRe, leftIm, rightRe, rightIm;
        L::deinterleave4(from + 4 * k, leftRe, leftIm, rightRe, rightIm);
        L::interleave(left + 2 * k, L::mul(gains, leftRe), L::mul(gains, leftIm));
        L::interleave(right + 2 * k, L::mul(gains, rightRe), L::mul(gains, rightIm));
    }
    return k;
}
