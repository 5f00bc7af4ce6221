// The de-lossifier's windowing loops, each written once against the lane
// types of platform/Lanes.h (see dsp/LaneWidths.h); every width gives each
// sample the plain path's float, the products taken in the order written.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// x[i] = r[i] x w[i].
template <class L>
LANES_LOOPS_TARGET int multiplyInto(int i, int to, float* x, const float* r, const float* w) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(x + i, L::mul(L::load(r + i), L::load(w + i)));
    }
    return i;
}

/// o[i] = (y[i] g) w[i].
template <class L>
LANES_LOOPS_TARGET int placeWindowed(int i, int to, float* o, const float* y, float g,
                                     const float* w) {
    const auto gv = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        L::store(o + i, L::mul(L::mul(L::load(y + i), gv), L::load(w + i)));
    }
    return i;
}

/// o[i] += (y[i] g) w[i].
template <class L>
LANES_LOOPS_TARGET int addWindowed(int i, int to, float* o, const float* y, float g,
                                   const float* w) {
    const auto gv = L::all(g);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::mul(L::load(y + i), gv), L::load(w + i));
        L::store(o + i, L::add(L::load(o + i), v));
    }
    return i;
}

/// r[i] = v[i] x[i] + (a[i] t[i]) r[i]: a frame's head completing the
/// provisional tail it overlaps.
template <class L>
LANES_LOOPS_TARGET int completeHead(int i, int to, float* r, const float* v, const float* x,
                                    const float* a, const float* t) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto fresh = L::mul(L::load(v + i), L::load(x + i));
        const auto fade = L::mul(L::load(a + i), L::load(t + i));
        L::store(r + i, L::add(fresh, L::mul(fade, L::load(r + i))));
    }
    return i;
}

/// Bands W g .. W g + W − 1 of step s's row (rows of 16 floats).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V bandsOf(const float (*rows)[16],
                                                                       int s, int g) {
    return L::load(rows[s] + L::kLanes * g);
}

/// The band gains of S steps from their band energies (rows of 16 floats,
/// bands 0 .. kBands − 1 used). The bands are independent up to the
/// smoothing across them, so the steps run on kLanes bands at a time; the
/// lanes past the last band work on the rows' unused floats and are never
/// read. Every bound is the minimum and maximum instructions' own (lowerOf,
/// higherOf), as the four-lane form took them, and sums run in step order,
/// so each band's gains are the same at every width.
template <class L>
LANES_LOOPS_TARGET void bandGains(const float (*energy)[16], float (*gains)[16], int S,
                                  float strength, const float* bandWeights) {
    using V = typename L::V;
    constexpr int W = L::kLanes;
    constexpr int kBands = DeLossifier::kBands;
    constexpr int kGroups = (kBands + W - 1) / W;
    static_assert(kGroups * W <= 16, "the groups stay inside a row");
    const V one = L::all(1.0f), zero = L::zero();
    for (int s = 0; s < S; ++s)
        for (int b = 0; b < kBands; ++b)
            gains[s][b] = (s > 8 && s <= S - 9) ? 1.0f : 0.0f;

    // Pre-echo: a step whose band jumps well above the background lowers the
    // band in the nine steps before it; bands 0 to 2 are kept.
    V kept[kGroups];
    for (int g = 0; g < kGroups; ++g)
        kept[g] = L::maskFromLanes([g](int l) { return W * g + l < 3; });
    if (S - 9 > 18) {
        for (int r = 18; r <= S - 10; ++r) {
            for (int g = 0; g < kGroups; ++g) {
                const V er = bandsOf<L>(energy, r, g);
                V w = L::div(bandsOf<L>(energy, r + 3, g), er);
                const V base = L::higherOf(bandsOf<L>(energy, r + 1, g), er);
                for (int j = 4; j <= 8; ++j)
                    w = L::higherOf(L::div(bandsOf<L>(energy, r + j, g), base), w);
                V P = one;
                for (int j = r - 18; j <= r - 10; ++j)
                    P = L::higherOf(bandsOf<L>(energy, j, g), P);
                const V rise = L::sub(L::div(er, bandsOf<L>(energy, r - 3, g)), one);
                const V above =
                    L::sub(L::div(L::mul(L::all(0.25f), er), P), L::all(0.25f));
                const V amount = L::higherOf(
                    zero,
                    L::mul(L::mul(L::lowerOf(L::div(L::all(3.0f), w), one), rise), above));
                const V gain = L::div(one, L::add(one, amount));
                for (int j = r - 9; j <= r - 1; ++j) {
                    float* row = gains[j] + W * g;
                    L::store(row, L::select(kept[g], one, L::lowerOf(gain, L::load(row))));
                }
            }
        }
    }

    for (int g = 0; g < kGroups; ++g) {
        // The band's steepest attack sets how much a later rise counts as one.
        V Mb = zero;
        for (int i = 0; i <= S - 9; ++i) {
            const V lower = L::higherOf(bandsOf<L>(energy, i + 2, g),
                                        L::higherOf(bandsOf<L>(energy, i + 1, g),
                                                    bandsOf<L>(energy, i, g)));
            Mb = L::higherOf(
                L::div(L::higherOf(bandsOf<L>(energy, i + 5, g), bandsOf<L>(energy, i + 4, g)),
                       lower),
                Mb);
        }
        if (S - 9 <= 9)
            continue;
        // Attack protection: the steps of an attack itself are given back.
        // Step s raises rows s − 9 .. s by its f, weighted 1.0, 0.9, ... 0.1
        // from row s − 9 on; row by row, each row takes its raises in the
        // order of s, as the steps give them, held in a register. With at
        // most kMaxSteps steps no row lies beyond the last one.
        const V twoOverMb = L::div(L::all(2.0f), Mb);
        V raise[DeLossifier::kMaxSteps];
        for (int s = 18; s <= S - 1; ++s) {
            const V q = L::div(
                L::higherOf(bandsOf<L>(energy, s - 8, g), bandsOf<L>(energy, s - 9, g)),
                bandsOf<L>(energy, s - 11, g));
            raise[s] = L::mul(L::higherOf(zero, L::sub(L::mul(twoOverMb, q), one)), q);
        }
        V weight[10];
        for (int k = 0; k < 10; ++k)
            weight[k] = L::all(1.0f - 0.1f * static_cast<float>(k));
        for (int j = 9; j <= S - 1; ++j) {
            const int first = std::max(18, j), last = std::min(j + 9, S - 1);
            if (first > last)
                continue;
            float* row = gains[j] + W * g;
            V v = L::load(row);
            for (int s = first; s <= last; ++s)
                v = L::lowerOf(L::add(v, L::mul(raise[s], weight[j - s + 9])), one);
            L::store(row, v);
        }
        // Release: a reduction survives in full only before a clear rise.
        for (int s = 9; s <= S - 10; ++s) {
            V after = one, before = one;
            for (int j = s; j <= s + 8; ++j)
                after = L::add(after, bandsOf<L>(energy, j, g));
            for (int j = s - 9; j <= s - 1; ++j)
                before = L::add(before, bandsOf<L>(energy, j, g));
            const V k =
                L::lowerOf(one, L::higherOf(zero, L::sub(L::div(after, before), L::all(2.0f))));
            float* row = gains[s] + W * g;
            const V v = L::add(L::mul(L::sub(L::load(row), one), k), one);
            L::store(row, L::lowerOf(v, one));
        }
    }

    // Smoothing across bands 2 to 9: bands 3 .. 10 kLanes at a time (band 10
    // unused). A neighbour outside bands 2 .. 9 adds a +0 product in place of
    // none, which leaves every sum (they start at +0 and add no negative
    // zero) as it is; the weights' sums are the plain loop's.
    {
        constexpr int kSmoothed = 8;
        constexpr int kParts = kSmoothed / W;
        alignas(32) float weightSums[kSmoothed] = {};
        alignas(32) float use[7][kSmoothed] = {};
        for (int b = 3; b < kBands; ++b)
            for (int o = -3; o <= 3; ++o) {
                const int j = b + o;
                if (j < 2 || j >= kBands)
                    continue;
                weightSums[b - 3] += bandWeights[o < 0 ? -o : o];
                std::memset(&use[o + 3][b - 3], 0xff, sizeof(float));
            }
        weightSums[7] = 1.0f; // the unused lane
        for (int s = 0; s < S; ++s) {
            const float* g = gains[s];
            V sum[kParts];
            for (int h = 0; h < kParts; ++h)
                sum[h] = zero;
            for (int o = -3; o <= 3; ++o) {
                const V wt = L::all(bandWeights[o < 0 ? -o : o]);
                for (int h = 0; h < kParts; ++h) {
                    // Rows hold 16 floats: bands 0 .. 13 stay inside the row.
                    const V terms = L::mul(wt, L::load(g + 3 + W * h + o));
                    sum[h] = L::add(sum[h], L::both(L::load(&use[o + 3][W * h]), terms));
                }
            }
            alignas(32) float smoothed[kSmoothed];
            for (int h = 0; h < kParts; ++h)
                L::store(smoothed + W * h, L::div(sum[h], L::load(weightSums + W * h)));
            std::copy(smoothed, smoothed + (kBands - 3), gains[s] + 3);
        }
    }

    // Never below the background that preceded the jump: every row takes
    // the largest floor of the steps r = j + 1 .. j + 9 that reach it. The
    // mean of step r's nine background steps, its quotient by the row's
    // strength × energy and the cap at 1 all keep the order of the sums (a
    // correctly rounded division by a positive number never turns a larger
    // value into a smaller one), so the largest floor is the one of the
    // largest sum, each rounded as the plain rule rounds it, and a row's
    // maximum does not depend on the order its floors come in.
    if (S - 10 >= 18) {
        const V strengthV = L::all(strength), nine = L::all(9.0f);
        V background[DeLossifier::kMaxSteps][kGroups];
        for (int r = 18; r <= S - 10; ++r)
            for (int g = 0; g < kGroups; ++g) {
                V sum = zero;
                for (int j = r - 18; j <= r - 10; ++j)
                    sum = L::add(sum, bandsOf<L>(energy, j, g));
                background[r][g] = sum;
            }
        for (int j = 9; j <= S - 11; ++j) {
            const int first = std::max(18, j + 1), last = std::min(S - 10, j + 9);
            if (first > last)
                continue;
            for (int g = 0; g < kGroups; ++g) {
                V largest = background[first][g];
                for (int r = first + 1; r <= last; ++r)
                    largest = L::higherOf(background[r][g], largest);
                const V m = L::div(largest, nine);
                float* row = gains[j] + W * g;
                const V floorGain =
                    L::lowerOf(L::div(m, L::mul(strengthV, bandsOf<L>(energy, j, g))), one);
                L::store(row, L::higherOf(floorGain, L::load(row)));
            }
        }
    }
}

/// ((10 − j) h + j n) / 10 for the places j at `places`, kLanes of them: a
/// bin's gain between its band's (h) and the next band's (n), j its place
/// among the band's ten bins; with `difference` 1 minus that.
template <class L, bool difference>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V mixedGains(const float* places,
                                                                          float h, float n) {
    const auto ten = L::all(10.0f), j = L::load(places);
    const auto mixed = L::add(L::mul(L::sub(ten, j), L::all(h)), L::mul(j, L::all(n)));
    const auto g = L::div(mixed, ten);
    if constexpr (difference)
        return L::sub(L::all(1.0f), g);
    return g;
}

/// scaleStepBins for one mode: each band's bins kLanes at a time, each
/// bin's gain in the two lanes of its real and imaginary value, and the
/// two bins a four-lane vector holds where kLanes does not divide ten.
template <class L, bool difference>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void scaleBinsBy(float* x, int bins,
                                                                  const float* G) {
    using Four = lanes::Lanes4;
    constexpr int W = L::kLanes;
    constexpr int kBands = DeLossifier::kBands;
    constexpr int kWhole = 10 / W * W;
    static_assert(kWhole == 10 || kWhole == 8, "a band's bins past the vectors fill four lanes");
    static constexpr float kPlaces[10] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f,
                                          5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
    static constexpr float kLastPlaces[4] = {8.0f, 8.0f, 9.0f, 9.0f};
    for (int b = 0; b < kBands; ++b) {
        const float h = G[b], n = G[b + 1 < kBands ? b + 1 : b];
        float* p = x + 20 * b;
        for (int j = 0; j < kWhole; j += W) {
            const auto g = mixedGains<L, difference>(kPlaces + j, h, n);
            typename L::V low, high;
            L::interleave(g, g, low, high);
            L::store(p + 2 * j, L::mul(L::load(p + 2 * j), low));
            L::store(p + 2 * j + W, L::mul(L::load(p + 2 * j + W), high));
        }
        if constexpr (kWhole < 10) {
            const auto g = mixedGains<Four, difference>(kLastPlaces, h, n);
            Four::store(p + 2 * kWhole, Four::mul(Four::load(p + 2 * kWhole), g));
        }
    }
    float top = G[kBands - 1];
    if constexpr (difference)
        top = 1.0f - top;
    const auto t = L::all(top);
    const int floats = 2 * bins;
    int i = 20 * kBands;
    for (; i + W <= floats; i += W)
        L::store(x + i, L::mul(L::load(x + i), t));
    for (; i < floats; ++i)
        x[i] = x[i] * top;
}

/// Scales a step's packed spectrum (`bins` bins as real, imaginary pairs,
/// at least the bands' 10 kBands) by each bin's gain, made from the band
/// gains G: bin 10 b + j of band b takes ((10 − j) G[b] + j G[b + 1]) / 10
/// (the last band its own gain as the next), the bins above the bands the
/// last band's gain; in difference mode 1 minus the gain. Each float is the
/// plain path's.
template <class L>
LANES_LOOPS_TARGET void scaleStepBins(float* spectrum, int bins, const float* G, bool difference) {
    if (difference)
        scaleBinsBy<L, true>(spectrum, bins, G);
    else
        scaleBinsBy<L, false>(spectrum, bins, G);
}
