// The partitioned convolution's spectrum products, written once against the
// lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width gives
// each bin the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Adds the product of the spectra `a` and `g` to `y`, all three laid out in
/// runs of eight bins (ImpulseFIR.h), over bins [i, to), a bin a lane:
/// y.re += a.re·g.re + −(a.im·g.im) and y.im += a.im·g.re + a.re·g.im, each
/// product rounded alone and the pair summed before it is added, as the
/// plain form does with packed spectra. The runs of `nextA` and `nextG` at
/// the same places are asked for, a cache line a run, for a later call.
/// `i` starts a vector within its run (runs of eight, vectors of 1, 4 or 8).
template <class L>
LANES_LOOPS_TARGET int multiplyAddRunsLanes(int i, int to, const float* a, const float* g,
                                            float* y, const float* nextA, const float* nextG) {
    using V = typename L::V;
    const V sign = L::all(-0.0f);
    while (i + L::kLanes <= to) {
        const int run = (i >> 3) * 16;
        const int end = std::min(to, (i | 7) + 1);
        if (i + L::kLanes > end) {
            break;
        }
        if ((i & 7) == 0) {
            lanes::prefetch(nextA + run);
            lanes::prefetch(nextG + run);
        }
        const float* ar = a + run;
        const float* gr = g + run;
        float* yr = y + run;
        for (; i + L::kLanes <= end; i += L::kLanes) {
            const int re = i & 7;
            const int im = re + 8;
            const V aRe = L::load(ar + re);
            const V aIm = L::load(ar + im);
            const V gRe = L::load(gr + re);
            const V gIm = L::load(gr + im);
            const V real = L::add(L::mul(aRe, gRe), L::exclusive(L::mul(aIm, gIm), sign));
            const V imaginary = L::add(L::mul(aIm, gRe), L::mul(aRe, gIm));
            L::store(yr + re, L::add(L::load(yr + re), real));
            L::store(yr + im, L::add(L::load(yr + im), imaginary));
        }
    }
    return i;
}
