#include "dsp/PhaseEqualizer.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kCurveSlot = 106;
constexpr double kPi = 3.14159265358979323846;

} // namespace

PhaseEqualizer::PhaseEqualizer(const PhaseEqualizerSettings* settings, bool convolutionOnDemand)
    : settings_(settings) {
    setFftGeometry(12);
    if (!convolutionOnDemand) {
        convolution.build();
    }
    curve_ = new EqCurve();
    if (curve_ && settings_) {
        curve_->bandSettings = const_cast<EqBandSettings*>(&settings_->curve);
    }
    std::memset(curveGains_, 0, sizeof curveGains_);
    std::memset(designBuffer_, 0, sizeof designBuffer_);
}

PhaseEqualizer::~PhaseEqualizer() {
    delete curve_;
    delete static_cast<ImpulseFIR<14>*>(convolution);
}

void PhaseEqualizer::provideConvolution(const PhaseEqualizerSettings& wanted) {
    if (wanted.enabled != 0) {
        convolution.build();
    }
}

void PhaseEqualizer::design(float rate) {
    const PhaseEqualizerSettings& s = *settings_;
    const platform::FftSpec* spec = platform::fftSpec(kDesignOrder);
    // The design runs on the block's own arrays and the bound work buffer.
    float* h = designBuffer_;
    std::memset(h, 0, sizeof designBuffer_);
    h[kDesignSize / 2] = 1.0f;
    platform::fftForwardInPlace(spec, h, fftWork);

    // Phase per bin from the running sum of the delays (in units of π);
    // measured from the first bin where the sum falls below all before it.
    const double c = static_cast<double>(rate) * 1.2203853e-7;
    const int bins = kDesignSize / 2;
    double sum = 0.0;
    double lowest = 0.0;
    double start = 0.0;
    bool found = false;
    float gmin = 10.0f;
    float gmax = -10.0f;
    for (int k = 0; k <= bins; ++k) {
        sum += curveGains_[k];
        if (k == 0) {
            lowest = sum;
        } else if (!found && sum < lowest) {
            found = true;
            start = sum;
        }
        lowest = std::min(lowest, sum);
        gmin = std::min(gmin, curveGains_[k]);
        gmax = std::max(gmax, curveGains_[k]);
    }
    sum = 0.0;
    for (int k = 0; k <= bins; ++k) {
        sum += curveGains_[k];
        const double phi = c * (sum - start);
        const double cs = std::cos(kPi * phi);
        const double sn = std::sin(kPi * phi);
        const double re = h[2 * k];
        const double im = h[2 * k + 1];
        h[2 * k] = static_cast<float>(cs * re + sn * im);
        h[2 * k + 1] = static_cast<float>(cs * im - sn * re);
    }
    h[1] = 0.0f;
    h[kDesignSize + 1] = 0.0f;
    platform::fftInverseInPlace(spec, h, fftWork);

    // Positions counted from the end: r = 16,383 − index, the later samples first.
    auto at = [h](int r) -> float& { return h[kDesignSize - 1 - r]; };
    // The response lies between the smallest and the largest delay; hi keeps
    // a quarter of the largest as margin for the response's spread, lo sits
    // at the smallest delay itself (with the same margin there, a curve that
    // delays everything by more than a few look-aheads would fall outside
    // the taps and the programme would be lost).
    const int lo = static_cast<int>(8192.0 - gmin * 0.001 * rate);
    const int hi = static_cast<int>(8192.0 - gmax * 0.00125 * rate);
    const int l0 = (lo - hi) / 4 + 16;
    const int la = static_cast<int>(static_cast<float>(l0) * s.lookaheadQuality + 0.5f);
    const int e = la + lo;
    const int fadeOut = static_cast<int>(static_cast<float>(la) * s.lookaheadSlope + 0.5f);
    if (hi - l0 >= 0 && l0 >= 2) {
        const int h2 = l0 / 2;
        for (int j = 0; j < h2; ++j) {
            float& v = at(hi - l0 + j);
            v *= static_cast<float>(j + 1) / static_cast<float>(h2);
        }
    }
    if (e <= kDesignSize - 1 && fadeOut >= 1) {
        const float inv = 1.0f / static_cast<float>(fadeOut);
        for (int j = 0; j < fadeOut && e - j >= 0; ++j) {
            at(e - j) *= static_cast<float>(j + 1) * inv;
        }
    }
    const int r0 = std::max(hi - l0, 1);
    const int t = std::clamp(std::min(e, kDesignSize - 1) - r0, 1, kMaxTaps);
    float* kernel = convolution->kernel;
    for (int j = 0; j < t; ++j) {
        const int r = r0 + j;
        kernel[j] = r >= 0 && r < kDesignSize ? at(r) : 0.0f;
    }
    kernel[t] = 0.0f; // the place after the last tap reads as 0
    // kernel[L] weights the newest sample: L = T − 1, so the delay is T − 1 − (8191 − r0).
    convolution->headTaps = 0;
    convolution->tailTaps = t - 1;
    convolution->kernelChanged = 1;
    tapCount_ = t;
    lookAhead_.store(std::max(la, 0), std::memory_order_relaxed);
    ++designs_;
}

void PhaseEqualizer::process(const FftBuffers& fft, const OverlapFrame& frame, float* planar,
                             std::uint8_t* channelOrderToggle, int channels) {
    bindFftBuffers(fft);
    if (!settings_ || !convolution || !curve_ || !planar || !frame.windows || !fftWork ||
        frame.order < 1 || frame.order > 12 || frame.sampleRate <= 0.0f) {
        return;
    }
    if (frame.order != fftOrder) {
        setFftGeometry(frame.order);
    }
    sampleRate = frame.sampleRate;
    const PhaseEqualizerSettings& s = *settings_;
    const bool curveChanged =
        curve_->computeBinGains(kDesignSize, curveGains_, false, kCurveSlot, false,
                                frame.sampleRate) != 0;
    if (curveChanged) {
        curveGains_[kDesignSize / 2] = curveGains_[kDesignSize / 2 - 1];
    }
    if (curveChanged || frame.sampleRate != cachedRate_ || s.lookaheadQuality != cachedQuality_ ||
        s.lookaheadSlope != cachedSlope_) {
        cachedRate_ = frame.sampleRate;
        cachedQuality_ = s.lookaheadQuality;
        cachedSlope_ = s.lookaheadSlope;
        design(frame.sampleRate);
    }
    convolution->process(fft, frame, planar, std::clamp(channels, 1, 2), channelOrderToggle,
                         s.forceTraditional ? 1 : 0, s.lookaheadQuality);
}
