// One width of the multiband's gain normalisation (dsp/Multiband3.cpp, after
// GainNormalisation): the file that includes it defines
//   MULTIBAND3_NORMALISE_TARGET  empty, or LUMIVOX_AVX2 for the AVX2 width,
//   MULTIBAND3_NORMALISE_NAME    the function's name,
//   MULTIBAND3_NORMALISE_LANES   its lane operations (platform/Lanes.h; Lanes1
//                                for the plain path),
// and includes this once per width. No include guard; it undefines the
// three names.
//
// Every operation is the plain form's, in its order, lane by lane, so the
// gains are the same bit for bit at every width.

/// The normalisation of samples [from, to) a vector at a time (to - from a
/// multiple of the lanes). With `overshoot` each band's wanted gain over the
/// gain it was held to at the last sample goes there (the plain width only).
/// (A template on its lanes only so that the plain width's step is left
/// out of the others.)
template <typename L = MULTIBAND3_NORMALISE_LANES>
MULTIBAND3_NORMALISE_TARGET void MULTIBAND3_NORMALISE_NAME(const GainNormalisation& k, int from,
                                                           int to, float* overshoot) {
    using V = typename L::V;
    const int A = k.bands;
    const V floorGain = L::all(1e-10f);
    const V quarter = L::all(0.25f);
    const V inverseTarget = L::all(k.inverseTarget);
    for (int i = from; i < to; i += L::kLanes) {
        // R: the programme's level against all targets; R x g is a band's
        // level share against its target's share (a quarter at balance).
        V g[Multiband3::kBands];
        V sum = L::zero();
        for (int b = 0; b < A; ++b) {
            const V v = L::load(k.curve[b] + i);
            g[b] = L::select(L::greater(v, floorGain), v, floorGain); // NaN too
            const V q = L::div(L::all(k.reference[b]), g[b]);
            sum = L::add(sum, L::mul(q, q));
        }
        const V R = L::sqrt(L::mul(sum, inverseTarget));
        for (int b = 0; b < A; ++b) {
            V v = L::add(L::mul(L::sub(L::mul(R, g[b]), quarter), L::all(k.amount[b])), quarter);
            v = L::select(L::atLeast(v, v), v, quarter); // a NaN is a quarter
            const V ceiling = L::all(k.ceiling[b]);
            const V floor = L::all(k.floor[b]);
            const V w = L::select(L::less(v, ceiling), v, ceiling);
            const V held = L::select(L::greater(w, floor), w, floor);
            L::store(k.curve[b] + i, held);
            if constexpr (L::kLanes == 1) {
                if (overshoot) {
                    overshoot[b] = L::div(v, held);
                }
            }
        }
    }
}

#undef MULTIBAND3_NORMALISE_TARGET
#undef MULTIBAND3_NORMALISE_NAME
#undef MULTIBAND3_NORMALISE_LANES
