// The harmonic mode's gains, written once against the lane types of
// platform/Lanes.h (see dsp/LaneWidths.h): every width gives each bin the
// floats the plain path gives (std::min(a, b) is laneMin(a, b), and a level
// beyond the highest is higherOf(level, highest), a level that is not a
// number passing neither).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// The gains of bins [k, to) (all below the band's end, the tables filled
/// one bin beyond it) into `gainsOut`: each bin's candidates from the
/// interpolated log tables (the fundamental's step is 1, which lands on the
/// bin itself), those that reach its bar weighed in harmonic order, and the
/// ratio of the largest to the bin's magnitude, raised to `exponent` unless
/// that is 1. Without even harmonics the magnitudes' energy, weighed by the
/// gains, is added to `energy` bin after bin.
template <class L>
LANES_LOOPS_TARGET int harmonicGains(int k, int to, const Harmonics* harmonics,
                                     const float* logReference, const float* logFrame,
                                     const float* binWeights, const float* x, float* gainsOut,
                                     float exponent, float* energy) {
    using V = typename L::V;
    const Harmonics& h = *harmonics;
    const bool unitExponent = exponent == 1.0f;
    const V one = L::all(1.0f), zero = L::zero(), floor = L::all(0.01f);
    const V lowest = L::all(-std::numeric_limits<float>::infinity());
    const float* referenceTables[L::kLanes];
    const float* frameTables[L::kLanes];
    for (int lane = 0; lane < L::kLanes; ++lane) {
        referenceTables[lane] = logReference;
        frameTables[lane] = logFrame;
    }
    // (1 − f) · t[i] + f · t[i + 1], t[i] itself where f is 0.
    auto interpolated = [&](const float* const* tables, const int* whole, V f)
        __attribute__((always_inline)) LANES_LOOPS_TARGET {
            V at, next;
            L::neighbours(tables, whole, at, next);
            const V mixed = L::add(L::mul(L::sub(one, f), at), L::mul(f, next));
            return L::select(L::differ(f, zero), mixed, at);
        };
    alignas(32) float exponents[kHarmonics][L::kLanes];
    alignas(32) float top[L::kLanes], weight[L::kLanes], bars[L::kLanes], m[L::kLanes];
    alignas(32) float ratios[L::kLanes], mags[L::kLanes];
    alignas(32) int whole[L::kLanes];
    float sum = *energy;
    for (; k + L::kLanes <= to; k += L::kLanes) {
        const V fk = L::fromLanes([&](int lane) { return static_cast<float>(k + lane); });
        const V w = binWeights ? L::load(binWeights + k) : one;
        V highest = lowest;
        V levels[kHarmonics];
        for (int j = 0; j < kHarmonics; ++j) {
            V v;
            if (j == 0) {
                v = L::load(logReference + k);
                if (!h.even) {
                    v = L::laneMin(v, L::load(logFrame + k));
                }
            } else {
                const V f = L::split(L::mul(fk, L::all(h.steps[j])), whole);
                v = interpolated(referenceTables, whole, f);
                if (!h.even) {
                    v = L::laneMin(v, interpolated(frameTables, whole, f));
                }
            }
            levels[j] = L::add(L::all(h.logWeights[j]), v);
            L::toLanes(v, exponents[j]);
            highest = L::higherOf(levels[j], highest);
        }
        L::toLanes(highest, top);
        L::toLanes(w, weight);
        unsigned weighed[L::kLanes];
        for (int lane = 0; lane < L::kLanes; ++lane) {
            bars[lane] = candidateBar(h, top[lane], weight[lane]);
            weighed[lane] = 0;
        }
        // !(level < bar): a level that is not a number is weighed.
        const V bar = L::load(bars);
        for (int j = 0; j < kHarmonics; ++j) {
            const unsigned reached = static_cast<unsigned>(L::laneBits(L::notLess(levels[j], bar)));
            for (int lane = 0; lane < L::kLanes; ++lane) {
                weighed[lane] |= ((reached >> lane) & 1u) << j;
            }
        }
        for (int lane = 0; lane < L::kLanes; ++lane) {
            m[lane] =
                largestCandidate(h, &exponents[0][lane], L::kLanes, weighed[lane], weight[lane]);
        }
        V re, im;
        L::deinterleave(x + 2 * k, re, im);
        const V mag = L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
        L::toLanes(mag, mags);
        L::toLanes(L::laneMin(L::div(L::add(L::load(m), floor), L::add(mag, floor)), one), ratios);
        for (int lane = 0; lane < L::kLanes; ++lane) {
            // pow(v, 1) is v for every v.
            const float g = unitExponent ? ratios[lane] : std::pow(ratios[lane], exponent);
            gainsOut[k + lane] = g;
            if (!h.even) {
                sum += mags[lane] * mags[lane] * g;
            }
        }
    }
    *energy = sum;
    return k;
}
