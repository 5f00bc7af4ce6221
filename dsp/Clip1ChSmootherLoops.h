// The clipper engine's band-limit fitting loops, written once against the
// lane types of platform/Lanes.h.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The sample-wise limit over [i, to): work = unscaled · scale, out =
/// |x| · lowerOf(32768·w / (|work| + 10⁻⁵), 1) (1 where the room is not a
/// number), and Σ work² summed lane by lane into sums[0 .. kLanes).
template <class L>
LANES_LOOPS_TARGET int limitRoomLanes(int i, int to, const float* unscaled, float scale,
                                      const float* w, const float* x, float* work, float* out,
                                      float* sums) {
    const auto fullScale = L::all(32768.0f), tiny = L::all(1e-5f), one = L::all(1.0f);
    const auto g = L::all(scale);
    auto acc = L::zero();
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(unscaled + i), g);
        L::store(work + i, v);
        acc = L::add(acc, L::mul(v, v));
        const auto room = L::div(L::mul(fullScale, L::load(w + i)), L::add(L::abs(v), tiny));
        L::store(out + i, L::mul(L::abs(L::load(x + i)), L::lowerOf(room, one)));
    }
    L::toLanes(acc, sums);
    return i;
}

/// limitRoomLanes and the clamp of the raised samples that follows it in one
/// sweep over [i, to): out as limitRoomLanes gives it, work = the raised
/// samples unscaled · scale clamped to the envelope 32768·w (at most
/// `upper` times it, at least −`lower` times it, as clampEnvelopeSquares
/// clamps them), their squares before the clamp into the partials `raised`
/// and after it into `kept`, each as four partials in the order of
/// clipper::sumOfSquares.
template <class L>
LANES_LOOPS_TARGET int limitRoomAndClampLanes(int i, int to, const float* unscaled, float scale,
                                              const float* w, const float* x, float* work,
                                              float* out, float upper, float lower, float* raised,
                                              float* kept) {
    const auto fullScale = L::all(32768.0f), tiny = L::all(1e-5f), one = L::all(1.0f);
    const auto g = L::all(scale), u = L::all(upper), l = L::all(lower);
    auto raisedSums = lanes::QuadSums<L>::of(raised);
    auto keptSums = lanes::QuadSums<L>::of(kept);
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const auto v = L::mul(L::load(unscaled + i), g);
        raisedSums.add(i, L::mul(v, v));
        const auto wi = L::load(w + i);
        const auto room = L::div(L::mul(fullScale, wi), L::add(L::abs(v), tiny));
        L::store(out + i, L::mul(L::abs(L::load(x + i)), L::lowerOf(room, one)));
        const auto t = L::mul(wi, fullScale);
        const auto y = L::higherOf(L::lowerOf(v, L::mul(t, u)), L::negate(L::mul(t, l)));
        L::store(work + i, y);
        keptSums.add(i, L::mul(y, y));
    }
    raisedSums.to(raised);
    keptSums.to(kept);
    return i;
}
