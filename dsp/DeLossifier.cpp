#include "dsp/DeLossifier.h"

#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ReferenceLimit.h"
#include "platform/Fft.h"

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
    const float strength = std::max(1.0f, settings ? settings->strength : 1.5f);
    if (avx2Paths())
        wide::bandGains<Lanes8>(bandEnergy, bandGain, S, strength, kBandWeights);
    else if (vectorPaths())
        base::bandGains<Lanes4>(bandEnergy, bandGain, S, strength, kBandWeights);
    else
        base::bandGains<Lanes1>(bandEnergy, bandGain, S, strength, kBandWeights);
}

void DeLossifier::resynthesise(int S, int start, bool difference) {
    const platform::FftSpec* spec = platform::fftSpec(8);
    const float scale = platform::fftInverseScale(spec);
    const auto scaleBins = avx2Paths()     ? wide::scaleStepBins<Lanes8>
                           : vectorPaths() ? base::scaleStepBins<Lanes4>
                                           : base::scaleStepBins<Lanes1>;
    for (int s = 0; s < S; ++s) {
        const int p = start + kStep * s;
        // The analysis left the step's spectrum here.
        float* spectrum = stepSpectrum[s];
        // Each bin's gain, interpolated between its band's and the next
        // band's; the bins above the last band take the last band's gain.
        scaleBins(spectrum, kSpan / 2 + 1, bandGain[s], difference);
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
