/*
 * Adds bass tones to a channel by a nonlinear detour: a band is cut out of the spectrum, squared
 * with its sign, low-passed, limited, and compared with the equally filtered band, so that only
 * the difference is output. The work runs frame by frame on overlapping blocks, with envelopes and
 * windowed tails carried per channel from one frame to the next, so frames must arrive in order.
 * Two scratch buffers and the change-limit array are reused for several purposes within a frame,
 * which fixes the order of the steps.
 */
#include "dsp/ZiduVoVizaVeru.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bin k sits in floats 2k and 2k + 1, so the n/2 + 1 bins of an n-sample frame fill n + 2 floats.
inline float magnitude(const float* bins, int k) {
    return std::sqrt(bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]);
}

/// Scales bins first .. last of a spectrum by start x ratio^(k − first).
void taperSpectrum(float* bins, int first, int last, float start, float ratio) {
    float g = start;
    for (int k = std::max(first, 0); k <= last; ++k) {
        bins[2 * k] *= g;
        bins[2 * k + 1] *= g;
        g *= ratio;
    }
}

} // namespace

#define LANES_LOOPS_HEADER "dsp/ZiduVoVizaVeruLoops.h"
#include "dsp/LaneLoops.h"

ZiduVoVizaVeruWideband::ZiduVoVizaVeruWideband(const TrueBassBandSettings* b) : band(b) {
    setFftGeometry(12);
    ZiduVoVizaVeruWideband::reset();
}

void ZiduVoVizaVeruWideband::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        // Both envelopes start equal and above zero, so the first ratio between them is
        // voiceRumble capped at 1.
        envelopes[c][0] = envelopes[c][1] = 1.0f;
        std::memset(historyLook[c], 0, sizeof historyLook[c]);
        std::memset(historyVoice[c], 0, sizeof historyVoice[c]);
        display.level[c].set(0.0f);
        display.taken[c].set(0);
    }
    reduceOnSpeech = 0.0f;
    speechLevel = 0.0f;
}

void ZiduVoVizaVeruWideband::taperPair(float* a, float* b, int first, float startGain,
                                       float ratio) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    for (float* x : {a, b}) {
        platform::fftForwardInPlace(spec, x, fftWork);
        taperSpectrum(x, first, halfSize, startGain, ratio);
        platform::fftInverseInPlace(spec, x, fftWork);
    }
}

void ZiduVoVizaVeruWideband::process(const FftBuffers& fft, const OverlapFrame& frame,
                                     const float* input, float* output, int channels,
                                     std::uint8_t* channelOrderToggle) {
    bindFftBuffers(fft);
    // taperPair works from fftOrder and halfSize, not from the frame, so both must match the frame
    // before a channel runs.
    if (frame.order != fftOrder) {
        setFftGeometry(frame.order);
    }
    sampleRate = frame.sampleRate;
    ScratchPool* pool = frame.pool;
    float* p = claim_ss(pool);
    float* q = claim_ss(pool);
    // A spectrum needs two floats more than the frame has samples; 4096 + 2 still fits a plane of
    // 4,224.
    const bool runs = p && q && band && frame.windows && platform::fftSpec(frame.order) &&
                      frame.length <= 4096 && output && input;
    if (!runs) {
        // Nothing to add for this frame.
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
        for (int c = 0; output && c < channels; ++c) {
            std::memset(output + c * kPlaneFloats, 0,
                        sizeof(float) * static_cast<std::size_t>(std::max(frame.length, 0)));
        }
    }
    // forEachPlane walks the output planes; the input plane is the same offset.
    forEachPlane(output, runs ? channels : 0, channelOrderToggle, [&](float* out, int c) {
        channel(frame, input + c * kPlaneFloats, p + c * kPlaneFloats, q + c * kPlaneFloats, out,
                c);
    });
    // Each buffer is tested on its own, because one claim can succeed while the other fails.
    if (q)
        release_ss(pool, q);
    if (p)
        release_ss(pool, p);
}

// Q holds the analysed band and later the input's spectrum; P holds the band below the voices,
// then the squared signal, then the added signal. Each reuse destroys the previous content, so a
// step must not move ahead of the last reader.
void ZiduVoVizaVeruWideband::channel(const OverlapFrame& frame, const float* x, float* P,
                                     float* Q, float* out, int c) {
    const TrueBassBandSettings& s = *band;
    const int n = frame.length;
    const int half = n / 2;
    const int ov = frame.overlap;
    const int hop = n - ov;
    const float rate = frame.sampleRate;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const OverlapWindows& windows = *frame.windows;
    const float* w4 = windows.outputWindow();
    const float* w5 = windows.crossfadeWindow();
    const float* w6 = windows.inverseAnalysisWindow();
    const float* w24 = windows.tailNormWindow();

    const float r1 = std::max(1.0f, rate);
    const float fn = static_cast<float>(n);
    const float pk = s.peakFrequency * fn / r1;
    // First bin above the peak. At 50 Hz, 48 kHz and 4,096 samples, pk is 4.27 and k0 is 5.
    const int k0 = static_cast<int>(std::floor(pk)) + 1;
    // Gain per bin, chosen so that one pass loses half of upperSlope over the octave above the
    // peak: for 48 it reaches 0.1^1.2, or -24 dB, at twice pk. The taper is applied twice.
    const float r = std::pow(std::pow(0.1f, s.upperSlope * 0.025f), 1.0f / std::max(1.0f, pk));
    // The first tapered bin already falls by its fractional distance from the peak, so the slope
    // does not jump when the peak lies between bins.
    const float g0 = std::pow(r, static_cast<float>(k0) - pk);
    const float rs = r > 0.0f ? std::sqrt(r) : 0.0f;
    const float lk = std::min(static_cast<float>(half - 1), pk * s.lookUpTo);
    const int k1 = static_cast<int>(std::floor(lk)) + 1;
    const float g1 = std::pow(rs, static_cast<float>(k1) - lk);
    const int vb = 2 * static_cast<int>(std::floor(s.voiceStartFrequency / r1 * fn));
    // The exponent keeps the decay per second the same at every sample rate; at 88.2 kHz each
    // sample takes the square root of 0.9995.
    const float decay = std::pow(0.9995f, 44100.0f / rate);

    // The analysed band: tapered above k1.
    platform::fftForward(spec, x, Q, fftWork);
    taperSpectrum(Q, k1, half, g1, rs);
    platform::fftInverseInPlace(spec, Q, fftWork);
    // The band below the voices: half of the voice bin, nothing above it.
    platform::fftForward(spec, x, P, fftWork);
    // With 160 Hz at 48 kHz and 4,096 samples, vb is 26: floats 28 and 29, bin 14, are halved and
    // everything from bin 15 up is cleared.
    if (vb + 3 <= n + 1) {
        P[vb + 2] *= 0.5f;
        P[vb + 3] *= 0.5f;
    }
    if (vb + 4 <= n) {
        std::fill(P + vb + 4, P + n + 2, 0.0f);
    }
    platform::fftInverseInPlace(spec, P, fftWork);

    // Envelopes of both bands and the allowed change per sample. A silent
    // analysed band (its envelope decayed to 0) allows no change.
    float ea = envelopes[c][0];
    float eb = envelopes[c][1];
    float* look = historyLook[c];
    float* voice = historyVoice[c];
    auto limitAt = [&](int i, float a, float b, float w) {
        ea = std::max(std::fabs(a), ea * decay);
        eb = std::max(std::fabs(b), eb * decay);
        // With envelopes 1000 and 500 and a voiceRumble of 1 the ratio is 0.5; squared and times a
        // preRingingLevel of 0.3 it allows a change of 75 where the window is 1.
        const float ratio = ea > 0.0f ? std::min(eb * s.voiceRumble / ea, 1.0f) : 0.0f;
        changeLimit[i] = ratio * ratio * w * s.preRingingLevel * ea;
        // The next frame begins hop samples later, so the envelopes are saved there; saving them
        // at the frame's end would run the overlap through the decay twice.
        if (i == hop - 1) {
            envelopes[c][0] = ea;
            envelopes[c][1] = eb;
        }
    };
    if (frame.wideOverlap) {
        for (int i = 0; i < n; ++i) {
            // The read at i + hop lies ahead of the write at i, so the old sums can be shifted and
            // extended in place. They are stored without w24, which would otherwise compound from
            // frame to frame.
            const float A = w5[i] * Q[i] + (i < ov ? look[i + hop] : 0.0f);
            const float B = w5[i] * P[i] + (i < ov ? voice[i + hop] : 0.0f);
            look[i] = A;
            voice[i] = B;
            limitAt(i, A * w24[i], B * w24[i], w4[i]);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            if (i < ov) {
                limitAt(i, look[hop + i] + w5[i] * Q[i], voice[hop + i] + w5[i] * P[i], w4[i]);
            } else if (i < hop) {
                limitAt(i, Q[i], P[i], 1.0f);
            } else {
                limitAt(i, w6[i] * Q[i], w6[i] * P[i], w4[i]);
                // The tail is kept with the fade-in/out window applied, ready to be added to the
                // head of the next frame; the limit above uses w6 instead.
                look[i] = w5[i] * Q[i];
                voice[i] = w5[i] * P[i];
            }
        }
    }

    // Signed square, low-passed above the peak, back to scale by the signed
    // square root, limited to the allowed change from the band.
    for (int i = 0; i < n; ++i) {
        P[i] = std::fabs(Q[i]) * Q[i];
    }
    // Q takes the same taper as P, so the later difference holds what the squaring and limiting
    // changed and not the filter's own effect.
    taperPair(P, Q, k0, g0, r);
    acrossWidths(n, wide::limitChange<Lanes8>, base::limitChange<Lanes4>, base::limitChange<Lanes1>,
                 P, Q, changeLimit);
    taperPair(P, Q, k0, g0, r);

    // What the band adds, and its meter.
    float sumAdded = 0.0f, sumWindow = 0.0f;
    for (int i = 0; i < n; ++i) {
        P[i] -= Q[i];
        sumAdded += P[i] * P[i];
        sumWindow += w4[i] * w4[i];
    }
    const float gain = s.volume * s.levelScale * (1.0f - speechLevel * reduceOnSpeech);
    // Mean power over the window's energy. It is taken before the downward drop, so the meter does
    // not show that reduction.
    const float quotient = sumWindow > 0.0f ? sumAdded / sumWindow : 0.0f;
    const float v = quotient > 0.0f ? std::sqrt(quotient) / 32768.0f * gain : 0.0f;
    // After the reader has taken the value the hold restarts from this frame; otherwise the larger
    // value stays.
    if (display.taken[c].get()) {
        display.level[c].set(std::max(v, 0.0f));
    } else {
        display.level[c].set(std::max(display.level[c].get(), v));
    }
    display.taken[c].set(0);

    // Downward drop: no added bin may exceed what the input's spectrum,
    // spread downwards, allows there.
    if (s.dropSteepness > 0.0f) {
        platform::fftForwardInPlace(spec, P, fftWork);
        // Q and changeLimit are free by now: the band has been subtracted and the per-sample
        // limits are spent, so they take the input's spectrum and the limits per bin.
        platform::fftForward(spec, x, Q, fftWork);
        if (lk >= 0.0f) {
            const int span = std::min(2 * k1, half + 1);
            std::fill(changeLimit, changeLimit + span, 0.0f);
            const float e = 1.575f * s.dropSteepness;
            for (int k = 0; k < span; ++k) {
                const float m = magnitude(Q, k);
                for (int j = 1; j < std::min(k, k1); ++j) {
                    // (j / k)^e is below 1, so a bin whose limit already
                    // reaches m keeps it and its power is never taken.
                    if (m <= changeLimit[j]) {
                        continue;
                    }
                    // With a dropSteepness of 1.5, e is about 2.36: an input bin 10 of magnitude
                    // 100 allows about 19 at bin 5.
                    changeLimit[j] = std::max(
                        changeLimit[j],
                        std::pow(static_cast<float>(j) / static_cast<float>(k), e) * m);
                }
                changeLimit[k] = std::max(changeLimit[k], m);
            }
            for (int k = 0; k < std::min(k1, span); ++k) {
                // An added bin may reach 1.8 times its limit before it is scaled down; the small
                // constant keeps an empty bin from dividing by zero. Bins from k1 up pass
                // unchanged.
                const float g = std::min(1.8f * changeLimit[k] / (magnitude(P, k) + 0.0001f), 1.0f);
                P[2 * k] *= g;
                P[2 * k + 1] *= g;
            }
        }
        platform::fftInverseInPlace(spec, P, fftWork);
    }
    for (int i = 0; i < n; ++i) {
        out[i] = P[i] * gain;
    }
}

// The parts keep pointers into the record, so it must outlive this object. A null record gives
// both parts a null band, and they then write zeros.
ZiduVoVizaVeru::ZiduVoVizaVeru(const ZiduVoVizaVeruSettings* s)
    : settings(s), part1(s ? &s->band1 : nullptr), part2(s ? &s->band2 : nullptr) {
    ZiduVoVizaVeru::reset();
}

void ZiduVoVizaVeru::reset() {
    Audio::reset();
    part1.reset();
    part2.reset();
}
