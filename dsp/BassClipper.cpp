#include "dsp/BassClipper.h"

#include "dsp/Clip.h"
#include "dsp/FftBuffers.h"
#include "dsp/HelperJobs.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/SaturatedSine.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#define LANES_LOOPS_HEADER "dsp/BassClipperLoops.h"
#include "dsp/LaneLoops.h"

namespace {

using saturation::kHalfPi;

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
        return l * saturation::sine(std::clamp(b / l, -kHalfPi, kHalfPi));
    case 3: {
        const float d = std::max(0.1f, deform);
        const float q = window * (1.0f / d + 1.0f) * level;
        return q * b / (q / d + std::fabs(b));
    }
    default: // 0, and any shape the settings do not define: hard
        return std::clamp(b, -l, l);
    }
}

/// The sums of squares of the two channels' bands and shapes, in the order
/// the call takes the channels (a lone channel's twice over): band and
/// shape of the first channel, then of the second.
struct BandSums {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float band(int at) const { return s[2 * at]; }
    float clipped(int at) const { return s[2 * at + 1]; }
};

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

void BassClipper::rebuildBandWindows(const OverlapFrame& frame) {
    const float* a = frame.windows->outputWindow();
    const float* v = frame.windows->synthesis();
    WindowKey k;
    k.windows = frame.windows;
    k.n = n_;
    k.overlap = frame.overlap;
    k.a = a[n_ / 4];
    k.v = v[n_ / 4];
    if (k.windows == windowKey_.windows && k.n == windowKey_.n && k.overlap == windowKey_.overlap &&
        k.a == windowKey_.a && k.v == windowKey_.v) {
        return;
    }
    windowKey_ = k;
    for (int i = 0; i < n_; ++i) {
        const double ai = a[i], vi = v[i];
        // Where either window is zero the frame holds nothing the overlap-add
        // keeps: the band works on zeros there.
        const bool open = ai > 0.0 && vi > 0.0;
        bandWindow[i] = open ? static_cast<float>(std::sqrt(ai * vi)) : 0.0f;
        toBandWindow[i] = open ? static_cast<float>(std::sqrt(vi / ai)) : 0.0f;
        fromBandWindow[i] = open ? static_cast<float>(std::sqrt(ai / vi)) : 0.0f;
    }
}

void BassClipper::weigh(float* x, const float* w) const {
    for (int i = 0; i < n_; ++i)
        x[i] *= w[i];
}

void BassClipper::scaleSpectrum(float* bins, const float* gains) const {
    scaleBins(bins, half_ + 1, gains);
}

const float* BassClipper::filterUnscaled(const float* src, float* bins, const float* gains) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    platform::fftForward(spec, src, bins, fftWork);
    scaleSpectrum(bins, gains);
    return platform::fftInverseUnscaled(spec, bins, fftWork);
}

const float* BassClipper::fillValleys(const float* b, float* c, float* d, float level,
                                      const float* raw, float g) {
    bool upperOpen = false, lowerOpen = false;
    bool raised = false;
    int upperLast = 0, lowerLast = 0;
    const bool vector = vectorPaths();
    const bool avx2 = avx2Paths();
    // A sample of d is formed from raw when the scan reaches it: the fills
    // only go back over samples the scan has passed.
    for (int i = 0; i < n_; ++i) {
        // Groups of samples where the output reaches neither level only
        // close what is open (the same comparisons as below, a vector at a
        // time); any other group goes sample by sample.
        if (avx2 && (i & 7) == 0) {
            i = wide::skipQuiet<Lanes8>(i, n_, window_, b, d, raw, g, level, upperOpen, lowerOpen);
        }
        if (vector && (i & 3) == 0) {
            i = base::skipQuiet<Lanes4>(i, n_, window_, b, d, raw, g, level, upperOpen, lowerOpen);
        }
        if (i >= n_) {
            break;
        }
        if (raw) {
            d[i] = raw[i] * g;
        }
        const float t = window_[i] * level;
        if (b[i] < t) {
            upperOpen = false;
        }
        if (d[i] >= t) {
            if (upperOpen && upperLast < i - 1) {
                raised = true;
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
                raised = true;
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
    // With `c` as it was (not one of its bits touched: a fill can turn a -0
    // into a +0), filtering it again gives `raw` bit for bit; `raw` in the
    // inverse scratch is still there, as the scan runs no transform.
    if (!raised && raw != nullptr && raw != d)
        return raw;
    return filterUnscaled(c, d, outputGain);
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
        rebuildBandWindows(frame);
        window_ = bandWindow;
        rebuildTables(n_, frame.sampleRate);
        const float level = std::max(1.0f, s.threshold * 32768.0f);
        const float softness = s.overshootSoftness;
        if (softness > 0.0f && softness != softKey_) {
            softKey_ = softness;
            for (int k = 0; k < 32; ++k)
                softTable[k] = std::pow(static_cast<float>(k) / 32.0f, softness);
            softTable[32] = 1.0f;
            softTable[33] = std::pow(1.03125f, softness);
            // A softness of 2 (the default) makes the entries k² / 1,024,
            // which the softening computes instead of reading.
            squareTable_ = true;
            for (int k = 0; k < 34; ++k)
                squareTable_ = squareTable_ && softTable[k] == static_cast<float>(k * k) / 1024.0f;
        }
        const bool post = s.postClipper && (softness > 0.0f || s.shape == 3);
        const bool after = post && s.postClipAfterHarmonics && s.cleanupAmount > 0.0f;
        const float postLevel = s.postClipperLevel * level;

        // The channels in this call's order; a frame holds two at most.
        int order[2];
        int count = 0;
        forEachPlane(samples, channels, channelOrderToggle, [&](float*, int c) {
            if (count < 2) {
                order[count++] = c;
            }
        });
        // The band's windows in place of the analysis window.
        for (int at = 0; at < count; ++at)
            weigh(samples + order[at] * kPlaneFloats, toBandWindow);

        // First every channel's driven band (S keeps its spectrum for the
        // clean-up) and its shape.
        const bool vector = vectorPaths();
        // Only the clean-up reads the band's spectrum (S) after its inverse:
        // without it the spectrum is formed where the inverse runs.
        const bool keepSpectrum = s.cleanupAmount > 0.0f;
        // The band's inverse is scaled in the shape's pass.
        const float g = platform::fftInverseScale(spec);
        for (int at = 0; at < count; ++at) {
            const int o = order[at] * kPlaneFloats;
            float* b = band + o;
            float* y = clipped + o;
            // The frame's spectrum stays in A for the complement below, which
            // filters the same samples (nothing writes either before it).
            float* A = aux + o;
            platform::fftForward(spec, samples + o, A, fftWork);
            if (keepSpectrum) {
                std::copy(A, A + fftSize + 2, spectrum + o);
                scaleSpectrum(spectrum + o, inputGain);
                std::copy(spectrum + o, spectrum + o + fftSize + 2, b);
            } else {
                std::copy(A, A + fftSize + 2, b);
                scaleSpectrum(b, inputGain);
            }
            const float* t = platform::fftInverseUnscaled(spec, b, fftWork);
            int i = 0;
            if (s.shape != 2) {
                i = acrossWidths(n_, wide::shapeBand<Lanes8>, base::shapeBand<Lanes4>,
                                 base::shapeBand<Lanes1>, s.shape, t, g, b, window_, y, level,
                                 s.deformFactor);
            } else if (vector) {
                // The angles, their sines in one call (eight at a time where
                // the AVX2 paths run), then the shape.
                acrossWidths(n_, wide::sineAngles<Lanes8>, base::sineAngles<Lanes4>,
                             base::sineAngles<Lanes1>, t, g, b, window_, y, level);
                saturation::sines(y, n_);
                i = acrossWidths(n_, wide::sineLevels<Lanes8>, base::sineLevels<Lanes4>,
                                 base::sineLevels<Lanes1>, window_, y, level);
            }
            for (; i < n_; ++i) {
                b[i] = t[i] * g;
                y[i] = clipSample(s.shape, b[i], window_[i] * level, window_[i], level,
                                  s.deformFactor);
            }
            // The transforms behind the shape read all 2^order samples: past
            // a short frame's length the window is zero, so the band clips to
            // zero there (and nothing is read that an earlier block left).
            std::fill(y + n_, y + fftSize, 0.0f);
        }
        // The sums of squares of the bands and their shapes, each in sample
        // order: the additions of one sum wait on one another, so the two
        // channels' sums go side by side (a lone channel's twice over), and
        // the shapes are softened in the same pass (no channel's later steps
        // touch the other channel's band or shape).
        BandSums sums;
        if (count > 0) {
            const int first = order[0] * kPlaneFloats;
            const int second = order[count - 1] * kPlaneFloats;
            const float *b0 = band + first, *b1 = band + second;
            float *y0 = clipped + first, *y1 = clipped + second;
            const bool soften = softness > 0.0f;
            const bool exact = softness >= 0.95f && softness <= 1.05f;
            acrossWidths(n_, wide::sumAndSoften<Lanes8>, base::sumAndSoften<Lanes4>,
                         base::sumAndSoften<Lanes1>, sums.s, b0, y0, b1, y1, soften, exact,
                         squareTable_, softTable);
        }

        for (int at = 0; at < count; ++at) {
            const int c = order[at];
            const int o = c * kPlaneFloats;
            float* x = samples + o;
            float* b = band + o;
            float* y = clipped + o;
            float* y2 = filtered + o;
            float* S = spectrum + o;
            float* A = aux + o;
            float* V = reference ? reference + o : nullptr;

            // The frame without the bass band (from its spectrum in A),
            // scaled back into x; A keeps the samples past the frame's
            // length, which the post clip's transforms read.
            {
                scaleSpectrum(A, complementGain);
                const float* complement = platform::fftInverseUnscaled(spec, A, fftWork);
                for (int i = 0; i < n_; ++i) {
                    x[i] = complement[i] * g;
                }
                for (int i = n_; i < fftSize; ++i) {
                    A[i] = complement[i] * g;
                }
            }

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
                const float* limited = filterUnscaled(A, V, outputGain);
                for (int i = 0; i < n_; ++i)
                    V[i] = limited[i] * g + x[i];
                for (int i = n_; i < fftSize; ++i)
                    V[i] = limited[i] * g;
            }
            // The band's output low-pass (its valleys filled), unscaled.
            const float* lowpassed;
            if (s.reduceValleys && !after) {
                // The low-pass's samples are scaled as the scan reaches them.
                const float* raw = filterUnscaled(y, y2, outputGain);
                lowpassed = fillValleys(b, y, y2, post ? postLevel : level, raw, g);
            } else {
                lowpassed = filterUnscaled(y, y2, outputGain);
            }
            if (!keepSpectrum) {
                // Without the clean-up the band's output is added as it is
                // scaled: the clean-up would hand it back unchanged, at
                // scale 1, and nothing else reads it.
                for (int i = 0; i < n_; ++i)
                    x[i] += lowpassed[i] * g;
            } else {
                // Scaled into y2 (the clean-up transforms all N samples), with
                // the clean-up's sum y2 + x, the final limit's reference, taken
                // on the way.
                if (V && !after) {
                    for (int i = 0; i < n_; ++i) {
                        y2[i] = lowpassed[i] * g;
                        V[i] = y2[i] + x[i];
                    }
                } else {
                    for (int i = 0; i < n_; ++i)
                        y2[i] = lowpassed[i] * g;
                }
                for (int i = n_; i < fftSize; ++i)
                    y2[i] = lowpassed[i] * g;
                if (V && !after) {
                    // The final limit's reference past the frame: the band's
                    // output there, as the post clip behind the clean-up has it.
                    std::copy(y2 + n_, y2 + fftSize, V + n_);
                }
                if (!after) {
                    // The clean-up's inverse is scaled where it is added.
                    float scale = 1.0f;
                    const float* u = sharedFilters.processUnscaled(
                        fft, frame, nullptr, S, y2, nullptr, s.configurableLevels, s.cleanup,
                        outputGain, A, false, s.cleanupAmount, s.cleanupOffsetDb,
                        s.cleanupFilterBypass ? 1.0f : 0.0f, scale);
                    for (int i = 0; i < n_; ++i)
                        x[i] += u[i] * scale;
                } else {
                    sharedFilters.process(fft, frame, nullptr, S, y2, nullptr, s.configurableLevels,
                                          s.cleanup, outputGain, A, false, s.cleanupAmount,
                                          s.cleanupOffsetDb, s.cleanupFilterBypass ? 1.0f : 0.0f);
                    // The post clip behind the clean-up; y and S serve as work space.
                    for (int i = 0; i < n_; ++i) {
                        const float t = window_[i] * postLevel;
                        A[i] = std::clamp(y2[i], -t, t);
                        y[i] = A[i] - y2[i];
                    }
                    const float* u = filterUnscaled(y, S, outputGain);
                    for (int i = 0; i < n_; ++i)
                        y2[i] += u[i] * g;
                    if (s.reduceValleys) {
                        u = fillValleys(b, A, y2, postLevel, nullptr, 1.0f);
                        for (int i = 0; i < n_; ++i)
                            x[i] += u[i] * g;
                    } else {
                        for (int i = 0; i < n_; ++i)
                            x[i] += y2[i];
                    }
                }
            }

            // Back to the analysis window, the final limit's reference with it.
            weigh(x, fromBandWindow);
            if (V)
                weigh(V, fromBandWindow);

            const float inv = 1.0f / static_cast<float>(n_);
            const float bandSum = sums.band(at), clippedSum = sums.clipped(at);
            bandLevel[c] = std::max(bandLevel[c], std::sqrt(bandSum * inv) / 65536.0f);
            clippedLevel[c] = std::max(clippedLevel[c], std::sqrt(clippedSum * inv) / 65536.0f);
            // A silent band has no reduction to show.
            display.gain[c].set(bandSum > 0.0f ? std::sqrt(clippedSum / bandSum) : 1.0f);
        }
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
