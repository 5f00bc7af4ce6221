#include "codec/Resampler.h"

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace codec {

Resampler::Resampler(QuadrelContext& context)
    : inverse_(fftSpec(9)), dft_(static_cast<int>(kInputFrame)),
      input_(context, "Resampler.InBuffer"), output_(context, "Resampler.OutBuffer") {
    std::memset(frame_, 0, sizeof frame_);
    std::memset(spectrum_, 0, sizeof spectrum_);
    buildOutputGain();
    fftWork_ = allocFftWorkBuffer();
    if (!dft_.valid())
        context.logger().log(QuadrelLogger::Critical,
                             "ippsDFTInitAlloc_R_32f failed, unable to proceed.");
    else if (!inverse_ || !fftWork_)
        context.logger().log(QuadrelLogger::Critical,
                             "ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    ready_ = dft_.valid() && inverse_ && fftWork_;
}

Resampler::~Resampler() {
    freeFftWorkBuffer(fftWork_);
}

void Resampler::buildOutputGain() {
    constexpr double kPi = 3.141592653589793;
    constexpr double kStep = static_cast<double>(kInputFrame) / kOutputFrame;   // 4.59375
    constexpr std::size_t kEdge = kOutputFrame - kOutputHop;                    // 128
    constexpr double kInputEdge = static_cast<double>(kInputFrame - kInputHop); // 588
    // The input window's rising edge at input position t (0 <= t < 588), the
    // falling one as its mirror image about the frame's centre.
    auto inputHann = [&](double t) { return 0.5 * (1.0 - std::cos(kPi * (t + 0.5) / kInputEdge)); };
    for (std::size_t j = 0; j < kOutputFrame; ++j) {
        double correction = 1.0;
        if (j < kEdge || j >= kOutputFrame - kEdge) {
            const double t = kStep * static_cast<double>(j);
            const double seen = j < kEdge ? inputHann(t) : inputHann((kInputFrame - 1) - t);
            correction = synthesisWindow_.analysis[j] / seen;
        }
        outputGain_[j] = static_cast<float>(kGain * correction);
    }
}

void Resampler::write(const float* samples, std::size_t n) {
    input_.write(samples, n);
    if (input_.fill() >= kInputFrame)
        processFrame();
}

std::size_t Resampler::read(float* destination, std::size_t n) {
    const std::size_t m = std::min(n, output_.fill());
    return output_.readSliding(destination, m, m);
}

void Resampler::reset() {
    input_.reset();
    output_.reset();
    // The first frame after a restart adds its overlap onto ring positions
    // 0 .. 127; clear the old samples there so it starts from silence.
    output_.clearStart(kOutputFrame - kOutputHop);
}

void Resampler::processFrame() {
    if (!ready_)
        return; // nothing consumed: the input ring fills and reports it
    input_.readSliding(frame_, kInputFrame, kInputHop);
    // One bad sample would smear NaN over the whole frame and its overlap.
    // The exponent test on the bits vectorises; the repair runs only when
    // it finds something.
    std::uint32_t nonFinite = 0;
    for (std::size_t i = 0; i < kInputFrame; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &frame_[i], sizeof bits);
        nonFinite |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    if (nonFinite) {
        for (float& x : frame_)
            if (!std::isfinite(x))
                x = 0.0f;
        nonFiniteFrames_.fetch_add(1, std::memory_order_relaxed);
    }
    analysisWindow_.applyAnalysisWindow(frame_);
    dft_.forward(frame_, spectrum_);
    // Bins 0 .. 256 as the half spectrum of a 512-point signal; bin 256 is
    // its Nyquist bin, whose imaginary part a real signal cannot carry.
    spectrum_[kOutputFrame + 1] = 0.0f;
    platform::fftInverseInPlace(inverse_, spectrum_, fftWork_);
    synthesisWindow_.applySynthesisWindow(spectrum_);
    for (std::size_t i = 0; i < kOutputFrame; ++i)
        spectrum_[i] *= outputGain_[i];
    output_.overlapAdd(spectrum_, kOutputFrame, kOutputHop);
}

} // namespace codec
