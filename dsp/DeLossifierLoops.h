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
