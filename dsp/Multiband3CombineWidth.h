// One width of the multiband's gain combination (dsp/Multiband3.cpp, after
// GainCombination): the file that includes it defines
//   MULTIBAND3_COMBINE_TARGET  empty, or LUMIVOX_AVX2 for the AVX2 width,
//   MULTIBAND3_COMBINE_NAME    the function's name,
//   MULTIBAND3_COMBINE_LANES   its lane operations (dsp/Compressor2Lanes.h),
// and includes this once per width. No include guard; it undefines the
// three names.
//
// Every operation is the plain form's, in its order, lane by lane, so the
// gains are the same bit for bit; laneMin and laneMax are std::min and
// std::max, NaN operands included.

/// The combination of samples [from, to) a vector at a time (to - from a
/// multiple of the lanes).
MULTIBAND3_COMBINE_TARGET void MULTIBAND3_COMBINE_NAME(const GainCombination& k, int from,
                                                       int to) {
    using L = MULTIBAND3_COMBINE_LANES;
    using V = typename L::V;
    const int A = k.bands;
    const V floorGain = L::all(1e-10f);
    const V zero = L::zero();
    const V one = L::all(1.0f);
    for (int i = from; i < to; i += L::kLanes) {
        V g[Multiband3::kBands];
        V out[Multiband3::kBands];
        for (int b = 0; b < A; ++b) {
            g[b] = out[b] = L::load(k.curve[b] + i);
        }
        if (k.coupling) {
            V floored[Multiband3::kBands];
            for (int j = 0; j < A; ++j) {
                floored[j] = L::laneMax(g[j], floorGain);
            }
            for (int b = 0; b < A; ++b) {
                V h = zero;
                for (int j = k.first[b]; j <= k.last[b]; ++j) {
                    h = L::add(h, L::div(L::all(k.weights[b][j]), floored[j]));
                }
                V v = L::select(L::greater(h, zero), L::div(one, h), g[b]);
                if (k.onlyPullDown) {
                    v = L::laneMin(v, g[b]);
                }
                out[b] = v;
            }
        }
        for (int n = 0; n < k.linkCount; ++n) {
            const GainCombination::Link& l = k.links[n];
            const V x = out[l.from], y = out[l.to];
            const V a = L::all(l.amount);
            if (k.scaled) {
                out[l.from] = L::laneMin(x, L::mul(a, y));
            } else if (l.amount > 0.995f) {
                out[l.from] = L::laneMin(x, y);
            } else if (k.gainDomain) {
                out[l.from] = L::laneMin(x, L::add(one, L::mul(L::sub(y, one), a)));
            } else {
                out[l.from] =
                    L::add(L::mul(L::all(1.0f - l.amount), x), L::mul(a, L::laneMin(y, x)));
            }
        }
        for (int b = 0; b < A; ++b) {
            L::store(k.curve[b] + i, out[b]);
        }
    }
}

#undef MULTIBAND3_COMBINE_TARGET
#undef MULTIBAND3_COMBINE_NAME
#undef MULTIBAND3_COMBINE_LANES
