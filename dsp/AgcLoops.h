// The AGC's level measurement, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each running
// sum the floats the plain path gives.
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
/// ramps' values ss and tt: the smaller of tt (at most 1, or linked, bound
/// by the other channel's ramps) and ss, times mult, capped, and blended
/// with `keep` and `blend`. Linked, each lane reads its frame's other
/// channel (its neighbour lane), so the lanes hold whole frames.
template <class L, Agc::Blend kBlend, bool kLinked>
[[gnu::always_inline]] LANES_LOOPS_TARGET inline typename L::V
frameGain(typename L::V ss, typename L::V tt, typename L::V one, typename L::V mult,
          typename L::V cap, typename L::V keep, typename L::V blend) {
    typename L::V g;
    if constexpr (kLinked) {
        const auto so = L::swapNeighbours(ss), to = L::swapNeighbours(tt);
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
