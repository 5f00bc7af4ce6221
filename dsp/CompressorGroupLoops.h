// The compressor's detector groups of eight samples, written once against
// the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every width
// gives each group the floats the plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The sum, the sum of magnitudes and the largest magnitude of groups
/// [g, to) of eight detector samples, a group a lane: each in the plain
/// loop's order (from 0, sample by sample; the largest magnitude passes over
/// values that are not numbers as std::max does).
template <class L>
LANES_LOOPS_TARGET int groupLevelLanes(int g, int to, const float* det, float* sum, float* abs,
                                       float* most) {
    for (; g + L::kLanes <= to; g += L::kLanes) {
        const float* rows[L::kLanes];
        for (int j = 0; j < L::kLanes; ++j) {
            rows[j] = det + 8 * (g + j);
        }
        typename L::V s = L::zero(), a = s, m = s;
        for (int k = 0; k < 8; k += L::kBlock) {
            typename L::V v[L::kBlock];
            L::columns(rows, k, v);
            for (const typename L::V x : v) {
                const typename L::V f = L::abs(x);
                s = L::add(s, x);
                a = L::add(a, f);
                m = L::laneMax(m, f);
            }
        }
        L::store(sum + g, s);
        L::store(abs + g, a);
        L::store(most + g, m);
    }
    return g;
}

/// Groups [g, to), each with the group after it: its eight detector samples
/// rectified, and peak[b + k] = k/8 × peak[b + 8] + (1 − k/8) × peak[b] for
/// k = 1 … 7 (b = 8g); peak[b] keeps its value (its weights would give
/// 0 × peak[b + 8] + 1 × peak[b], not peak[b] itself where peak[b + 8] is
/// not finite).
template <class L>
LANES_LOOPS_TARGET int interpolateGroupLanes(int g, int to, const float* det, float* rectified,
                                             float* peak) {
    alignas(32) static constexpr float kWeight[8] = {0.0f,        1.0f / 8.0f, 2.0f / 8.0f,
                                                     3.0f / 8.0f, 4.0f / 8.0f, 5.0f / 8.0f,
                                                     6.0f / 8.0f, 7.0f / 8.0f};
    const typename L::V one = L::all(1.0f);
    const typename L::V first = L::maskFromLanes([](int j) { return j == 0; });
    for (; g < to; ++g) {
        const int b = 8 * g;
        const typename L::V from = L::all(peak[b]), next = L::all(peak[b + 8]);
        for (int k = 0; k < 8; k += L::kLanes) {
            L::store(rectified + b + k, L::abs(L::load(det + b + k)));
            const typename L::V w = L::load(kWeight + k);
            typename L::V v = L::add(L::mul(w, next), L::mul(L::sub(one, w), from));
            if (k == 0) {
                v = L::select(first, from, v);
            }
            L::store(peak + b + k, v);
        }
    }
    return g;
}
