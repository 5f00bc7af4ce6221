// The four-times transforms: a frame of N samples brought to four times its
// rate (the 4N-point inverse of its spectrum padded with zeros), and the
// lowest N/2 + 1 bins of a 4N-point forward, as N-point transforms of the
// sample phases.
//
// With w = e^(2πi/4N), sample 4q + r of the padded inverse is sample q of the
// N-point inverse of Z_r[k] = X[k] w^(kr): bins 0..N/2 − 1 turned, bin N/2
// taking its mirror image as well (2·Re(X[N/2] w^(rN/2)), as the 4N-point
// transform's bin N/2 and its conjugate at 3N + N/2 fold onto it). Phase 0
// needs no transform: it is the frame itself, with bin N/2 once more. Bin k ≤
// N/2 of the forward is Σ_r w^(−kr) Y_r[k], Y_r the N-point forward of phase
// r. The N-point transforms are the platform's own calls (counted where the
// benchmarks count them); the loops that turn, join and reorder are in
// FftFourTimesLoops.h.
#include "platform/Fft.h"
#include "platform/FftScratch.h"
#include "platform/Lanes.h"

#include <cstring>
#include <type_traits>

namespace platform {

namespace {

namespace base {
#define FOUR_TIMES_TARGET
#include "platform/FftFourTimesLoops.h"
#undef FOUR_TIMES_TARGET
} // namespace base

namespace wide {
#define FOUR_TIMES_TARGET LUMIVOX_AVX2
#include "platform/FftFourTimesLoops.h"
#undef FOUR_TIMES_TARGET
} // namespace wide

/// Runs a loop over [0, count) eight lanes at a time where `lanes` is 8,
/// then four where it is 4 or more, the rest one at a time.
template <class... A>
void withLanes(int lanes, int count, int (*eight)(int, int, A...), int (*four)(int, int, A...),
               int (*one)(int, int, A...), std::type_identity_t<A>... a) {
    int i = 0;
    if (lanes >= 8)
        i = eight(i, count, a...);
    if (lanes >= 4)
        i = four(i, count, a...);
    one(i, count, a...);
}

/// The phase offsets of `spec`'s order (cos and sin of row r at cosOf(r),
/// sinOf(r)), or none: `data` null.
struct PhaseTable {
    const float* data = nullptr;
    int stride = 0;
    const float* cosOf(int r) const { return data + (2 * r - 2) * stride; }
    const float* sinOf(int r) const { return data + (2 * r - 1) * stride; }
};

PhaseTable tableOf(const FftSpec* spec, int& n) {
    PhaseTable t;
    t.data = fftPhaseTable(spec, t.stride);
    n = fftLength(spec);
    return t;
}

} // namespace

const float* fftUpsampleFourTimesPhasesUnscaled(const FftSpec* spec, const float* x, int lanes,
                                               const float* known, float* nyquist) {
    int n = 0;
    const PhaseTable t = tableOf(spec, n);
    float* z = fftForwardScratch();
    float* out = fftInverseScratch();
    if (t.data == nullptr || z == nullptr || out == nullptr ||
        static_cast<std::size_t>(8 * n) > fftScratchFloats())
        return nullptr;
    const int half = n / 2;
    const float* spectrum = known;
    if (spectrum == nullptr) {
        float* own = z + n + 16;
        fftForward(spec, x, own, nullptr);
        spectrum = own;
    }
    // The phases after the room that fftUpsampleFourTimesUnscaled
    // interleaves them into.
    float* phases = out + 4 * n;
    // Phase 0 is the inverse of the frame's own spectrum, N·x, with bin N/2
    // taken twice: N·x[q] + X[N/2]·(−1)^q (left to the caller with `nyquist`).
    if (nyquist != nullptr)
        *nyquist = spectrum[n];
    else
        withLanes(lanes, n, wide::scaledWithAlternation<lanes::Lanes8>,
                  base::scaledWithAlternation<lanes::Lanes4>,
                  base::scaledWithAlternation<lanes::Lanes1>, phases, x, static_cast<float>(n),
                  spectrum[n]);
    for (int r = 1; r < 4; ++r) {
        const float* c = t.cosOf(r);
        const float* s = t.sinOf(r);
        withLanes(lanes, half, wide::rotateBins<lanes::Lanes8>, base::rotateBins<lanes::Lanes4>,
                  base::rotateBins<lanes::Lanes1>, z, spectrum, c, s);
        const float nyquist = spectrum[n] * c[half] - spectrum[n + 1] * s[half];
        // The N-point inverse reads neither imaginary part of bins 0 and N/2.
        z[1] = 0.0f;
        z[n] = nyquist + nyquist;
        z[n + 1] = 0.0f;
        // z is made anew for each phase: the inverse may overwrite it.
        fftInverseUnscaledOverwriting(spec, z, phases + r * n, nullptr);
    }
    return phases;
}

const float* fftUpsampleFourTimesUnscaled(const FftSpec* spec, const float* x, int lanes,
                                          const float* known) {
    const float* phases = fftUpsampleFourTimesPhasesUnscaled(spec, x, lanes, known);
    if (phases == nullptr)
        return nullptr;
    const int n = fftLength(spec);
    float* out = fftInverseScratch();
    const float* const p[4] = {phases, phases + n, phases + 2 * n, phases + 3 * n};
    withLanes(lanes, n, wide::interleaveFour<lanes::Lanes8>, base::interleaveFour<lanes::Lanes4>,
              base::interleaveFour<lanes::Lanes1>, out, p);
    return out;
}

namespace {

/// Bins 0..N/2 of the 4N samples whose phases are `phase` (N samples each,
/// in the forward scratch's first 4N floats or outside it) into `out`: the
/// phases' spectra go into the scratch after those 4N floats.
bool forwardOfPhases(const FftSpec* spec, const float* const* phase, float* out, int lanes) {
    int n = 0;
    const PhaseTable t = tableOf(spec, n);
    float* f = fftForwardScratch();
    const int spectrumStride = n + 16;
    if (t.data == nullptr || f == nullptr ||
        static_cast<std::size_t>(4 * n + 4 * spectrumStride) > fftScratchFloats())
        return false;
    float* y[4];
    for (int r = 0; r < 4; ++r) {
        y[r] = f + 4 * n + r * spectrumStride;
        fftForward(spec, phase[r], y[r], nullptr);
    }
    const float* const ys[4] = {y[0], y[1], y[2], y[3]};
    const float* const ts[6] = {t.cosOf(1), t.sinOf(1), t.cosOf(2),
                                t.sinOf(2), t.cosOf(3), t.sinOf(3)};
    withLanes(lanes, n / 2 + 1, wide::joinPhases<lanes::Lanes8>, base::joinPhases<lanes::Lanes4>,
              base::joinPhases<lanes::Lanes1>, out, static_cast<const float* const*>(ys),
              static_cast<const float* const*>(ts));
    return true;
}

} // namespace

bool fftForwardFourTimesLowPhases(const FftSpec* spec, const float* in, float* out, int lanes) {
    const int n = fftLength(spec);
    const float* const phase[4] = {in, in + n, in + 2 * n, in + 3 * n};
    return forwardOfPhases(spec, phase, out, lanes);
}

bool fftForwardFourTimesLow(const FftSpec* spec, const float* in, float* out, int lanes) {
    int n = 0;
    const PhaseTable t = tableOf(spec, n);
    float* f = fftForwardScratch();
    if (t.data == nullptr || f == nullptr ||
        static_cast<std::size_t>(4 * n + 4 * (n + 16)) > fftScratchFloats())
        return false;
    float* phase[4] = {f, f + n, f + 2 * n, f + 3 * n};
    withLanes(lanes, n, wide::deinterleaveFour<lanes::Lanes8>,
              base::deinterleaveFour<lanes::Lanes4>, base::deinterleaveFour<lanes::Lanes1>,
              static_cast<float* const*>(phase), in);
    const float* const p[4] = {phase[0], phase[1], phase[2], phase[3]};
    return forwardOfPhases(spec, p, out, lanes);
}

} // namespace platform
