// The image pass of the room response, written once against the lane types
// of platform/Lanes.h (see dsp/LaneWidths.h): every lane forms the plain
// pass's floats in its order of operations.
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Images [j, to) of the row (ImageRow, dsp/Reverb.cpp): the distance from the image of the
/// microphone (odd images flipped) to the source, dispersed by the row's
/// draw, its delay and its value.
template <class L>
LANES_LOOPS_TARGET int imageValues(int j, int to, const ImageRow* row) {
    const ImageRow& r = *row;
    const auto size = L::all(r.size), source = L::all(r.source);
    const auto y2 = L::all(r.y2), z2 = L::all(r.z2), one = L::all(1.0f);
    const auto dispersion = L::all(r.dispersion), scale = L::all(65536.0f);
    const auto toSamples = L::all(r.toSamples), reference = L::all(r.reference);
    const auto gain = L::all(r.gain);
    for (; j + L::kLanes <= to; j += L::kLanes) {
        const int ix0 = r.xFirst + j;
        const auto ix = L::fromLanes([&](int lane) { return static_cast<float>(ix0 + lane); });
        const auto offset =
            L::fromLanes([&](int lane) { return ((ix0 + lane) & 1) ? r.odd : r.even; });
        const auto dx = L::sub(L::add(L::mul(ix, size), offset), source);
        const auto d = L::sqrt(L::add(L::add(L::mul(dx, dx), y2), z2));
        const auto drawn =
            L::fromLanes([&](int lane) { return static_cast<float>(r.draws[j + lane] & 65535); });
        const auto dd = L::mul(d, L::add(one, L::mul(dispersion, L::div(drawn, scale))));
        const auto spread = r.plate ? dd : L::mul(dd, dd);
        L::store(r.delays + j, L::mul(toSamples, L::sub(dd, reference)));
        L::store(r.distances + j, dd);
        L::store(r.values + j, L::mul(L::div(gain, spread), L::load(r.powers + j)));
    }
    return j;
}
