// The multiband's gain slope limit, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): two passes over the gains, down
// then up, each gain at most kSlopeStep times its limited neighbour, the up
// pass applying the gains to the band. A run of L::kLanes that no
// neighbour's limited gain times the step undercuts keeps its gains (each
// step would choose the curve's own value), so the vector widths check whole
// runs and step one by one only where a gain is limited; a NaN limit never
// undercuts, as in the plain steps. The plain width steps throughout. Every
// width gives each gain and sample the plain steps' floats.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The gains limited in place and y[i] multiplied by g[i] × `factor`.
template <class L>
LANES_LOOPS_TARGET void slopePasses(float* g, int n, float* y, float factor) {
    constexpr int W = L::kLanes;
    constexpr bool runs = W > 1;
    const auto step = L::all(kSlopeStep);
    float v = g[n - 1]; // the limited gain above position i
    int i = n - 2;
    while (i >= 0) {
        if (runs && i >= W - 1) {
            // r[0 .. W-2] against r[1 .. W-1], the last against the limited gain above.
            const auto r = L::load(g + i - (W - 1));
            if (!L::any(L::less(L::mul(L::nextWith(r, v), step), r))) [[likely]] {
                v = g[i - (W - 1)];
                i -= W;
                continue;
            }
        }
        for (const int end = std::max(i - 3, 0); i >= end; --i) {
            g[i] = std::min(g[i], v * kSlopeStep);
            v = g[i];
        }
    }
    // The limited gain is carried in a register: the stores to y would
    // otherwise make every step read the previous gain back from memory.
    float previous = g[0];
    y[0] *= previous * factor;
    i = 1;
    while (i < n) {
        if (runs && i + W <= n) {
            // r[1 .. W-1] against r[0 .. W-2], the first against the limited gain below.
            const auto r = L::load(g + i);
            if (!L::any(L::less(L::mul(L::previousWith(previous, r), step), r))) [[likely]] {
                L::store(y + i, L::mul(L::load(y + i), L::mul(r, L::all(factor))));
                previous = g[i + W - 1];
                i += W;
                continue;
            }
        }
        for (const int end = std::min(i + 4, n); i < end; ++i) {
            previous = std::min(g[i], previous * kSlopeStep);
            g[i] = previous;
            y[i] *= previous * factor;
        }
    }
}
