#include "dsp/DeLossifier.h"

#include "dsp/DeclipBins.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ReferenceLimit.h"
#include "platform/Fft.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/DeLossifierLoops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr int kStep = 128;
constexpr int kSpan = 256;

int wrap(int p) {
    p %= DeLossifier::kRingLength;
    return p < 0 ? p + DeLossifier::kRingLength : p;
}

/// x[i] = r[i] × w[i].
void multiplyInto(float* x, const float* r, const float* w, int n) {
    acrossWidths(n, wide::multiplyInto<Lanes8>, base::multiplyInto<Lanes4>,
                 base::multiplyInto<Lanes1>, x, r, w);
}

/// out[i] = the ring sample i places after ring position `p` (any integer)
/// × w[i], for i < count: the copy and the window in one pass, split where
/// the ring wraps.
void copyWindowedFromRing(const float* ring, int p, const float* w, float* out, int count) {
    const int start = wrap(p);
    const int first = std::min(count, DeLossifier::kRingLength - start);
    multiplyInto(out, ring + start, w, first);
    multiplyInto(out + first, ring, w + first, count - first);
}

/// o[i] = (y[i] g) w[i] (or o[i] += (y[i] g) w[i] with `add`): y is a
/// step's inverse transform before its scale g.
void placeWindowed(float* o, const float* y, float g, const float* w, int n, bool add) {
    if (add) {
        acrossWidths(n, wide::addWindowed<Lanes8>, base::addWindowed<Lanes4>,
                     base::addWindowed<Lanes1>, o, y, g, w);
    } else {
        acrossWidths(n, wide::placeWindowed<Lanes8>, base::placeWindowed<Lanes4>,
                     base::placeWindowed<Lanes1>, o, y, g, w);
    }
}

/// Smoothing weights across bands at distances 0 to 3.
constexpr float kBandWeights[4] = {1.0f, 0.25f, 0.125f, 0.0675f};

} // namespace

DeLossifier::DeLossifier(const DeLossifierSettings* s) : settings(s) {
    setFftGeometry(12);
    streamLatency = kLatency;
    for (int i = 0; i < kSpan; ++i)
        sineWindow[i] = static_cast<float>(std::sin(3.14159265358979 * i / kSpan));
    std::memset(inputRing, 0, sizeof(inputRing));
    std::memset(outputRing, 0, sizeof(outputRing));
    std::memset(bandEnergy, 0, sizeof(bandEnergy));
    std::memset(bandGain, 0, sizeof(bandGain));
    std::memset(stepSpectrum, 0, sizeof(stepSpectrum));
    std::memset(overlapAccumulator, 0, sizeof(overlapAccumulator));
}

void DeLossifier::appendFrame(int c, const float* x, const OverlapFrame& frame) {
    const OverlapWindows& w = *frame.windows;
    const float* a = w.outputWindow();
    const float* v = w.crossfadeWindow();
    // The provisional tail is the frame with its analysis window undone
    // exactly (1 / a), so that the next frame's head completes it to the
    // continuous input: a x v overlap-adds to 1 at the hop.
    const float* inv = w.tailFadeWindow();
    const int N = frame.length;
    const int M = std::clamp(frame.normOverlap, 0, N);
    float* ring = inputRing[c];
    const int pos = inputPos[c];
    // pos lies inside the ring and a frame is shorter than it: sample i of
    // the frame wraps at most once.
    const auto at = [pos](int i) {
        const int p = pos + i;
        return p >= kRingLength ? p - kRingLength : p;
    };
    // Runs [from, to) of frame samples split where the ring wraps: `step`
    // gets the ring place of the run's first sample, the first sample and
    // the run's length. Four samples at a time inside a run.
    const int split = kRingLength - pos;
    const auto inRuns = [&](int from, int to, auto step) {
        if (from < std::min(to, split))
            step(ring + pos + from, from, std::min(to, split) - from);
        if (std::max(from, split) < to)
            step(ring + (std::max(from, split) - split), std::max(from, split),
                 to - std::max(from, split));
    };
    if (!frame.wideOverlap) {
        // The head completes the provisional tail: v x + (a v) r, as written.
        const float* tailA = a + N - M;
        const float* tailV = v + N - M;
        inRuns(0, M, [&](float* r, int first, int count) {
            acrossWidths(count, wide::completeHead<Lanes8>, base::completeHead<Lanes4>,
                         base::completeHead<Lanes1>, r, v + first, x + first, tailA + first,
                         tailV + first);
        });
        inRuns(M, N - M, [&](float* r, int first, int count) {
            std::memcpy(r, x + first, sizeof(float) * static_cast<unsigned>(count));
        });
        inRuns(std::max(M, N - M), N, [&](float* r, int first, int count) {
            multiplyInto(r, inv + first, x + first, count);
        });
    } else {
        const float* t22 = w.heavyOverlapWindow();
        float* acc = overlapAccumulator[c];
        const int shifted = std::max(N - M, M);
        for (int i = 0; i < N; ++i)
            acc[i] = v[i] * x[i] + (i < shifted && N - M + i < N ? acc[N - M + i] : 0.0f);
        for (int i = 0; i < N; ++i)
            ring[at(i)] = t22[i] * acc[i];
    }
    inputPos[c] = wrap(pos + N - M);
}

void DeLossifier::analyse(int c, int steps, int start) {
    const platform::FftSpec* spec = platform::fftSpec(8);
    const float* ring = inputRing[c];
    for (int s = 0; s < steps; ++s) {
        float* spectrum = stepSpectrum[s];
        copyWindowedFromRing(ring, start + kStep * s, sineWindow, spectrum, kSpan);
        platform::fftForwardInPlace(spec, spectrum, nullptr);
        float m[kBands * 10];
        binMagnitudes(spectrum, kBands * 10, m);
        for (int b = 0; b < kBands; ++b) {
            float e = 1.0f;
            for (int k = 10 * b; k < 10 * b + 10; ++k)
                e += m[k];
            bandEnergy[s][b] = e;
        }
    }
}

void DeLossifier::findGains(int S) {
    // The bands are independent up to the smoothing across them, so the
    // steps run on four bands at a time (three groups of a 16-float row;
    // lanes 10 and 11 work on the row's unused zeros and are never read).
    // Each lane's value is the plain per-band rule's: _mm_max_ps(b, a) is
    // std::max(a, b), _mm_min_ps(b, a) is std::min(a, b), and sums run in
    // step order.
    constexpr int kGroups = 3;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const auto E = [this](int s, int g) { return _mm_loadu_ps(bandEnergy[s] + 4 * g); };
    const auto G = [this](int s, int g) { return bandGain[s] + 4 * g; };
    for (int s = 0; s < S; ++s)
        for (int b = 0; b < kBands; ++b)
            bandGain[s][b] = (s > 8 && s <= S - 9) ? 1.0f : 0.0f;

    // Pre-echo: a step whose band jumps well above the background lowers the
    // band in the nine steps before it; bands 0 to 2 are kept.
    const __m128 keptBands = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    if (S - 9 > 18) {
        for (int r = 18; r <= S - 10; ++r) {
            for (int g = 0; g < kGroups; ++g) {
                const __m128 er = E(r, g);
                __m128 w = _mm_div_ps(E(r + 3, g), er);
                const __m128 base = _mm_max_ps(E(r + 1, g), er);
                for (int j = 4; j <= 8; ++j)
                    w = _mm_max_ps(_mm_div_ps(E(r + j, g), base), w);
                __m128 P = one;
                for (int j = r - 18; j <= r - 10; ++j)
                    P = _mm_max_ps(E(j, g), P);
                const __m128 rise = _mm_sub_ps(_mm_div_ps(er, E(r - 3, g)), one);
                const __m128 above = _mm_sub_ps(_mm_div_ps(_mm_mul_ps(_mm_set1_ps(0.25f), er), P),
                                                _mm_set1_ps(0.25f));
                const __m128 amount = _mm_max_ps(
                    zero, _mm_mul_ps(_mm_mul_ps(_mm_min_ps(_mm_div_ps(_mm_set1_ps(3.0f), w), one),
                                                rise),
                                     above));
                const __m128 gain = _mm_div_ps(one, _mm_add_ps(one, amount));
                for (int j = r - 9; j <= r - 1; ++j) {
                    float* row = G(j, g);
                    __m128 v = _mm_min_ps(gain, _mm_loadu_ps(row));
                    if (g == 0)
                        v = _mm_or_ps(_mm_and_ps(keptBands, one), _mm_andnot_ps(keptBands, v));
                    _mm_storeu_ps(row, v);
                }
            }
        }
    }

    for (int g = 0; g < kGroups; ++g) {
        // The band's steepest attack sets how much a later rise counts as one.
        __m128 Mb = zero;
        for (int i = 0; i <= S - 9; ++i) {
            const __m128 lower = _mm_max_ps(E(i + 2, g), _mm_max_ps(E(i + 1, g), E(i, g)));
            Mb = _mm_max_ps(_mm_div_ps(_mm_max_ps(E(i + 5, g), E(i + 4, g)), lower), Mb);
        }
        if (S - 9 <= 9)
            continue;
        // Attack protection: the steps of an attack itself are given back.
        // Step s raises rows s − 9 .. s by its f, weighted 1.0, 0.9, ... 0.1
        // from row s − 9 on; row by row, each row takes its raises in the
        // order of s, as the steps give them, held in a register. With at
        // most kMaxSteps steps no row lies beyond the last one.
        const __m128 twoOverMb = _mm_div_ps(_mm_set1_ps(2.0f), Mb);
        __m128 raise[kMaxSteps];
        for (int s = 18; s <= S - 1; ++s) {
            const __m128 q = _mm_div_ps(_mm_max_ps(E(s - 8, g), E(s - 9, g)), E(s - 11, g));
            raise[s] =
                _mm_mul_ps(_mm_max_ps(zero, _mm_sub_ps(_mm_mul_ps(twoOverMb, q), one)), q);
        }
        __m128 weight[10];
        for (int k = 0; k < 10; ++k)
            weight[k] = _mm_set1_ps(1.0f - 0.1f * static_cast<float>(k));
        for (int j = 9; j <= S - 1; ++j) {
            const int first = std::max(18, j), last = std::min(j + 9, S - 1);
            if (first > last)
                continue;
            float* row = G(j, g);
            __m128 v = _mm_loadu_ps(row);
            for (int s = first; s <= last; ++s)
                v = _mm_min_ps(_mm_add_ps(v, _mm_mul_ps(raise[s], weight[j - s + 9])), one);
            _mm_storeu_ps(row, v);
        }
        // Release: a reduction survives in full only before a clear rise.
        for (int s = 9; s <= S - 10; ++s) {
            __m128 after = one, before = one;
            for (int j = s; j <= s + 8; ++j)
                after = _mm_add_ps(after, E(j, g));
            for (int j = s - 9; j <= s - 1; ++j)
                before = _mm_add_ps(before, E(j, g));
            const __m128 k = _mm_min_ps(
                one, _mm_max_ps(zero, _mm_sub_ps(_mm_div_ps(after, before), _mm_set1_ps(2.0f))));
            float* row = G(s, g);
            const __m128 v =
                _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(row), one), k), one);
            _mm_storeu_ps(row, _mm_min_ps(v, one));
        }
    }

    // Smoothing across bands 2 to 9: bands 3 .. 6 and 7 .. 9 four lanes at
    // a time. A neighbour outside bands 2 .. 9 adds a +0 product in place of
    // none, which leaves every sum (they start at +0 and add no negative
    // zero) as it is; the weights' sums are the plain loop's.
    {
        alignas(16) float weightSums[8] = {};
        alignas(16) float use[7][8] = {};
        for (int b = 3; b < kBands; ++b)
            for (int o = -3; o <= 3; ++o) {
                const int j = b + o;
                if (j < 2 || j >= kBands)
                    continue;
                weightSums[b - 3] += kBandWeights[std::abs(o)];
                std::memset(&use[o + 3][b - 3], 0xff, sizeof(float));
            }
        weightSums[7] = 1.0f; // the unused lane
        const __m128 sums[2] = {_mm_load_ps(weightSums), _mm_load_ps(weightSums + 4)};
        for (int s = 0; s < S; ++s) {
            const float* g = bandGain[s];
            __m128 sum[2] = {zero, zero};
            for (int o = -3; o <= 3; ++o) {
                const __m128 wt = _mm_set1_ps(kBandWeights[std::abs(o)]);
                for (int h = 0; h < 2; ++h) {
                    // Rows hold 16 floats: bands 0 .. 12 + o stay inside the row.
                    const __m128 terms = _mm_mul_ps(wt, _mm_loadu_ps(g + 3 + 4 * h + o));
                    sum[h] = _mm_add_ps(sum[h], _mm_and_ps(_mm_load_ps(&use[o + 3][4 * h]), terms));
                }
            }
            alignas(16) float smoothed[8];
            _mm_store_ps(smoothed, _mm_div_ps(sum[0], sums[0]));
            _mm_store_ps(smoothed + 4, _mm_div_ps(sum[1], sums[1]));
            std::copy(smoothed, smoothed + (kBands - 3), bandGain[s] + 3);
        }
    }

    // Never below the background that preceded the jump: every row takes
    // the largest floor of the steps r = j + 1 .. j + 9 that reach it. The
    // mean of step r's nine background steps, its quotient by the row's
    // strength × energy and the cap at 1 all keep the order of the sums (a
    // correctly rounded division by a positive number never turns a larger
    // value into a smaller one), so the largest floor is the one of the
    // largest sum, each rounded as the plain rule rounds it, and a row's
    // maximum does not depend on the order its floors come in.
    const float strength = std::max(1.0f, settings ? settings->strength : 1.5f);
    if (S - 10 >= 18) {
        const __m128 strengthV = _mm_set1_ps(strength), nine = _mm_set1_ps(9.0f);
        __m128 background[kMaxSteps][kGroups];
        for (int r = 18; r <= S - 10; ++r)
            for (int g = 0; g < kGroups; ++g) {
                __m128 sum = zero;
                for (int j = r - 18; j <= r - 10; ++j)
                    sum = _mm_add_ps(sum, E(j, g));
                background[r][g] = sum;
            }
        for (int j = 9; j <= S - 11; ++j) {
            const int first = std::max(18, j + 1), last = std::min(S - 10, j + 9);
            if (first > last)
                continue;
            for (int g = 0; g < kGroups; ++g) {
                __m128 largest = background[first][g];
                for (int r = first + 1; r <= last; ++r)
                    largest = _mm_max_ps(background[r][g], largest);
                const __m128 m = _mm_div_ps(largest, nine);
                float* row = G(j, g);
                const __m128 floorGain =
                    _mm_min_ps(_mm_div_ps(m, _mm_mul_ps(strengthV, E(j, g))), one);
                _mm_storeu_ps(row, _mm_max_ps(floorGain, _mm_loadu_ps(row)));
            }
        }
    }
}

void DeLossifier::resynthesise(int S, int start, bool difference) {
    const platform::FftSpec* spec = platform::fftSpec(8);
    const float scale = platform::fftInverseScale(spec);
    for (int s = 0; s < S; ++s) {
        const int p = start + kStep * s;
        // The analysis left the step's spectrum here.
        float* spectrum = stepSpectrum[s];
        // Each bin's gain, interpolated between its band's and the next
        // band's; the bins above the last band take the last band's gain.
        // Each gain multiplies its bin as it is made (in difference mode
        // 1 minus it), four at a time: each lane's value is the plain rule's
        // ((10 − j) × G[b] + j × G[b + 1]) / 10.
        const float* G = bandGain[s];
        const __m128 ten = _mm_set1_ps(10.0f), one = _mm_set1_ps(1.0f);
        const __m128 lowJ = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        const __m128 highJ = _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f);
        const auto scaleFour = [&](int bin, __m128 f) {
            if (difference)
                f = _mm_sub_ps(one, f);
            storeScaledBins(spectrum + 2 * bin, loadFourBins(spectrum + 2 * bin), f);
        };
        const auto scaleOne = [&](int bin, float f) {
            if (difference)
                f = 1.0f - f;
            spectrum[2 * bin] *= f;
            spectrum[2 * bin + 1] *= f;
        };
        const auto mix = [&](__m128 j, __m128 h, __m128 nx) {
            return _mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(ten, j), h), _mm_mul_ps(j, nx)),
                              ten);
        };
        const auto nextOf = [&](int b) { return G[std::min(b + 1, kBands - 1)]; };
        // Bins 8 and 9 of two bands share one set of lanes.
        static_assert(kBands % 2 == 0, "the bands pair up");
        const __m128 lastJ = _mm_setr_ps(8.0f, 9.0f, 8.0f, 9.0f);
        for (int b = 0; b < kBands; b += 2) {
            alignas(16) float tails[4];
            _mm_store_ps(tails, mix(lastJ, _mm_setr_ps(G[b], G[b], G[b + 1], G[b + 1]),
                                    _mm_setr_ps(nextOf(b), nextOf(b), nextOf(b + 1),
                                                nextOf(b + 1))));
            for (int band = b; band < b + 2; ++band) {
                const __m128 h = _mm_set1_ps(G[band]), nx = _mm_set1_ps(nextOf(band));
                scaleFour(10 * band, mix(lowJ, h, nx));
                scaleFour(10 * band + 4, mix(highJ, h, nx));
                scaleOne(10 * band + 8, tails[2 * (band - b)]);
                scaleOne(10 * band + 9, tails[2 * (band - b) + 1]);
            }
        }
        const float top = G[kBands - 1];
        int bin = 10 * kBands;
        for (; bin + 4 <= kSpan / 2 + 1; bin += 4)
            scaleFour(bin, _mm_set1_ps(top));
        for (; bin <= kSpan / 2; ++bin)
            scaleOne(bin, top);
        // Scaled as the step is placed.
        const float* y = platform::fftInverseUnscaled(spec, spectrum, nullptr);
        // The step's first kStep samples overlap the previous step's (added),
        // the rest are new (written); each run split where the ring wraps.
        const int at = wrap(p);
        const auto place = [&](int from, int to, bool add) {
            while (from < to) {
                const int r = at + from >= kRingLength ? at + from - kRingLength : at + from;
                const int run = std::min(to - from, kRingLength - r);
                placeWindowed(outputRing + r, y + from, scale, sineWindow + from, run, add);
                from += run;
            }
        };
        const int added = s > 0 ? kStep : 0;
        place(0, added, true);
        place(added, kSpan, false);
    }
}

void DeLossifier::process(FftBuffers& /*fft*/, const OverlapFrame& frame, float* planes,
                          int channels, std::uint8_t* channelOrderToggle, bool difference) {
    const int N = frame.length;
    channels = std::clamp(channels, 0, 2);
    if (!planes || !frame.windows || !frame.windows->table(4) || N < 1 || N > 4096 ||
        frame.normOverlap < 0 || frame.normOverlap > N) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        if (channelOrderToggle)
            *channelOrderToggle = *channelOrderToggle ? 0 : 1;
        return;
    }
    if (!initialised) {
        initialised = 1;
        std::memset(inputRing, 0, sizeof(inputRing));
        std::memset(overlapAccumulator, 0, sizeof(overlapAccumulator));
        inputPos[0] = inputPos[1] = 0;
    }
    const float* a = frame.windows->outputWindow();
    const int S = std::min((N + 3201) / kStep, kMaxSteps);
    const bool leftOnly = settings && settings->leftChannelOnly;
    forEachPlane(planes, channels, channelOrderToggle, [&](float* x, int c) {
        appendFrame(c, x, frame);
        const int start = inputPos[c] - 4608 - N;
        float deepest = 0.0f;
        if (leftOnly && c != 0) {
            std::memcpy(outputRing, inputRing[c], sizeof(outputRing));
        } else {
            analyse(c, S, start);
            findGains(S);
            resynthesise(S, start, difference);
            // The deepest reduction among the steps that carry gains.
            for (int s = 9; s <= S - 9; ++s)
                for (int b = 0; b < kBands; ++b)
                    deepest = std::max(deepest, 1.0f - bandGain[s][b]);
        }
        copyWindowedFromRing(outputRing, inputPos[c] - kLatency - N, a, x, N);
        display.detector[c].set(deepest);
    });
}
