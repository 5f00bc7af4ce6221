// The two-channel clipper's clip laws over one group of oversampled samples,
// written once against the lane types of platform/Lanes.h (see
// dsp/LaneWidths.h): std::clamp(v, lo, hi) is std::min(std::max(v, lo), hi),
// laneMax then laneMin, so every width gives each sample and residual the
// plain law's floats, NaN and reversed bounds included.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The partial law over samples [k, to) against ±limit: a sample above the
/// limit comes down by `ratio` of its excess, at most to 0, one below −limit
/// up by as much, at most to 0 (ratio 1 clamps).
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline int partialClipLanes(int k, int to, float* x,
                                                                      float limit, float ratio) {
    const auto hi = L::all(limit), lo = L::all(-limit), pr = L::all(ratio), zero = L::zero();
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto v = L::load(x + k);
        if (ratio == 1.0f) {
            L::store(x + k, L::laneMin(L::laneMax(v, lo), hi));
            continue;
        }
        const auto over = L::greater(v, hi), under = L::less(v, lo);
        if (!L::any(L::either(over, under)))
            continue; // every sample within ±limit stays as it is
        const auto down = L::laneMax(L::sub(v, L::mul(pr, L::sub(v, hi))), zero);
        const auto up = L::laneMin(L::sub(v, L::mul(pr, L::add(v, hi))), zero);
        L::store(x + k, L::select(over, down, L::select(under, up, v)));
    }
    return k;
}

/// The clamp to ±limit over samples [k, to), each residual |v − clamped|.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline int clampClipLanes(int k, int to, float* x,
                                                                    float* residual, float limit) {
    const auto hi = L::all(limit), lo = L::all(-limit);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto v = L::load(x + k);
        const auto c = L::laneMin(L::laneMax(v, lo), hi);
        L::store(residual + k, L::abs(L::sub(v, c)));
        L::store(x + k, c);
    }
    return k;
}

/// The residual-ratio law over samples [k, to): the clamped sample c, its
/// excess d and f = std::min(|d| / (residual + 10⁻⁸), cap) give
/// e = std::clamp(d / (1 − f) − d, −|c|, |c|), the sample c − e and the new
/// residual |d + e|.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline int
ratioClipLanes(int k, int to, float* x, float* residual, float limit, float cap) {
    const auto hi = L::all(limit), lo = L::all(-limit), capv = L::all(cap);
    const auto one = L::all(1.0f), tiny = L::all(1e-8f);
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const auto v = L::load(x + k);
        const auto c = L::laneMin(L::laneMax(v, lo), hi);
        const auto d = L::sub(v, c);
        const auto f = L::laneMin(L::div(L::abs(d), L::add(L::load(residual + k), tiny)), capv);
        const auto bound = L::abs(c);
        const auto e =
            L::laneMin(L::laneMax(L::sub(L::div(d, L::sub(one, f)), d), L::negate(bound)), bound);
        L::store(x + k, L::sub(c, e));
        L::store(residual + k, L::abs(L::add(d, e)));
    }
    return k;
}

/// The clip laws over the groups j in [first, end) of `factor` samples each
/// (a multiple of L's lanes), against thresholds[j]·drive: with
/// `partialClip` the partial law, else mode 1 the clamp, else the
/// residual-ratio law.
template <class L>
LANES_LOOPS_TARGET void clipGroupsLanes(float* signal, float* clipResidual, const float* thresholds,
                                        int first, int end, int factor, bool partialClip, int mode,
                                        float drive, float ratio, float partialRatio) {
    const float cap = std::min(ratio + 0.5f, 0.875f);
    for (int j = first; j < end; ++j) {
        const float limit = thresholds[j] * drive;
        float* x = signal + factor * j;
        float* residual = clipResidual + factor * j;
        if (partialClip)
            partialClipLanes<L>(0, factor, x, limit, partialRatio);
        else if (mode == 1)
            clampClipLanes<L>(0, factor, x, residual, limit);
        else
            ratioClipLanes<L>(0, factor, x, residual, limit, cap);
    }
}
