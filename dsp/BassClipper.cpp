#include "dsp/BassClipper.h"

#include "dsp/Clip.h"
#include "dsp/FftBuffers.h"
#include "dsp/HelperJobs.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707964f;

/// Gains 1 up to the corner, then falling by `perOctave` per octave.
void slopeTable(float* gains, int half, float corner, float perOctave) {
    const int flat = std::min(half, static_cast<int>(std::floor(corner)));
    const float base = std::max(perOctave, 1e-6f);
    for (int k = 0; k <= half; ++k) {
        gains[k] = k <= flat ? 1.0f : std::pow(base, std::log2(static_cast<float>(k) / corner));
    }
}

float clipSample(int shape, float b, float l, float window, float level, float deform) {
    switch (shape) {
    case 1: {
        const float u = std::clamp(b / l * (2.0f / 3.0f), -1.0f, 1.0f);
        return l * 1.5f * (u - u * u * u / 3.0f);
    }
    case 2:
        return l * std::sin(std::clamp(b / l, -kHalfPi, kHalfPi));
    case 3: {
        const float d = std::max(0.1f, deform);
        const float q = window * (1.0f / d + 1.0f) * level;
        return q * b / (q / d + std::fabs(b));
    }
    default: // 0, and any shape the settings do not define: hard
        return std::clamp(b, -l, l);
    }
}

} // namespace

BassClipper::BassClipper(const BassClipperSettings* s) : settings(s) { BassClipper::reset(); }

void BassClipper::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        bandLevel[c] = 0.0f;
        clippedLevel[c] = 0.0f;
        display.gain[c].set(1.0f);
    }
    key_ = TableKey{};
    softKey_ = -1.0f;
}

void BassClipper::rebuildTables(int n, float rate) {
    const BassClipperSettings& s = *settings;
    TableKey k;
    k.inputHz = s.inputLowpassHz;
    k.outputHz = s.outputLowpassHz;
    k.inputSlope = s.inputLowpassSlope;
    k.outputSlope = s.outputLowpassSlope;
    k.drive = s.drive;
    k.rate = rate;
    k.n = n;
    if (k.inputHz == key_.inputHz && k.outputHz == key_.outputHz &&
        k.inputSlope == key_.inputSlope && k.outputSlope == key_.outputSlope &&
        k.drive == key_.drive && k.rate == key_.rate && k.n == key_.n) {
        return;
    }
    key_ = k;
    const int half = n / 2;
    const float r1 = std::max(1.0f, rate);
    const float c1 = std::max(0.1f, s.inputLowpassHz * static_cast<float>(n) / r1);
    const float c2 = std::max(0.1f, s.outputLowpassHz * static_cast<float>(n) / r1);
    slopeTable(inputGain, half, c1, std::pow(2.0f, -s.inputLowpassSlope / 6.0f));
    slopeTable(outputGain, half, c2, std::pow(2.0f, -s.outputLowpassSlope / 6.0f));
    for (int i = 0; i <= half; ++i) {
        complementGain[i] = 1.0f - inputGain[i] * outputGain[i];
        inputGain[i] *= s.drive;
    }
}

void BassClipper::filterInto(const float* src, float* dst, const float* gains) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    platform::fftForward(spec, src, dst, fftWork);
    for (int k = 0; k <= half_; ++k) {
        dst[2 * k] *= gains[k];
        dst[2 * k + 1] *= gains[k];
    }
    platform::fftInverseInPlace(spec, dst, fftWork);
}

void BassClipper::fillValleys(const float* b, float* c, float* d, float level) {
    bool upperOpen = false, lowerOpen = false;
    int upperLast = 0, lowerLast = 0;
    for (int i = 0; i < n_; ++i) {
        const float t = window_[i] * level;
        if (b[i] < t) {
            upperOpen = false;
        }
        if (d[i] >= t) {
            if (upperOpen && upperLast < i - 1) {
                for (int j = upperLast + 1; j < i; ++j) {
                    const float m = std::max(d[j], c[j]);
                    c[j] += 4.0f * (m - d[j]);
                    d[j] = m;
                }
            }
            upperOpen = true;
            upperLast = i;
        }
        if (b[i] > -t) {
            lowerOpen = false;
        }
        if (d[i] <= -t) {
            if (lowerOpen && lowerLast < i - 1) {
                for (int j = lowerLast + 1; j < i; ++j) {
                    const float m = std::min(d[j], c[j]);
                    c[j] += 4.0f * (m - d[j]);
                    d[j] = m;
                }
            }
            lowerOpen = true;
            lowerLast = i;
        }
    }
    filterInto(c, d, outputGain);
}

void BassClipper::process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                          float* filterRing, float* samples, int channels,
                          std::uint8_t* channelOrderToggle, Clip* clip) {
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    ScratchPool* pool = frame.pool;
    const BassClipperSettings* sp = settings;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const bool limit = clip && sp && sp->cleanupAmount > 0.0f;
    float* reference = limit ? claim_ss(pool) : nullptr;
    float* band = claim_ss(pool);
    float* clipped = claim_ss(pool);
    float* filtered = claim_ss(pool);
    float* spectrum = claim_ss(pool);
    float* aux = claim_ss(pool);
    const bool runs = sp && spec && frame.windows && frame.length <= 4096 && band && clipped &&
                      filtered && spectrum && aux && (!limit || reference);
    if (!runs) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (runs) {
        const BassClipperSettings& s = *sp;
        n_ = frame.length;
        half_ = n_ / 2;
        window_ = frame.windows->outputWindow();
        rebuildTables(n_, frame.sampleRate);
        const float level = std::max(1.0f, s.threshold * 32768.0f);
        const float softness = s.overshootSoftness;
        if (softness > 0.0f && softness != softKey_) {
            softKey_ = softness;
            for (int k = 0; k < 32; ++k)
                softTable[k] = std::pow(static_cast<float>(k) / 32.0f, softness);
            softTable[32] = 1.0f;
            softTable[33] = std::pow(1.03125f, softness);
        }
        const bool post = s.postClipper && (softness > 0.0f || s.shape == 3);
        const bool after = post && s.postClipAfterHarmonics && s.cleanupAmount > 0.0f;
        const float postLevel = s.postClipperLevel * level;

        forEachPlane(samples, channels, channelOrderToggle, [&](float* x, int c) {
            const int o = c * kPlaneFloats;
            float* b = band + o;
            float* y = clipped + o;
            float* y2 = filtered + o;
            float* S = spectrum + o;
            float* A = aux + o;
            float* V = reference ? reference + o : nullptr;

            // The driven band; S keeps its spectrum for the clean-up.
            platform::fftForward(spec, x, S, fftWork);
            for (int k = 0; k <= half_; ++k) {
                S[2 * k] *= inputGain[k];
                S[2 * k + 1] *= inputGain[k];
            }
            platform::fftInverse(spec, S, b, fftWork);

            float sumBand = 0.0f, sumClipped = 0.0f;
            for (int i = 0; i < n_; ++i) {
                const float l = window_[i] * level;
                y[i] = clipSample(s.shape, b[i], l, window_[i], level, s.deformFactor);
                sumBand += b[i] * b[i];
                sumClipped += y[i] * y[i];
            }
            if (softness > 0.0f) {
                const bool exact = softness >= 0.95f && softness <= 1.05f;
                for (int i = 0; i < n_; ++i) {
                    float d = y[i] - b[i];
                    const float r = std::min((std::fabs(d) + 1.0f) / (std::fabs(b[i]) + 1.0f), 1.0f);
                    if (exact) {
                        d *= r;
                    } else {
                        const float p = 32.0f * r;
                        const int k = std::min(static_cast<int>(p), 32);
                        const float f = p - static_cast<float>(k);
                        d *= softTable[k] + f * (softTable[k + 1] - softTable[k]);
                    }
                    y[i] = b[i] + d;
                }
            }

            // The frame without the bass band.
            filterInto(x, A, complementGain);
            std::copy(A, A + n_, x);

            if (post && !after) {
                for (int i = 0; i < n_; ++i) {
                    const float t = window_[i] * postLevel;
                    y[i] = std::clamp(y[i], -t, t);
                }
            }
            if (after && V) {
                for (int i = 0; i < n_; ++i) {
                    const float t = window_[i] * postLevel;
                    A[i] = std::clamp(y[i], -t, t);
                }
                filterInto(A, V, outputGain);
                for (int i = 0; i < n_; ++i)
                    V[i] += x[i];
            }
            filterInto(y, y2, outputGain);
            if (s.reduceValleys && !after) {
                fillValleys(b, y, y2, post ? postLevel : level);
            }
            sharedFilters.process(fft, frame, x, S, y2, V && !after ? V : nullptr,
                                  s.configurableLevels, s.cleanup, outputGain, A, false,
                                  s.cleanupAmount, s.cleanupOffsetDb,
                                  s.cleanupFilterBypass ? 1.0f : 0.0f);
            if (after) {
                // The post clip behind the clean-up; y and S serve as work space.
                for (int i = 0; i < n_; ++i) {
                    const float t = window_[i] * postLevel;
                    A[i] = std::clamp(y2[i], -t, t);
                    y[i] = A[i] - y2[i];
                }
                filterInto(y, S, outputGain);
                for (int i = 0; i < n_; ++i)
                    y2[i] += S[i];
                if (s.reduceValleys) {
                    fillValleys(b, A, y2, postLevel);
                }
            }
            for (int i = 0; i < n_; ++i)
                x[i] += y2[i];

            const float inv = 1.0f / static_cast<float>(n_);
            bandLevel[c] = std::max(bandLevel[c], std::sqrt(sumBand * inv) / 65536.0f);
            clippedLevel[c] = std::max(clippedLevel[c], std::sqrt(sumClipped * inv) / 65536.0f);
            // A silent band has no reduction to show.
            display.gain[c].set(sumBand > 0.0f ? std::sqrt(sumClipped / sumBand) : 1.0f);
        });
    }
    if (aux)
        release_ss(pool, aux);
    if (spectrum)
        release_ss(pool, spectrum);
    if (band)
        release_ss(pool, band);
    if (clipped)
        release_ss(pool, clipped);
    if (filtered)
        release_ss(pool, filtered);
    if (reference) {
        if (runs) {
            clip->clipSignal(fft, jobs, frame.order, filterRing, samples, reference, false, 1,
                             channels, -1, -1, true, 1.5f, 1.0f, 2.0f, -1.0f);
        }
        release_ss(pool, reference);
    }
}
