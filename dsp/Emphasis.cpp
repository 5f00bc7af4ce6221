#include "dsp/Emphasis.h"

#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/EmphasisLoops.h"
#include "dsp/LaneLoops.h"

namespace {

constexpr int kMaxKernelOrder = 12;
constexpr int kOversampling = 8;
constexpr int kEqSlot = 155;

struct Node {
    float hz, gain;
};
constexpr Node kBassCurve[] = {{0, 0.02f},    {10, 0.063f}, {20, 0.224f},  {30, 0.400f},
                               {40, 0.530f},  {50, 0.631f}, {60, 0.724f},  {80, 0.794f},
                               {100, 0.861f}, {200, 0.966f}, {300, 1.0f}};
constexpr Node kTrebleCurve[] = {{400, 1.00f},  {500, 1.03f},  {750, 1.10f},  {1000, 1.23f},
                                 {1500, 1.35f}, {2000, 1.43f}, {3000, 1.51f}, {4000, 1.57f}};

template <std::size_t K>
float interpolate(const Node (&nodes)[K], double f) {
    if (f <= nodes[0].hz) {
        return nodes[0].gain;
    }
    for (std::size_t i = 1; i < K; ++i) {
        if (f < nodes[i].hz) {
            const double t = (f - nodes[i - 1].hz) / (nodes[i].hz - nodes[i - 1].hz);
            return static_cast<float>(nodes[i - 1].gain + t * (nodes[i].gain - nodes[i - 1].gain));
        }
    }
    return nodes[K - 1].gain;
}

// Keeps only the bins below `keepFloats / 2` of a packed spectrum of n points
// (the Nyquist bin included in what is cleared).
void bandLimit(float* data, int order, int keepFloats, float* work) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    const int n = 1 << order;
    platform::fftForwardInPlace(spec, data, work);
    std::memset(data + keepFloats, 0, sizeof(float) * static_cast<std::size_t>(n + 2 - keepFloats));
    platform::fftInverseInPlace(spec, data, work);
}

/// The bins below N/2 of both channel spectra times their gains (the
/// Nyquist bin keeps its value).
void gainBins(const float* gains, float* left, float* right, int n) {
    acrossWidths(n / 2, wide::gainBins<Lanes8>, base::gainBins<Lanes4>, base::gainBins<Lanes1>,
                 gains, left, right);
}

/// The two channel spectra's inverse transforms into N interleaved frames of
/// `out`, each sample the in-place inverse's bit for bit. The left channel is
/// scaled back into its own array (the right one's inverse reuses the
/// thread's scratch); the right channel is scaled as it is interleaved,
/// which saves the in-place inverse's own pass over it.
void inverseIntoFrames(const platform::FftSpec* spec, float* left, float* right, float* work,
                       float* out, int n) {
    const float scale = platform::fftInverseScale(spec);
    const float* l = platform::fftInverseUnscaled(spec, left, work);
    acrossWidths(n, wide::scaleInto<Lanes8>, base::scaleInto<Lanes4>, base::scaleInto<Lanes1>, l,
                 scale, left);
    const float* r = platform::fftInverseUnscaled(spec, right, work);
    acrossWidths(n, wide::mergeScaled<Lanes8>, base::mergeScaled<Lanes4>,
                 base::mergeScaled<Lanes1>, const_cast<const float*>(left), r, scale, out);
}

} // namespace

EmphasisP::EmphasisP(bool pre, int maxOrder, std::atomic<int>* kernelOrder,
                     EmphasisSettings* settings_)
    : settings(settings_), maxOrder_(maxOrder), kernelOrder_(kernelOrder) {
    preEmphasis = pre ? 1 : 0;
    const std::size_t bins = (std::size_t{1} << maxOrder) / 2 + 1;
    binGains = alignedArray<float>(bins + 4);
    binMagnitudes = alignedArray<float>(2 * bins + 4);
    eqGainsDb = alignedArray<float>(bins + 4);
    filterSpectrum = alignedArray<float>((std::size_t{1} << maxOrder) + 64);
    designBuffer_ = alignedArray<float>((kOversampling << kMaxKernelOrder) + 8);
    for (std::size_t k = 0; binGains && k < bins; ++k) {
        binGains[k] = 1.0f;
    }
    setFftGeometry(11);
    overlap = 1024;
    EmphasisP::reset();
}

EmphasisP::~EmphasisP() {
    for (float* p : {binGains, binMagnitudes, eqGainsDb, filterSpectrum, designBuffer_}) {
        platform::alignedFree(p);
    }
}

void EmphasisP::reset() {
    Audio::reset();
    trebleCurve = bassCurve = bassCurveSquared = curveWithEmphasis = 0;
    nrscAm = 0;
    customTimeConstant = 0;
    filterResponse = 0;
    peakReduction = 0.0f;
    timeConstantUs = 25.0f;
    flattenAboveHz = -1.0f;
}

void EmphasisP::designResponse(EqCurve* curve) {
    if (!binGains || !fitsArrays()) {
        return;
    }
    if (!curve && settings) {
        curve = &settings->curve;
    }
    // One reading of each mode field: the chain may set the next block's
    // modes while this design runs.
    const int type = settings ? settings->type.load() : -1;
    const bool am = nrscAm.load() != 0;
    const float timeConstant = timeConstantUs.load();
    const std::uint8_t mode = curveMode.load();
    double a, b = 0.0, fc;
    if (am) {
        a = 2.2206612e-7; // (2π·75 µs)², with a second corner at 8.7 kHz
        b = 1.3210965e-8; // (2π·18.3 µs)²
        fc = 0.0;
    } else if (customTimeConstant.load()) {
        const double w = static_cast<double>(timeConstant) * 6.283185527938773e-6;
        a = w * w;
        // A time constant of 0 or less has no corner: flat, no filter response
        // (dividing by it would give an infinite corner and NaN coefficients).
        fc = timeConstant > 0.0f ? 159154.94 / timeConstant : 0.0;
    } else if (type == 0) {
        a = 9.8696049e-8;
        fc = 3183.0986;
    } else if (type == 1) {
        a = 2.2206612e-7;
        fc = 2122.066;
    } else {
        a = 1e-17;
        fc = 0.0;
    }
    const bool filterActive = filterResponse && fc > 0.0 && !am;
    const bool eqOn = settings && settings->eqOn && curve;

    DesignKey key;
    key.a = a;
    key.b = b;
    key.rate = sampleRate;
    key.eqOn = eqOn ? 1 : 0;
    if (eqOn) {
        key.curveVersion = curve->curveVersion;
        key.externalVersion = curve->externalVersion;
    }
    key.fftSize = fftSize;
    key.flattenAboveHz = flattenAboveHz;
    key.curveBytes[0] = trebleCurve;
    key.curveBytes[1] = bassCurve;
    key.curveBytes[2] = bassCurveSquared;
    key.curveBytes[3] = curveWithEmphasis;
    key.curveMode = mode; // a change of mode alone must redesign too
    key.filterActive = filterActive ? 1 : 0;
    if (key == designKey) {
        return;
    }
    designKey = key;
    filterResponseActive = filterActive ? 1 : 0;

    const int n = fftSize;
    const double rate = sampleRate;
    if (eqOn) {
        // Forced: other objects sharing this curve use the same slot, and a
        // "still valid" answer would leave this object's own array unfilled.
        curve->computeBinGains(n, eqGainsDb, false, kEqSlot, true, sampleRate);
    }
    auto magnitude = [&](double f) { return std::sqrt(1.0 + a * f * f) / std::sqrt(1.0 + b * f * f); };
    for (int k = 0; k <= n / 2; ++k) {
        const double f = k * rate / n;
        float g;
        if (!mode) {
            if (filterActive) {
                g = 1.0f;
            } else {
                const double m = magnitude(f);
                g = static_cast<float>(preEmphasis ? m : 1.0 / m);
            }
        } else {
            g = 1.0f;
            if (bassCurve && f < 300.0) {
                g = interpolate(kBassCurve, f);
                if (bassCurveSquared) {
                    g = std::max(2.0f * g * g - 1.0f, 0.0f);
                }
            }
            if (trebleCurve && f >= 400.0) {
                g = interpolate(kTrebleCurve, f);
            }
            if (curveWithEmphasis && !filterActive) {
                g = static_cast<float>(g * magnitude(f));
            }
        }
        if (eqOn) {
            g *= std::pow(10.0f, 0.05f * eqGainsDb[k]);
        }
        if (bassCurveSquared && g >= 1.0f) {
            g = 1.0f;
        }
        binGains[k] = g;
    }
    if (filterActive) {
        designFilterSpectrum(fc);
    }
    if (flattenAboveHz >= 0.0f) {
        const double x = n * (static_cast<double>(flattenAboveHz) / rate);
        const int i = static_cast<int>(x);
        if (i < n / 2) {
            const float t = static_cast<float>(x - i);
            const float v = (1.0f - t) * binGains[i] + t * binGains[i + 1];
            for (int k = i + 1; k <= n / 2; ++k) {
                binGains[k] = v;
            }
        }
    }
    // The gains below the Nyquist bin are the ones a block is multiplied by.
    gainsFlat = std::all_of(binGains, binGains + n / 2, [](float g) { return g == 1.0f; }) ? 1 : 0;
}

// The first-order filter (corner fc, bilinear transform) is designed at eight
// times the rate over a kernel of 8L points, band-limited to the block's
// Nyquist frequency before and after the recursion, centred on sample 0 and
// normalised to unit gain at 0 Hz, then re-fitted to the block's N. Designing
// at the block rate and clearing bins from L/4 up would cut the pass band
// (12 to 24 kHz at 48 kHz for N = L); the oversampled kernel keeps the whole
// band and the bilinear warping stays small below the Nyquist frequency.
void EmphasisP::designFilterSpectrum(double fc) {
    if (!filterSpectrum || !designBuffer_) {
        return;
    }
    int order = kernelOrder_->load(std::memory_order_acquire);
    if (order == 0) {
        int expected = 0;
        const int wanted = std::min(fftOrder, kMaxKernelOrder);
        kernelOrder_->compare_exchange_strong(expected, wanted, std::memory_order_acq_rel);
        order = kernelOrder_->load(std::memory_order_acquire);
    }
    const int l = 1 << order;
    const int m = kOversampling * l;
    const int mOrder = order + 3;
    float* h = designBuffer_;
    std::memset(h, 0, sizeof(float) * static_cast<std::size_t>(m + 2));
    h[m / 2] = 1.0f;
    bandLimit(h, mOrder, l, fftWork);

    const double w = std::tan(M_PI * fc / (kOversampling * static_cast<double>(sampleRate)));
    const double c1 = w / (w + 1.0);
    const double c2 = (w - 1.0) / (w + 1.0);
    double xPrev = 0.0, yPrev = 0.0;
    for (int i = 0; i < m; ++i) {
        const double x = h[i];
        const double y = preEmphasis ? (x + c2 * xPrev - c1 * yPrev) / c1
                                     : c1 * (x + xPrev) - c2 * yPrev;
        h[i] = static_cast<float>(y);
        xPrev = x;
        yPrev = y;
    }
    bandLimit(h, mOrder, l, fftWork);

    const int half = m / 2;
    double sum = 0.0;
    for (int i = 0; i < half; ++i) {
        const double t = static_cast<double>(i) / half;
        h[i] = static_cast<float>(h[i] * t);
        h[half + i] = static_cast<float>(h[half + i] * (1.0 - t));
    }
    for (int i = 0; i < m; ++i) {
        sum += h[i];
    }
    const double norm = sum != 0.0 ? 1.0 / sum : 1.0;
    for (int i = 0; i < half; ++i) {
        const float a = static_cast<float>(h[i] * norm);
        h[i] = static_cast<float>(h[half + i] * norm);
        h[half + i] = a;
    }

    const int n = fftSize;
    platform::fftForwardInPlace(platform::fftSpec(mOrder), h, fftWork);
    if (n <= l) {
        // Bin k of the block lies on bin k·L/N of the oversampled spectrum;
        // sampling it wraps the (short) kernel circularly onto N taps.
        const int stride = l / n;
        for (int k = 0; k <= n / 2; ++k) {
            filterSpectrum[2 * k] = h[2 * k * stride];
            filterSpectrum[2 * k + 1] = h[2 * k * stride + 1];
        }
    } else {
        // Decimate to L taps (bins 0 .. L/2), place the negative-time half at
        // the end of N taps and transform at N.
        h[l + 1] = 0.0f;
        platform::fftInverseInPlace(platform::fftSpec(order), h, fftWork);
        std::memset(filterSpectrum, 0, sizeof(float) * static_cast<std::size_t>(n + 2));
        for (int i = 0; i < l / 2; ++i) {
            filterSpectrum[i] = h[i];
            filterSpectrum[n - l / 2 + i] = h[l / 2 + i];
        }
        platform::fftForwardInPlace(platform::fftSpec(fftOrder), filterSpectrum, fftWork);
    }
}

void EmphasisP::reducePeaks(float* spectrum) {
    const int n = fftSize;
    const double rate = sampleRate;
    const int lo = std::max(static_cast<int>(300.0 * n / rate), 1);
    int hi = static_cast<int>(1500.0 * n / rate);
    if (hi >= n / 2) {
        hi = n / 2 - 1;
    }
    if (lo > hi) {
        return;
    }
    auto mag = [&](int k, int c) {
        const float re = spectrum[4 * k + 2 * c], im = spectrum[4 * k + 2 * c + 1];
        return std::sqrt(re * re + im * im);
    };
    for (int k = lo; k <= hi; ++k) {
        binMagnitudes[2 * k] = mag(k, 0);
        binMagnitudes[2 * k + 1] = mag(k, 1);
    }
    float scale[2];
    for (int c = 0; c < 2; ++c) {
        float m1 = 1.0f, m4 = 1.0f;
        for (int search = 0; search < 4; ++search) {
            float best = 1.0f;
            int at = -1;
            for (int k = lo; k < hi; ++k) {
                if (binMagnitudes[2 * k + c] > best) {
                    best = binMagnitudes[2 * k + c];
                    at = k;
                }
            }
            if (search == 0) m1 = best;
            if (search == 3) m4 = best;
            if (at > 0) {
                for (int k = at - 1; k <= at + 1; ++k) binMagnitudes[2 * k + c] = 0.0f;
            }
        }
        const float cap = std::max(3.0f * m4, 0.25f * m1);
        double total = 1.0, band = 0.0, capped = 0.0;
        for (int k = 0; k < n / 2; ++k) {
            total += mag(k, c);
        }
        for (int k = lo; k < hi; ++k) {
            const float v = mag(k, c);
            band += v;
            capped += std::min(v, cap);
        }
        const double q = std::min((total - band + capped) / total, 1.0);
        scale[c] = std::max(1.0f - peakReduction, static_cast<float>(q * q));
    }
    for (int k = 0; k < n / 2; ++k) {
        spectrum[4 * k] *= scale[0];
        spectrum[4 * k + 1] *= scale[0];
        spectrum[4 * k + 2] *= scale[1];
        spectrum[4 * k + 3] *= scale[1];
    }
}

void EmphasisP::process(const FftBuffers& buffers, const OverlapFrame& frame, float* spectrumWork,
                        const float* in, float* out, EqCurve* curve, bool spectrumWanted) {
    bindFftBuffers(buffers);
    setFrameGeometry(frame);
    const int n = fftSize;
    const auto passUnprocessed = [&] {
        if (out != in) {
            std::memmove(out, in, sizeof(float) * 2 * static_cast<std::size_t>(n));
        }
    };
    if (!fitsArrays() || !binGains) {
        // Too large for this object's arrays: the block passes unprocessed.
        passUnprocessed();
        return;
    }
    designResponse(curve);
    const bool reduce = peakReduction > 0.0f;
    if (!reduce && !spectrumWanted && gainsFlat) {
        // A flat response is the block itself: the transforms' round trip
        // would only add their rounding to it.
        passUnprocessed();
        return;
    }
    if (!reduce && channelTransformsReady(fftOrder)) {
        // Without the peak reduction nothing needs the stereo spectrum before
        // the inverse: the gains go on the two channel spectra where the
        // transforms leave them, and the stereo spectrum is copied out for a
        // caller that wants it. The same products as gaining the stereo
        // spectrum, one pass over it fewer.
        const platform::FftSpec* spec = platform::fftSpec(fftOrder);
        float* left = fftChannel[0];
        float* right = fftChannel[1];
        splitSamples(in, left, right, n);
        platform::fftForwardInPlace(spec, left, fftWork);
        platform::fftForwardInPlace(spec, right, fftWork);
        gainBins(binGains, left, right, n);
        if (spectrumWanted && vectorPaths()) {
            interleaveSpectraSse2(left, right, spectrumWork, n);
        } else if (spectrumWanted) {
            interleaveSpectra(left, right, spectrumWork, n);
        }
        inverseIntoFrames(spec, left, right, fftWork, out, n);
        return;
    }
    fftForwardStereo(spectrumWork, fftOrder, in);
    for (int k = 0; k < n / 2; ++k) {
        const float g = binGains[k];
        for (int f = 0; f < 4; ++f) spectrumWork[4 * k + f] *= g;
    }
    if (reduce) {
        reducePeaks(spectrumWork);
    }
    fftInverseStereo(spectrumWork, fftOrder, out);
}

void EmphasisP::processPlanar(const FftBuffers& buffers, const OverlapFrame& frame, float* planar,
                              int channels, float* outPlanes, std::uint8_t* channelOrderToggle,
                              EqCurve* curve) {
    bindFftBuffers(buffers);
    setFrameGeometry(frame);
    const int n = fftSize;
    float* out = outPlanes ? outPlanes : planar;
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    const bool usable = fitsArrays() && binGains && spec;
    if (usable) {
        designResponse(curve);
    }
    forEachPlane(planar, channels, channelOrderToggle, [&](float* src, int c) {
        float* dst = out + c * kPlaneFloats;
        if (!usable) {
            if (dst != src) {
                std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(n));
            }
            return;
        }
        platform::fftForward(spec, src, dst, fftWork);
        for (int k = 0; k <= n / 2; ++k) {
            // The real gains cover bins 0 .. N/2 - 1: the Nyquist bin changes
            // only through the complex response.
            const float g = k < n / 2 ? binGains[k] : 1.0f;
            float re = dst[2 * k] * g, im = dst[2 * k + 1] * g;
            if (filterResponseActive) {
                const float fr = filterSpectrum[2 * k], fi = filterSpectrum[2 * k + 1];
                const float r = re * fr - im * fi;
                im = re * fi + im * fr;
                re = r;
            }
            dst[2 * k] = re;
            dst[2 * k + 1] = im;
        }
        platform::fftInverseInPlace(spec, dst, fftWork);
    });
}

template class Emphasis<false, false>;
template class Emphasis<false, true>;
template class Emphasis<true, true>;
