// The clipper engine's low-band loops, each written once against the lane
// types of platform/Lanes.h: every width gives each value the floats the
// plain path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The release hold's cascade of four peak decays over the ng groups of
/// eight samples: state l becomes std::max(peak[j], state l · d[l]), and the
/// envelope std::min(std::min(4·s0, 2·s1), std::min(√2·s2, 2^¼·s3)) fills
/// the group's eight ring slots from `slot` on (wrapping at `ringSize`).
/// The four states are four lanes of Lanes4 or four Lanes1 values (the
/// decays are side by side, so there is no eight-lane form); `s` holds them
/// before and after, `saved` takes them after group og − 1.
template <class L>
LANES_LOOPS_TARGET void releaseCascadeLanes(int ng, int og, const float* peak, const float* d,
                                            float* s, float* saved, float* ring, int ringSize,
                                            int& slot) {
    using V = typename L::V;
    constexpr int W = L::kLanes, G = 4 / W;
    static_assert(G * W == 4, "four decays");
    alignas(16) static constexpr float kWeight[4] = {4.0f, 2.0f, 1.4142135f, 1.1892071f};
    V decay[G], weight[G], state[G];
    for (int g = 0; g < G; ++g) {
        decay[g] = L::load(d + g * W);
        weight[g] = L::load(kWeight + g * W);
        state[g] = L::load(s + g * W);
    }
    for (int j = 0; j < ng; ++j) {
        // higherOf(x, p) is std::max(p, x).
        const V p = L::all(peak[j]);
        alignas(16) float m[4];
        for (int g = 0; g < G; ++g) {
            state[g] = L::higherOf(L::mul(state[g], decay[g]), p);
            L::toLanes(L::mul(weight[g], state[g]), m + g * W);
        }
        const float env = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
        if (slot + 8 <= ringSize) {
            const V e = L::all(env);
            for (int k = 0; k < 8; k += W)
                L::store(ring + slot + k, e);
            slot += 8;
            if (slot == ringSize)
                slot = 0;
        } else {
            for (int k = 0; k < 8; ++k) {
                ring[slot] = env;
                if (++slot == ringSize)
                    slot = 0;
            }
        }
        if (j + 1 == og) {
            for (int g = 0; g < G; ++g)
                L::store(saved + g * W, state[g]);
        }
    }
    for (int g = 0; g < G; ++g)
        L::store(s + g * W, state[g]);
}

/// The bass clip's held release over [i, to): with kTake d −= y first, then
/// y += d held to ±w·ring (ring[i] the release envelope at sample i).
template <class L, bool kTake>
LANES_LOOPS_TARGET int heldReleaseLanes(int i, int to, float* d, float* y, const float* w,
                                        const float* ring) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        auto dv = L::load(d + i);
        const auto yv = L::load(y + i);
        if constexpr (kTake) {
            dv = L::sub(dv, yv);
            L::store(d + i, dv);
        }
        const auto held = L::mul(L::load(w + i), L::load(ring + i));
        L::store(y + i, L::add(yv, L::laneMin(L::laneMax(dv, L::negate(held)), held)));
    }
    return i;
}

/// The band's limit over the samples [i, to) of a segment that starts at i0:
/// the first fitting q1 held to top·w, blended in from the second q2 by the
/// segment's level c, and the limit min(max(w·g1, q2/32,768, q/32,768),
/// w·upper) of the blend q = q2 + (held − q2)·c. With kRamp, c runs from
/// `start` by `rise` times the sample's place in the segment times `step`;
/// without it c is `start` throughout. In the same sweep the band goes on
/// into `bandCopy` and, unless `excess` is null, the band's excess over the
/// limit, std::max(|band| − 32,768·lim, 0), into `excess`.
template <class L, bool kRamp>
LANES_LOOPS_TARGET int segmentLimitLanes(int i, int to, int i0, const float* q1, const float* q2,
                                         const float* w, float* lim, float top, float g1,
                                         float upper, float start, float rise, float step,
                                         const float* band, float* bandCopy, float* excess) {
    constexpr float kInv = 1.0f / 32768.0f;
    const auto inv = L::all(kInv), topV = L::all(top), g1V = L::all(g1), upperV = L::all(upper);
    const auto startV = L::all(start), riseV = L::all(rise), stepV = L::all(step);
    const auto fullScale = L::all(32768.0f), zero = L::zero();
    // Each lane's offset from the vector's first sample: small whole numbers, exact.
    const auto offsets = L::fromLanes([](int k) { return static_cast<float>(k); });
    for (; i + L::kLanes <= to; i += L::kLanes) {
        auto c = startV;
        if constexpr (kRamp) {
            const auto place = L::add(L::all(static_cast<float>(i - i0)), offsets);
            c = L::add(startV, L::mul(L::mul(riseV, place), stepV));
        }
        const auto wv = L::load(w + i), second = L::load(q2 + i);
        const auto held = L::laneMin(L::load(q1 + i), L::mul(topV, wv));
        const auto q = L::add(second, L::mul(L::sub(held, second), c));
        const auto floor = L::laneMax(L::laneMax(L::mul(wv, g1V), L::mul(second, inv)),
                                      L::mul(q, inv));
        const auto limit = L::laneMin(floor, L::mul(wv, upperV));
        L::store(lim + i, limit);
        const auto b = L::load(band + i);
        L::store(bandCopy + i, b);
        if (excess != nullptr)
            L::store(excess + i, L::laneMax(L::sub(L::abs(b), L::mul(fullScale, limit)), zero));
    }
    return i;
}

/// What the bass clip removes over [i, to): d −= y (d held the clipped copy
/// of y), and its size |d| into u.
template <class L>
LANES_LOOPS_TARGET int removedAndSizeLanes(int i, int to, float* d, const float* y, float* u) {
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto r = L::sub(L::load(d + i), L::load(y + i));
        L::store(d + i, r);
        L::store(u + i, L::abs(r));
    }
    return i;
}

/// out = a + b over [i, to).
template <class L>
LANES_LOOPS_TARGET int sumLanes(int i, int to, const float* a, const float* b, float* out) {
    for (; i + L::kLanes <= to; i += L::kLanes)
        L::store(out + i, L::add(L::load(a + i), L::load(b + i)));
    return i;
}
