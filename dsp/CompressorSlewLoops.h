// The compressor's slew limit, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): two passes over a gain row, down
// then up, each gain at most kSlewFactor times its limited neighbour. A run
// of L::kLanes whose every gain lies strictly below its neighbour's limited
// gain times the factor keeps its gains (each step would choose the row's own
// value), so the vector widths check whole runs and step one by one only
// where a gain is limited or a value is not a number; the plain width steps
// throughout. Every width gives each gain and sample the plain steps' floats.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The row limited in place; where `samples` is given the up pass multiplies
/// them by the limited gains times `gain` and leaves the row as the down pass
/// left it.
template <class L>
LANES_LOOPS_TARGET void slewPasses(float* row, int n, float* samples, float gain) {
    constexpr int W = L::kLanes;
    constexpr bool runs = W > 1;
    const auto factor = L::all(kSlewFactor), scale = L::all(gain);
    float v = row[n - 1];
    int k = n - 1;
    while (k >= 0) {
        if (runs && k >= W - 1) {
            // r[0 .. W-2] against r[1 .. W-1], the last against the limited gain above.
            const auto r = L::load(row + k - (W - 1));
            if (L::every(L::less(r, L::mul(L::nextWith(r, v), factor)))) [[likely]] {
                v = row[k - (W - 1)];
                k -= W;
                continue;
            }
        }
        for (const int end = std::max(k - 3, 0); k >= end; --k) {
            v = std::min(v * kSlewFactor, row[k]);
            row[k] = v;
        }
    }
    k = 0;
    while (k < n) {
        if (runs && k + W <= n) {
            // r[1 .. W-1] against r[0 .. W-2], the first against the limited gain below.
            const auto r = L::load(row + k);
            if (L::every(L::less(r, L::mul(L::previousWith(v, r), factor)))) [[likely]] {
                if (samples) {
                    L::store(samples + k, L::mul(L::load(samples + k), L::mul(r, scale)));
                }
                v = row[k + W - 1];
                k += W;
                continue;
            }
        }
        for (const int end = std::min(k + 4, n); k < end; ++k) {
            v = std::min(v * kSlewFactor, row[k]);
            if (samples) {
                samples[k] = samples[k] * (v * gain);
            } else {
                row[k] = v;
            }
        }
    }
}
