// The AGC's level measurement and its application loop with a hold of 1,
// written once against the lane types of platform/Lanes.h (see
// dsp/LaneWidths.h): every width gives each running sum the floats the plain
// path gives.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The squares of interleaved stereo frames [i, to), four frames a step,
/// added to eight running sums (frame 4m + l's left to sums[2l], its right
/// to sums[2l + 1], in frame order at every width): frame i is weight[i] ×
/// input[i], plus with kOld the kept frame old[i] weighted by oldWeight[i];
/// each input frame is kept in `kept` once its step has read `old` (which
/// lies ahead of `kept`).
template <class L, bool kOld>
LANES_LOOPS_TARGET int squareFrameLanes(int i, int to, const float* input, const float* weight,
                                        const float* oldWeight, const float* old, float* kept,
                                        float* sums) {
    if (i + 4 > to) {
        return i;
    }
    constexpr int kVectors = 8 / L::kLanes;
    typename L::V sum[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        sum[v] = L::load(sums + v * L::kLanes);
    }
    for (; i + 4 <= to; i += 4) {
        typename L::V in[kVectors], x[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            const int at = 2 * i + v * L::kLanes;
            const int frame = i + v * L::kLanes / 2;
            in[v] = L::load(input + at);
            x[v] = L::mul(L::loadDoubled(weight + frame), in[v]);
            if constexpr (kOld) {
                x[v] = L::add(x[v], L::mul(L::loadDoubled(oldWeight + frame), L::load(old + at)));
            }
        }
        for (int v = 0; v < kVectors; ++v) {
            L::store(kept + 2 * i + v * L::kLanes, in[v]);
            sum[v] = L::add(sum[v], L::mul(x[v], x[v]));
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        L::store(sums + v * L::kLanes, sum[v]);
    }
    return i;
}

/// The gain of interleaved frames (left, right lane by lane) from their
/// ramps' values ss and tt, and with kLinked the other channel's so and to:
/// the smaller of tt (at most 1, or linked, bound by the other channel's
/// ramps) and ss, times mult, capped, and blended with `keep` and `blend`.
template <class L, Agc::Blend kBlend, bool kLinked>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
pairGain(typename L::V ss, typename L::V tt, typename L::V so, typename L::V to,
         typename L::V one, typename L::V mult, typename L::V cap, typename L::V keep,
         typename L::V blend) {
    typename L::V g;
    if constexpr (kLinked) {
        const auto m = L::laneMin(ss, tt);
        const auto bound = L::laneMin(m, L::div(L::mul(L::mul(L::all(1.125f), to), ss), so));
        g = L::laneMin(L::mul(L::select(L::greater(so, L::zero()), bound, m), mult), cap);
    } else {
        g = L::laneMin(L::mul(L::laneMin(L::laneMin(tt, one), ss), mult), cap);
    }
    if constexpr (kBlend == Agc::Blend::Reciprocal) {
        g = L::div(one, L::add(L::div(keep, g), blend));
    }
    if constexpr (kBlend == Agc::Blend::Linear) {
        g = L::add(L::mul(keep, g), blend);
    }
    return g;
}

/// pairGain with each lane's other channel read from its neighbour lane, so
/// the lanes hold whole frames.
template <class L, Agc::Blend kBlend, bool kLinked>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
frameGain(typename L::V ss, typename L::V tt, typename L::V one, typename L::V mult,
          typename L::V cap, typename L::V keep, typename L::V blend) {
    typename L::V so = ss, to = tt;
    if constexpr (kLinked) {
        so = L::swapNeighbours(ss);
        to = L::swapNeighbours(tt);
    }
    return pairGain<L, kBlend, kLinked>(ss, tt, so, to, one, mult, cap, keep, blend);
}

// The application loop below takes four interleaved frames a step, as the
// kVectors = 8 / kLanes vectors x[0 .. kVectors): lanes 2f and 2f + 1 of the
// step's lanes hold frame f's left and right.

/// The values of the step's frames `x` with left and right exchanged in
/// every frame, vector v of them.
template <class L, int kVectors>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
otherChannel(const typename L::V (&x)[kVectors], int v) {
    if constexpr (L::kLanes == 1) {
        return x[v ^ 1];
    } else {
        return L::swapNeighbours(x[v]);
    }
}

/// The pair p[0], p[1] in every frame, vector v of a step.
template <class L>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V pairsAt(const float* p, int v) {
    if constexpr (L::kLanes == 1) {
        return L::load(p + (v & 1));
    } else {
        return L::loadPairs(p);
    }
}

/// The step's last frame of `x` in every frame, vector v of a step.
template <class L, int kVectors>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
lastFrameOf(const typename L::V (&x)[kVectors], int v) {
    if constexpr (L::kLanes == 1) {
        return x[kVectors - 2 + (v & 1)];
    } else {
        return L::spreadLastPair(x[kVectors - 1]);
    }
}

/// The gains of a step of four frames, `k` their counts in the record:
/// pairGain of the ramps' values s0 + k × ds and t0 + k × dt.
template <class L, Agc::Blend kBlend, bool kLinked, int kVectors = 8 / L::kLanes>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void
stepGains(const typename L::V (&s0)[kVectors], const typename L::V (&ds)[kVectors],
          const typename L::V (&t0)[kVectors], const typename L::V (&dt)[kVectors],
          const typename L::V (&k)[kVectors], typename L::V mult, typename L::V cap,
          typename L::V keep, typename L::V blend, typename L::V (&g)[kVectors]) {
    typename L::V ss[kVectors], tt[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        ss[v] = L::add(s0[v], L::mul(k[v], ds[v]));
        tt[v] = L::add(t0[v], L::mul(k[v], dt[v]));
    }
    for (int v = 0; v < kVectors; ++v) {
        typename L::V so = ss[v], to = tt[v];
        if constexpr (kLinked) {
            so = otherChannel<L>(ss, v);
            to = otherChannel<L>(tt, v);
        }
        g[v] = pairGain<L, kBlend, kLinked>(ss[v], tt[v], so, to, L::all(1.0f), mult, cap, keep,
                                            blend);
    }
}

/// A step's output from frame i with its gains `g`: source[i] × g, with
/// kFade faded in by fades[i] over what destination holds; without, the
/// gains are added to the running sums.
template <class L, bool kFade, int kVectors = 8 / L::kLanes>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline void
stepApply(int i, const float* source, float* destination, const float* fades,
          const typename L::V (&g)[kVectors], typename L::V (&sum)[kVectors]) {
    for (int v = 0; v < kVectors; ++v) {
        const int at = 2 * i + v * L::kLanes;
        const typename L::V in = L::load(source + at);
        if constexpr (kFade) {
            const typename L::V f = L::loadDoubled(fades + i + v * L::kLanes / 2);
            L::store(destination + at,
                     L::add(L::mul(L::mul(in, f), g[v]),
                            L::mul(L::load(destination + at), L::sub(L::all(1.0f), f))));
        } else {
            L::store(destination + at, L::mul(in, g[v]));
            sum[v] = L::add(sum[v], g[v]);
        }
    }
}

/// The application loop with a hold of 1 (the applied gain is then the
/// computed one) over interleaved frames [i, to) of one level record, four
/// frames a step at every width. Frame i's count within the record is
/// `count` + i; the record's ramps s0, ds, t0 and dt are pairs (left,
/// right); `factors` holds mult, hold, cap and the blend share. Frame i's
/// gain is pairGain of its ramps, its output source[i] × the gain, with
/// kFade faded in by fades[i] over what destination holds; without, the gain
/// goes to the running sums (frame 4m + l's left to sums[2l], its right to
/// sums[2l + 1], as in the frame loop). `applied` (a pair) takes the last
/// gains, `peaks` (laid out as the sums) the largest.
template <class L, Agc::Blend kBlend, bool kLinked, bool kFade>
LANES_LOOPS_TARGET int gainLanes(int i, int to, const float* source, float* destination,
                                 const float* fades, const float* s0p, const float* dsp,
                                 const float* t0p, const float* dtp, float count,
                                 const float* factors, float* applied, float* peaks,
                                 float* sums) {
    if (i + 4 > to) {
        return i;
    }
    using V = typename L::V;
    constexpr int kVectors = 8 / L::kLanes;
    const V four = L::all(4.0f);
    const V mult = L::all(factors[0]), cap = L::all(factors[2]);
    const V keep = L::all(1.0f - factors[3]), blend = L::all(factors[3]);
    // Frame counts within a record stay far below 2^24: exact in floats.
    static constexpr float kFrames[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    V s0[kVectors], ds[kVectors], t0[kVectors], dt[kVectors], k[kVectors];
    V sum[kVectors], high[kVectors], g[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        s0[v] = pairsAt<L>(s0p, v);
        ds[v] = pairsAt<L>(dsp, v);
        t0[v] = pairsAt<L>(t0p, v);
        dt[v] = pairsAt<L>(dtp, v);
        k[v] = L::add(L::all(count + static_cast<float>(i)),
                      L::loadDoubled(kFrames + v * L::kLanes / 2));
        sum[v] = L::load(sums + v * L::kLanes);
        high[v] = L::load(peaks + v * L::kLanes);
        g[v] = L::zero();
    }
    if (dsp[0] == 0.0f && dsp[1] == 0.0f && dtp[0] == 0.0f && dtp[1] == 0.0f) {
        // Both ramps flat: k x ds and k x dt are the same zero for every
        // count k, so every frame of the call takes the first one's gain,
        // and the running peaks take it once.
        stepGains<L, kBlend, kLinked>(s0, ds, t0, dt, k, mult, cap, keep, blend, g);
        for (int v = 0; v < kVectors; ++v) {
            high[v] = L::laneMax(high[v], g[v]);
        }
        for (; i + 4 <= to; i += 4) {
            stepApply<L, kFade>(i, source, destination, fades, g, sum);
        }
    } else {
        for (; i + 4 <= to; i += 4) {
            stepGains<L, kBlend, kLinked>(s0, ds, t0, dt, k, mult, cap, keep, blend, g);
            stepApply<L, kFade>(i, source, destination, fades, g, sum);
            for (int v = 0; v < kVectors; ++v) {
                high[v] = L::laneMax(high[v], g[v]);
                k[v] = L::add(k[v], four);
            }
        }
    }
    float last[8];
    for (int v = 0; v < kVectors; ++v) {
        L::store(peaks + v * L::kLanes, high[v]);
        L::store(last + v * L::kLanes, lastFrameOf<L>(g, v));
        if constexpr (!kFade) {
            L::store(sums + v * L::kLanes, sum[v]);
        }
    }
    applied[0] = last[0];
    applied[1] = last[1];
    return i;
}
