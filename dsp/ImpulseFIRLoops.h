// The partitioned convolution's spectrum products, written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives
// each bin the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Adds the product of the packed spectra `a` and `g` (real and imaginary
/// parts interleaved) to `y` over floats [i, to), a whole bin a step:
/// y[2k] += a[2k]·g[2k] − a[2k+1]·g[2k+1] and
/// y[2k+1] += a[2k+1]·g[2k] + a[2k]·g[2k+1], each product rounded alone and
/// the pair summed before it is added, as the plain form does. `i` is even.
template <class L>
LANES_LOOPS_TARGET int multiplyAddSpectrumLanes(int i, int to, const float* a, const float* g,
                                                float* y) {
    using V = typename L::V;
    // One lane holds half a bin: the plain path takes a bin as two values.
    constexpr int kVectors = L::kLanes == 1 ? 2 : 1;
    constexpr int kStep = kVectors * L::kLanes;
    if (i + kStep > to) {
        return i;
    }
    V real[kVectors], realSign[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        real[v] = L::maskFromLanes([v](int l) { return ((v * L::kLanes + l) & 1) == 0; });
        realSign[v] = L::both(real[v], L::all(-0.0f));
    }
    for (; i + kStep <= to; i += kStep) {
        V av[kVectors], gv[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            av[v] = L::load(a + i + v * L::kLanes);
            gv[v] = L::load(g + i + v * L::kLanes);
        }
        for (int v = 0; v < kVectors; ++v) {
            // Each lane's bin partner: the other half of its bin.
            V as, gs;
            if constexpr (L::kLanes == 1) {
                as = av[v ^ 1];
                gs = gv[v ^ 1];
            } else {
                as = L::swapNeighbours(av[v]);
                gs = L::swapNeighbours(gv[v]);
            }
            const V gRe = L::select(real[v], gv[v], gs); // the bin's real part in both lanes
            const V gIm = L::select(real[v], gs, gv[v]); // and its imaginary part
            // Real lanes: re·gRe + −(im·gIm); imaginary lanes: im·gRe + re·gIm.
            const V sum = L::add(L::mul(av[v], gRe), L::exclusive(L::mul(as, gIm), realSign[v]));
            float* out = y + i + v * L::kLanes;
            L::store(out, L::add(L::load(out), sum));
        }
    }
    return i;
}
