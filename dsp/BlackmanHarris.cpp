/*
 * Turns a frame into its windowed spectrum, and on request into linear magnitudes, all inside the
 * caller's array. The constructor prepares the state for 2,048 samples; computeSpectrum rebuilds
 * geometry and half window when the order changes, then windows, transforms and optionally packs
 * the magnitudes. Geometry, window and FFT work buffer live in the object, so calls on one object
 * must not overlap.
 */
#include "dsp/BlackmanHarris.h"

#include "dsp/AlignedNew.h"
#include "platform/Fft.h"

#include <cmath>

BlackmanHarris::BlackmanHarris() {
    setFftGeometry(11);
    // These literals equal what computeSpectrum derives for 2,048 samples: latency 2 × 2,048 =
    // 4,096, accumulation 2 × (2,048 − 1,024) = 2,048, ring 2,048 + 2 = 2,050.
    overlap = 1024;
    streamLatency = 4096;
    primingOffset = 0;
    accumulationLength = 2048;
    ringLength = 2050;
    ringRead = 2049;
    spectrumBuffer_ = alignedArray<float>(kSpectrumFloats);
    frameBuffer_ = alignedArray<float>(kFrameFloats);
    window_ = alignedArray<float>(kWindowFloats);
    ownWork_ = alignedArray<float>(platform::fftWorkSize() > 0 ? platform::fftWorkSize() : 16);
    // fftWork only borrows this buffer; the destructor frees it through ownWork_.
    fftWork = ownWork_;
    if (window_) {
        // The constructor's angles for H = 1,024, as float constants.
        for (int k = 0; k < 1024; ++k) {
            const float kf = static_cast<float>(k);
            const double w = 0.3635819 - 0.4891775 * std::cos(kf * 0.0030679617f) +
                             0.1365995 * std::cos(kf * 0.0061359233f) -
                             0.0106411 * std::cos(kf * 0.009203885f);
            window_[k] = static_cast<float>(w);
        }
    }
    BlackmanHarris::reset();
}

BlackmanHarris::~BlackmanHarris() {
    platform::alignedFree(spectrumBuffer_);
    platform::alignedFree(frameBuffer_);
    platform::alignedFree(window_);
    platform::alignedFree(ownWork_);
}

void BlackmanHarris::reset() {
    Audio::reset();
    spectrumReady[0] = spectrumReady[1] = 0;
}

void BlackmanHarris::buildWindow(int half) {
    const float step = 3.1415927f / static_cast<float>(half);
    for (int k = 0; k < half; ++k) {
        const float a = step * static_cast<float>(k);
        const double w = 0.3635819 - 0.4891775 * std::cos(a) + 0.1365995 * std::cos(2.0f * a) -
                         0.0106411 * std::cos(3.0f * a);
        window_[k] = static_cast<float>(w);
    }
}

bool BlackmanHarris::computeSpectrum(float* x, int n, bool magnitudes) {
    if (!x || !window_ || n < 2 || n > kMaxCount || (n & (n - 1)) != 0) {
        return false; // a count that is not a power of two would run past the buffer
    }
    // The factor is 1/ln 2, giving log2(n); adding 0.5 keeps a result just under 11 for n = 2,048
    // from truncating to 10.
    const int k = static_cast<int>(std::log(static_cast<double>(n)) * 1.4426950408889634 + 0.5);
    if (k != fftOrder) {
        setFftGeometry(k);
        overlap = halfSize >> oversamplingShift;
        streamLatency = 2 * fftSize;
        accumulationLength = 2 * (fftSize - overlap);
        ringLength = accumulationLength + 2;
        primingOffset = 2 * (fftSize - 2 * overlap);
        fillPosition = 0;
        ringWrite = 0;
        ringRead = ringLength - 1;
        readStep = 0;
        primed = 0;
        crossfadeLength = 0;
        buildWindow(overlap);
    }
    // Looked up before the window is applied, so a failure here leaves the samples unchanged.
    const platform::FftSpec* spec = platform::fftSpec(k);
    if (!spec) {
        return false;
    }
    const int h = overlap;
    for (int i = 0; i < h; ++i) {
        // One rising half serves both ends: x[0] and x[n − 1] are both scaled by w(0), about
        // 0.00036.
        x[i] *= window_[i];
        x[n - 1 - i] *= window_[i];
    }
    platform::fftForwardInPlace(spec, x, fftWork);
    if (!magnitudes) {
        return true;
    }
    // In place, ascending: entry b + 1 only overwrites bins already read.
    for (int b = 0; b < n / 2; ++b) {
        const float re = x[2 * b];
        const float im = x[2 * b + 1];
        x[b + 1] = std::sqrt(re * re + im * im);
    }
    // The loop writes from entry 1 on, so this entry still holds bin 0's real part. For n = 2,048
    // the magnitudes fill entries 1 to 1,024.
    x[0] = 0.0f;
    x[n / 2 + 1] = 0.0f;
    x[n / 2 + 2] = 0.0f;
    x[n / 2 + 3] = 0.0f;
    return true;
}
