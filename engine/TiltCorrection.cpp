/*
 * Applies the inverse of a first-order low-pass to each channel by multiplying its spectrum with a
 * precomputed kernel. processTilt() compares the current settings, rate and frame size with those
 * of the last design and calls design() when one differs. design() builds the filter at eight
 * times the frame rate, shapes it in time and leaves its spectrum in kernel_. The number of taps
 * is shared by the whole process and fixed by the first active design, so later instances depend
 * on which one came first.
 */
#include "engine/TiltCorrection.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "engine/BlockDescriptor.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {
std::atomic<int> processKernelOrder{0};
std::once_flag kernelOrderOnce;
} // namespace

// Returns 0 until some instance has run an active design.
int TiltCorrection::kernelOrder() {
    return processKernelOrder.load();
}

TiltCorrection::TiltCorrection() {
    gains_ = static_cast<float*>(
        platform::alignedAllocZeroed(sizeof(float) * ((1 << kMaxOrder) / 2 + 2)));
    kernel_ = static_cast<float*>(platform::alignedAllocZeroed(sizeof(float) * kKernelFloats));
}

TiltCorrection::~TiltCorrection() {
    platform::alignedFree(gains_);
    platform::alignedFree(kernel_);
}

void TiltCorrection::design(int order, float rate) {
    const int M = 1 << order;
    const int half = M / 2;
    // The constant is 10^6 / (2 pi), so rc acts as a time constant in microseconds: rc = 50 gives
    // a corner near 3183 Hz.
    const double fc = 159154.94 / rc;
    active_ = fc > 0.0 && tiltSwitch;
    for (int b = 0; b <= half; ++b)
        gains_[b] = 1.0f;
    if (!active_)
        return;

    // The cap of 12 also bounds the work buffer: 8 * 4096 + 2 = 32770 floats are used below, so a
    // higher cap needs a larger kKernelFloats.
    std::call_once(kernelOrderOnce, [order] { processKernelOrder.store(std::min(order, 12)); });
    const int kOrder = processKernelOrder.load();
    const int N = 1 << kOrder;
    const int N8 = 8 * N;
    const platform::FftSpec* big = platform::fftSpec(kOrder + 3);
    if (!big) {
        active_ = false;
        return;
    }
    float* h = kernel_;
    std::memset(h, 0, sizeof(float) * (N8 + 2));
    // The first-order low-pass of corner fc at eight times the rate (bilinear).
    const double t = std::tan(M_PI * fc / (8.0 * rate));
    const double b0 = t / (t + 1.0);
    const double a1 = (t - 1.0) / (t + 1.0);

    // The impulse sits in the middle so that the ringing on both sides of it fits in the buffer
    // and the recursion below starts ahead of the peak.
    h[4 * N] = 1.0f;
    platform::fftForwardInPlace(big, h, nullptr);
    // Below half the frame rate only. The Nyquist pair goes too: the inverse
    // low-pass below has its pole exactly there, and a Nyquist component left
    // in its input would resonate into an alternating ramp whose sum throws
    // the unit-gain normalisation off by about 9 % at every other frequency.
    for (int i = N; i <= N8 + 1; ++i)
        h[i] = 0.0f;
    platform::fftInverseInPlace(big, h, nullptr);

    // Its inverse, from zero history.
    double xPrev = 0.0, yPrev = 0.0;
    for (int n = 0; n < N8; ++n) {
        const double x = h[n];
        // The low-pass equation solved for its input. Dividing by b0 is possible because a
        // positive corner frequency below the Nyquist limit makes t positive.
        const double y = (x + a1 * xPrev - b0 * yPrev) / b0;
        h[n] = static_cast<float>(y);
        xPrev = x;
        yPrev = y;
    }
    platform::fftForwardInPlace(big, h, nullptr);
    for (int i = N; i <= N8; ++i)
        h[i] = 0.0f; // now including the Nyquist bin's real part
    platform::fftInverseInPlace(big, h, nullptr);

    // Triangular taper and unit gain at 0 Hz.
    double sum = 0.0;
    // The weight rises from 0 at the start to 1 at the centre, 4 * N, and falls again, so the taps
    // fade out instead of ending abruptly. The taper changes the sum, so normalising has to follow
    // it.
    for (int i = 0; i < 4 * N; ++i) {
        h[i] = static_cast<float>(h[i] * (static_cast<double>(i) / (4.0 * N)));
        h[4 * N + i] =
            static_cast<float>(h[4 * N + i] * (1.0 - static_cast<double>(i) / (4.0 * N)));
    }
    for (int i = 0; i < N8; ++i)
        sum += h[i];
    if (sum != 0.0) {
        for (int i = 0; i < N8; ++i)
            h[i] = static_cast<float>(h[i] / sum);
    }
    // Peak to index 0.
    for (int i = 0; i < 4 * N; ++i)
        std::swap(h[i], h[4 * N + i]);

    // Eight times the taps at eight times the rate give the same bin spacing as the frame, so the
    // first N / 2 + 1 bins of the large transform serve directly as the frame's kernel.
    if (order == kOrder) {
        platform::fftForwardInPlace(big, h, nullptr);
    } else {
        const platform::FftSpec* small = platform::fftSpec(kOrder);
        const platform::FftSpec* frame = platform::fftSpec(order);
        if (!small || !frame || M + 2 > kKernelFloats) {
            active_ = false;
            return;
        }
        platform::fftForwardInPlace(big, h, nullptr);
        platform::fftInverseInPlace(small, h, nullptr); // N taps at the frame rate
        // With N = 4 and M = 8, taps 2 and 3 move to 6 and 7, and then 2 to 5 are cleared.
        // Clearing first would erase the taps still to be moved.
        if (M > N) {
            // The negative-time taps go to the end of a buffer of the frame's size.
            for (int i = N - 1; i >= N / 2; --i)
                h[M - N + i] = h[i];
            for (int i = N / 2; i < M - N / 2; ++i)
                h[i] = 0.0f;
        }
        platform::fftForwardInPlace(frame, h, nullptr);
    }
    if (2 * N <= half) {
        for (int b = 2 * N; b <= half; ++b)
            h[2 * b] = h[2 * b + 1] = 0.0f;
    }
}

void TiltCorrection::processTilt(const FftBuffers& buffers, const OverlapFrame& frame,
                                 const float* source, float* target, int channels,
                                 std::uint8_t& reverseChannels) {
    const int order = frame.order;
    if (order < 1 || order > kMaxOrder || !gains_ || !kernel_)
        return;
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (!spec)
        return;
    const int M = 1 << order;
    const int half = M / 2;
    const double w2 = std::pow(static_cast<double>(rc) * 6.2831855e-06, 2.0);
    const bool wantActive = 159154.94 / rc > 0.0 && tiltSwitch;
    // The key holds the wanted state, not active_, so a design that failed is not repeated on each
    // block but waits for a setting to change.
    if (w2 != keyW2_ || frame.sampleRate != keyRate_ || M != keySize_ || wantActive != keyActive_) {
        keyW2_ = w2;
        keyRate_ = frame.sampleRate;
        keySize_ = M;
        keyActive_ = wantActive;
        design(order, frame.sampleRate);
    }
    for (int k = 0; k < channels; ++k) {
        const int c = reverseChannels ? channels - 1 - k : k;
        const float* in = source + c * kPartStride;
        float* out = target + c * kPartStride;
        platform::fftForward(spec, in, out, buffers.work);
        if (M >= 2) {
            for (int b = 0; b <= half; ++b) {
                out[2 * b] *= gains_[b];
                out[2 * b + 1] *= gains_[b];
            }
        }
        // A complex product per bin, which filters the frame circularly. The kernel's peak is at
        // index 0, so the filter adds no delay.
        if (active_) {
            for (int b = 0; b <= half; ++b) {
                const float re = out[2 * b], im = out[2 * b + 1];
                const float kr = kernel_[2 * b], ki = kernel_[2 * b + 1];
                out[2 * b] = re * kr - im * ki;
                out[2 * b + 1] = re * ki + im * kr;
            }
        }
        platform::fftInverseInPlace(spec, out, buffers.work);
    }
    // The flag flips only after the channels were processed; the early returns leave both it and
    // the target untouched.
    reverseChannels = reverseChannels ? 0 : 1;
}
