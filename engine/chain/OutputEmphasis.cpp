/*
 * Applies an emphasis curve to audio planes by multiplying their spectra. processOutput turns the
 * options into coefficients, gathers the design inputs in a Key and calls rebuild only if that
 * differs from the cached one. rebuild writes a real gain per bin, and buildKernel adds a complex
 * spectrum when the phase option is in force. The design buffers persist between calls and are
 * overwritten by a rebuild, so calls on one object must not overlap.
 */
#include "engine/chain/OutputEmphasis.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "engine/chain/ChainLayout.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace chain {

namespace {

constexpr int kMaxSize = 1 << OutputEmphasis::kMaxOrder;
constexpr int kMaxKernel = 8 << OutputEmphasis::kMaxKernelOrder;

/// Shaped curve below 300 Hz (each range includes its lower bound).
float lowTable(float f) {
    // Neighbouring segments meet at their shared bound, so the curve has no step: at 50 Hz both
    // 0.0101 * 50 + 0.126 and 0.0093 * 50 + 0.166 give 0.631. Changing one segment means changing
    // its neighbours.
    if (f < 10.0f)
        return 0.0043f * f + 0.02f;
    if (f < 20.0f)
        return 0.0161f * f - 0.098f;
    if (f < 30.0f)
        return 0.0176f * f - 0.128f;
    if (f < 40.0f)
        return 0.013f * f + 0.01f;
    if (f < 50.0f)
        return 0.0101f * f + 0.126f;
    if (f < 60.0f)
        return 0.0093f * f + 0.166f;
    if (f < 80.0f)
        return 0.0035f * f + 0.514f;
    if (f < 100.0f)
        return 0.00335f * f + 0.526f;
    if (f < 200.0f)
        return 0.00105f * f + 0.756f;
    if (f < 300.0f)
        return 0.00034f * f + 0.898f;
    return 1.0f;
}

/// Shaped curve from 400 Hz.
float highTable(float f) {
    // The first segment starts at 0.0003 * 400 + 0.88 = 1.0, which joins the flat gain rebuild
    // uses from 300 to 400 Hz.
    if (f < 500.0f)
        return 0.0003f * f + 0.88f;
    if (f < 750.0f)
        return 0.00028f * f + 0.89f;
    if (f < 1000.0f)
        return 0.00052f * f + 0.71f;
    if (f < 1500.0f)
        return 0.00024f * f + 0.99f;
    if (f < 2000.0f)
        return 0.00016f * f + 1.11f;
    if (f < 3000.0f)
        return 0.00008f * f + 1.27f;
    if (f < 4000.0f)
        return 0.00006f * f + 1.33f;
    return 1.57f;
}

float* floats(std::size_t count) {
    return static_cast<float*>(platform::alignedAllocZeroed(count * sizeof(float)));
}

/// Keeps only the spectrum below index `keep` of a real signal of 2^order points.
void bandLimit(float* x, int order, int keep, float* work) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (!spec) {
        return;
    }
    const int n = 1 << order;
    platform::fftForwardInPlace(spec, x, work);
    // Bins are stored as real and imaginary pairs up to and including n / 2, so a transformed
    // buffer takes n + 2 floats. That is why the kernel buffers have two extra.
    for (int k = keep; k <= n / 2; ++k) {
        x[2 * k] = 0.0f;
        x[2 * k + 1] = 0.0f;
    }
    platform::fftInverseInPlace(spec, x, work);
}

} // namespace

OutputEmphasis::OutputEmphasis(const OutputEmphasisSettings* settings, bool preEmphasis)
    : settings_(settings), preEmphasis_(preEmphasis) {
    response_ = floats(kMaxSize / 2 + 2);
    gains_ = floats(kMaxSize / 2 + 2);
    kernel_ = floats(kMaxKernel + 2);
    spectrum_ = floats(kMaxKernel + 2);
    scratch_ = floats(kMaxKernel + 2);
}

OutputEmphasis::~OutputEmphasis() {
    platform::alignedFree(response_);
    platform::alignedFree(gains_);
    platform::alignedFree(kernel_);
    platform::alignedFree(spectrum_);
    platform::alignedFree(scratch_);
}

void OutputEmphasis::processOutput(FftBuffers& fft, const OverlapFrame& frame, const float* in,
                                   float* out, int channels, bool& reverseChannels) {
    const int order = frame.order;
    const int length = frame.length;
    auto copyThrough = [&] {
        if (in != out) {
            for (int c = 0; c < channels; ++c) {
                std::memmove(out + c * kPlaneFloats, in + c * kPlaneFloats,
                             sizeof(float) * static_cast<unsigned>(std::max(length, 0)));
            }
        }
    };
    const platform::FftSpec* spec =
        order >= 1 && order <= kMaxOrder ? platform::fftSpec(order) : nullptr;
    // valid() does not cover the scratch and spectrum buffers, so they are tested here.
    if (!valid() || !spec || !fft.work || !scratch_ || !spectrum_) {
        copyThrough();
        return;
    }
    const int size = 1 << order;
    const float rate = frame.sampleRate;

    float a, b, fc;
    if (pairMode) {
        a = 2.2206612e-07f;
        b = 1.3210965e-08f;
        fc = 0.0f;
    } else if (customMode && timeConstant > 0.0f) {
        // The same formulas reproduce the fixed modes: 50 microseconds gives a = 9.8696e-08 and fc
        // = 3183.1 Hz.
        const float w = 2.0f * 3.14159265f * 1e-6f * timeConstant;
        a = w * w;
        fc = 159154.94f / timeConstant;
        b = 0.0f;
    } else {
        const std::int32_t mode = settings_ ? settings_->mode : 0;
        b = 0.0f;
        if (mode == 0) {
            a = 9.8696e-08f;
            fc = 3183.0986f;
        } else if (mode == 1) {
            a = 2.2206612e-07f;
            fc = 2122.066f;
        } else {
            // Too small to matter in float: at 20 kHz a * f * f is 4e-9, so 1 + a * f * f rounds
            // to 1. The zero fc also keeps the phase kernel off.
            a = 1e-17f;
            fc = 0.0f;
        }
    }
    const bool equalizer = settings_ && settings_->equalizerOn && settings_->curve;
    // fc has no field of its own because a and fc come from the same time constant, so a new fc
    // brings a new a. Any further input to the design must be added to the key, or a change to it
    // would leave the old response in use.
    Key key;
    key.a = a;
    key.b = b;
    key.rate = rate;
    key.curveMode = curveMode;
    key.highCurve = highCurve;
    key.lowCurve = lowCurve;
    key.lowSquaring = lowSquaring;
    key.deEmphasisFactor = deEmphasisFactor;
    key.equalizerOn = equalizer;
    key.phaseActive = phaseOption && fc > 0.0f && !pairMode;
    // With the equaliser off the counters stay zero, so edits to an unused curve cause no rebuild.
    if (equalizer) {
        key.curveCounters[0] = settings_->curve->changeCounter[0];
        key.curveCounters[1] = settings_->curve->changeCounter[1];
    }
    key.fftSize = size;
    key.flatAbove = flatAbove;
    rebuilt_ = !(key == cached_);
    if (rebuilt_) {
        rebuild(key, fc, fft.work);
        cached_ = key;
    }

    auto filter = [&](int c) {
        float* x = out + c * kPlaneFloats;
        if (in != out) {
            // The transform runs in the output plane itself: 4,096 samples become 4,098 floats,
            // which still fits the 4,224-float plane spacing.
            std::memmove(x, in + c * kPlaneFloats, sizeof(float) * static_cast<unsigned>(size));
        }
        platform::fftForwardInPlace(spec, x, fft.work);
        if (size > 1) {
            for (int k = 0; k < size / 2; ++k) {
                x[2 * k] *= response_[k];
                x[2 * k + 1] *= response_[k];
            }
        }
        // Kernel bins line up with audio bins: 8 * size points at 8 * rate have the same spacing,
        // rate / size, so bin k is the same frequency in both.
        if (key.phaseActive) {
            for (int k = 0; k <= size / 2; ++k) {
                const float re = x[2 * k], im = x[2 * k + 1];
                const float kr = spectrum_[2 * k], ki = spectrum_[2 * k + 1];
                x[2 * k] = re * kr - im * ki;
                x[2 * k + 1] = re * ki + im * kr;
            }
        }
        platform::fftInverseInPlace(spec, x, fft.work);
    };
    if (reverseChannels) {
        for (int c = channels - 1; c >= 0; --c)
            filter(c);
    } else {
        for (int c = 0; c < channels; ++c)
            filter(c);
    }
    reverseChannels = !reverseChannels;
}

// Designs the gains for one key. The equaliser gains must be filled before the loop, which reads
// one per bin; equalizerOn in the key already implies a non-null curve.
void OutputEmphasis::rebuild(const Key& key, float fc, float* work) {
    const int size = key.fftSize;
    const float rate = key.rate;
    if (key.equalizerOn) {
        settings_->curve->computeBinGains(size, gains_, 155, rate);
    }
    for (int i = 0; i <= size / 2; ++i) {
        const float f = static_cast<float>(i) * rate / static_cast<float>(size);
        const float f2 = f * f;
        float m;
        if (!key.curveMode) {
            // The kernel carries the magnitude of the one-pole filter as well as its phase, so
            // applying the formula here too would emphasise twice. The curve branch leaves out its
            // factor for the same reason.
            m = key.phaseActive ? 1.0f
                                : std::sqrt(1.0f + key.a * f2) / std::sqrt(1.0f + key.b * f2);
            if (!preEmphasis_) {
                m = 1.0f / m;
            }
        } else {
            m = 1.0f;
            if (key.lowCurve) {
                m = f < 300.0f ? lowTable(f) : 1.0f;
                if (key.lowSquaring && f < 300.0f) {
                    // At 80 Hz the table's 0.794 becomes 2 * 0.630 - 1 = 0.261; at 50 Hz 0.631
                    // would become -0.204 and is set to 0.
                    m = 2.0f * m * m - 1.0f;
                    if (!(m > 0.0f))
                        m = 0.0f;
                }
            }
            if (key.highCurve && f >= 400.0f) {
                m = highTable(f);
            }
            if (key.deEmphasisFactor && !key.phaseActive) {
                m *= std::sqrt(1.0f + key.b * f2) / std::sqrt(1.0f + key.a * f2);
            }
        }
        if (key.equalizerOn) {
            m *= std::pow(10.0f, gains_[i] * 0.05f);
        }
        // This cap applies to every bin, so with lowSquaring set neither the high table nor the
        // equaliser can lift a gain above 1.
        if (key.lowSquaring) {
            m = std::min(m, 1.0f);
        }
        response_[i] = m;
    }
    // Holds the gain found at flatAbove for all higher bins. With 4,096 points at 48 kHz, 10 kHz
    // falls at bin 853.33, so bins from 854 up take two thirds of bin 853 plus one third of bin
    // 854. A frequency at or above half the rate changes nothing.
    if (key.flatAbove >= 0.0f) {
        const float x = static_cast<float>(size) * key.flatAbove / rate;
        const int k = static_cast<int>(x);
        if (k < size / 2) {
            const float frac = x - static_cast<float>(k);
            const float v = frac * response_[k + 1] + (1.0f - frac) * response_[k];
            for (int i = k + 1; i <= size / 2; ++i) {
                response_[i] = v;
            }
        }
    }
    if (key.phaseActive) {
        buildKernel(key.fftSize == 0 ? 0 : static_cast<int>(std::log2(size)), rate, fc, work);
    }
}

// Designs the filter as an impulse response at eight times the rate, then windows it, scales it
// and transforms it into spectrum_. Working at the higher rate keeps the frequency warping of the
// digital one-pole small within the audio band.
void OutputEmphasis::buildKernel(int order, float rate, float fc, float* work) {
    const int kernelOrder = std::min(order, kMaxKernelOrder);
    const int l = 1 << kernelOrder;
    const int length = 8 * l;
    const int centre = 4 * l;
    // Bilinear one-pole low-pass with unity gain at 0 Hz, since 2 * b0 equals 1 + a1. For fc =
    // 3183.1 Hz at 48 kHz, t is 0.02605, b0 about 0.0254 and a1 about -0.949.
    const float t = std::tan(3.14159265f * fc / (8.0f * rate));
    const float b0 = t / (t + 1.0f);
    const float a1 = (t - 1.0f) / (t + 1.0f);
    float* k = kernel_;
    std::fill_n(k, length + 2, 0.0f);
    if (!preEmphasis_) {
        // The analogue one-pole low-pass at 8x the rate, its impulse at the
        // window's centre so that the taper keeps the response's start.
        float x1 = 0.0f, y1 = 0.0f;
        for (int n = centre; n < length; ++n) {
            const float x = n == centre ? 1.0f : 0.0f;
            const float y = b0 * (x + x1) - a1 * y1;
            k[n] = y;
            x1 = x;
            y1 = y;
        }
    } else {
        k[centre] = 1.0f;
        // The recursion below inverts the low-pass and has a pole at half the oversampled rate,
        // where content would ring without decay. Bin l lies at the base rate, so this limit
        // removes that region first, and the second call clears what the recursion puts back.
        bandLimit(k, kernelOrder + 3, l, work);
        float* y = scratch_;
        std::copy_n(k, length, y);
        float x1 = 0.0f;
        float yPrev = 0.0f;
        for (int n = 0; n < length; ++n) {
            const float x = (y[n] + a1 * yPrev) / b0 - x1;
            k[n] = x;
            x1 = x;
            yPrev = y[n];
        }
        bandLimit(k, kernelOrder + 3, l, work);
    }
    double sum = 0.0;
    // Triangular taper: 0 at the first sample, 1 at the centre, falling towards 0 at the end.
    for (int i = 0; i < centre; ++i) {
        k[i] *= static_cast<float>(i) / static_cast<float>(centre);
        k[centre + i] *= 1.0f - static_cast<float>(i) / static_cast<float>(centre);
    }
    for (int i = 0; i < length; ++i) {
        sum += k[i];
    }
    // Scaling follows the taper, which alters the sum; a sum of 1 gives unity gain at 0 Hz. A zero
    // sum is left unscaled to avoid dividing by it.
    if (sum != 0.0) {
        const float inv = static_cast<float>(1.0 / sum);
        for (int i = 0; i < length; ++i)
            k[i] *= inv;
    }
    // Moves the centre to index 0, with the earlier half wrapped to the end; otherwise the
    // kernel's spectrum would include a delay of half the window.
    for (int i = 0; i < centre; ++i) {
        std::swap(k[i], k[centre + i]);
    }
    const platform::FftSpec* spec = platform::fftSpec(kernelOrder + 3);
    if (spec) {
        platform::fftForward(spec, k, spectrum_, work);
    }
}

} // namespace chain
