#include "engine/DownsampleBlock.h"

#include "dsp/Calibrate.h"
#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "engine/BlockDescriptor.h"
#include "engine/DftPlans.h"
#include "engine/Mpx.h"
#include "engine/TiltCorrection.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// Calibration frequencies (Hz), index 0 to 19, then the top point.
constexpr float kCalibrationFrequencies[21] = {0,     20,    40,    80,    160,   320,   640,
                                               1280,  2560,  5120,  10240, 19000, 23000, 28000,
                                               33000, 38000, 43000, 48000, 53000, 57000, 192000};

bool isPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

constexpr double kTwoPi = 6.283185307179586;

} // namespace

#define LANES_LOOPS_HEADER "engine/DownsampleBlockLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// out[i] = in[i] * p * w[i] * g for i below `n` (see products in the
/// loops header).
template <bool First, bool Window, bool Last>
void products(float* out, const float* in, float p, const float* w, float g, int n) {
    acrossWidths(n, wide::products<First, Window, Last, Lanes8>,
                 base::products<First, Window, Last, Lanes4>,
                 base::products<First, Window, Last, Lanes1>, out, in, p, w, g);
}

/// x[i] *= w[i].
void windowInPlace(float* x, const float* w, int n) {
    products<false, true, false>(x, x, 1.0f, w, 1.0f, n);
}
/// out[i] = in[i] * g.
void scaled(float* out, const float* in, float g, int n) {
    products<false, false, true>(out, in, 1.0f, nullptr, g, n);
}
/// out[i] = in[i] * w[i] * g.
void windowScaled(float* out, const float* in, const float* w, float g, int n) {
    products<false, true, true>(out, in, 1.0f, w, g, n);
}
/// out[i] = in[i] * p * w[i] * g.
void scaledWindowScaled(float* out, const float* in, float p, const float* w, float g, int n) {
    products<true, true, true>(out, in, p, w, g, n);
}

} // namespace

float calibrationToneFrequency(int index) {
    return index >= 0 && index <= 19 ? kCalibrationFrequencies[index] : 192000.0f;
}

void applyCalibrationCurve(float* spectrum, int order, float rate, const CalibrateSettings& cs) {
    float P[21], V[21];
    for (int k = 1; k <= 19; ++k) {
        P[k] = cs.phase[k - 1];
        V[k] = cs.volume[k - 1];
    }
    P[0] = P[1];
    V[0] = V[1];
    P[20] = P[19];
    V[20] = V[19];
    int mode = cs.mode;
    if (mode == -1 && cs.testFrequencyIndex == -2)
        mode = 4;
    if (mode == -1 && cs.testFrequencyIndex == -3)
        mode = 5;
    if (mode == 3) { // right-channel silence test
        P[11] += 0.25f;
        for (int k = 14; k <= 17; ++k)
            P[k] = 0.0f;
    } else if (mode == 4) { // lower sideband test
        for (int k = 12; k <= 14; ++k)
            V[k] *= 2.0f;
        for (int k = 16; k <= 18; ++k)
            V[k] = 0.0f;
    } else if (mode == 5) { // upper sideband test
        for (int k = 12; k <= 14; ++k)
            V[k] = 0.0f;
        for (int k = 16; k <= 18; ++k)
            V[k] *= 2.0f;
    }
    const float n = static_cast<float>(1 << order);
    const float binScale = n / rate;
    const float half = n / 2.0f;
    for (int k = 0; k < 20; ++k) {
        const int lo = static_cast<int>(std::min(kCalibrationFrequencies[k] * binScale, half));
        const int hi = static_cast<int>(std::min(kCalibrationFrequencies[k + 1] * binScale, half));
        for (int b = lo; b < hi; ++b) {
            const float t = static_cast<float>(b - lo) / static_cast<float>(hi - lo);
            const float volume = (1.0f - t) * V[k] + t * V[k + 1];
            const float phase = ((1.0f - t) * P[k] + t * P[k + 1]) * 3.1415927f;
            const float c = volume * std::cos(phase), sn = -volume * std::sin(phase);
            const float re = spectrum[2 * b], im = spectrum[2 * b + 1];
            spectrum[2 * b] = re * c - im * sn;
            spectrum[2 * b + 1] = re * sn + im * c;
        }
    }
    const int h = static_cast<int>(half);
    spectrum[2 * h] = spectrum[2 * h + 1] = 0.0f;
}

DownsampleBlock::~DownsampleBlock() {
    if (plans_)
        plans_->release(dft_);
    delete bandFilter_;
}

void DownsampleBlock::bindBuffers(FftBuffers* buffers, DftPlans* plans) {
    fft_ = buffers;
    if (plans_ != plans) {
        if (plans_)
            plans_->release(dft_);
        dft_ = nullptr;
        dftLength_ = 0;
        plans_ = plans;
    }
    if (buffers)
        bindFftBuffers(*buffers);
    if (!bandFilter_)
        bandFilter_ = new OutputFilter(-14, 1, 1, false);
}

bool DownsampleBlock::hasDft() const {
    return dft_ != nullptr;
}

void DownsampleBlock::requestDfts(DftPlans& plans, const BlockDescriptor& d) {
    // The input conversion to the processing block, and the output
    // conversions to the output rate and back to the input rate.
    if (d.frameLength == d.blockFrames)
        return;
    for (const int length : {d.blockFrames, d.blockFrames * d.outputFactor, d.inputBlockFrames}) {
        if (!isPowerOfTwo(length))
            plans.request(length);
    }
}

const platform::RealDft* DownsampleBlock::dftFor(int length) {
    if (length != dftLength_) {
        if (plans_)
            plans_->release(dft_);
        dft_ = nullptr;
        dftLength_ = length;
        dftReported_ = false;
    }
    if (!dft_ && plans_)
        dft_ = plans_->acquire(length);
    if (!dft_ && !dftReported_ && (!plans_ || plans_->failed(length))) {
        // Reported once per length: a set-up that could not be made is not
        // tried again while the length stays; the conversions are skipped.
        setLastErrorText("ippsDFTInitAlloc_R_32f failed, unable to proceed.");
        dftReported_ = true;
    }
    return dft_;
}

void DownsampleBlock::convertInput(const OverlapFrame& source, int dftLength,
                                   const OverlapFrame& target, float* input, int channels,
                                   float* output) {
    const int N = source.length;
    const int M = target.length;
    if (!fft_ || !fft_->data || N <= 0 || M <= 0)
        return;
    float* spectrum = fft_->channel(0);
    float* work = fft_->work;
    const float* window = source.analysisWindow();
    const float outScale = static_cast<float>(M) / static_cast<float>(N);

    for (int c = 0; c < channels; ++c) {
        float* plane = input + c * kPartStride;
        float* out = output + c * kPlaneStride;
        if (window)
            windowInPlace(plane, window, N);
        float* buffer = plane;
        if (source.order != target.order) {
            const float cutoff = 0.4875f * target.sampleRate;
            if (N == (1 << source.order)) {
                bandFilter_->upsampleByFftWithCutoff(*fft_, plane, source.order, plane,
                                                     target.order, true, 0, cutoff,
                                                     source.sampleRate);
            } else {
                // Not a power of two: pad with zeros to twice the source order,
                // which takes both orders one higher.
                const int padded = 2 << source.order;
                std::memcpy(padded_, plane, sizeof(float) * N);
                std::memset(padded_ + N, 0, sizeof(float) * (padded - N));
                bandFilter_->upsampleByFftWithCutoff(*fft_, padded_, source.order + 1, padded_,
                                                     target.order + 1, true, 0, cutoff,
                                                     source.sampleRate);
                buffer = padded_;
            }
        }
        bool silent = false;
        if (dftLength != M) {
            const platform::RealDft* dft = dftFor(dftLength);
            const platform::FftSpec* inverse = platform::fftSpec(target.order);
            if (dft && inverse && isPowerOfTwo(M)) {
                dft->forward(buffer, spectrum);
                platform::fftInverse(inverse, spectrum, buffer, work);
            } else {
                silent = true;
            }
        }
        if (silent) {
            std::memset(out, 0, sizeof(float) * M);
        } else {
            scaled(out, buffer, outScale, M);
        }
    }
}

void DownsampleBlock::processOutput(const OverlapFrame& A, const OverlapFrame& P,
                                    const OverlapFrame& D, const OverlapFrame& T,
                                    const float* input, float gain, float* output, int channels,
                                    const OutputStageOptions* options) {
    if (!fft_ || !fft_->data || A.length <= 0 || T.length <= 0)
        return;
    float* spectrum = fft_->channel(0);
    float* work = fft_->work;
    const bool multiplexOn = options && options->multiplexOn && options->mpx;
    bool inOutput = false;
    auto data = [&](int c) -> const float* {
        return inOutput ? output + c * kPartStride : input + c * kPlaneStride;
    };

    // 1. Gain (channels 0 and 1).
    if (gain != 1.0f) {
        for (int c = 0; c < std::min(channels, 2); ++c) {
            const float* in = input + c * kPlaneStride;
            scaled(output + c * kPartStride, in, gain, A.length);
        }
        inOutput = true;
    }

    // 2. Interpolation to the target order. Without a reduced internal rate the
    // frame is interpolated whenever the target is longer; with one, step 4
    // converts in one step.
    const bool reduced = A.length != P.length;
    const bool r = multiplexOn && reduced;
    const bool interpolate = A.length == T.length ? r : (!reduced || r);
    // Without the multiplex, the tilt correction and the calibration nothing
    // comes between the interpolation and the synthesis window: the inverse
    // transform's division by N, the window and the overlap-add's scale are
    // one pass then, the same three products in the same order as the three
    // passes they replace.
    const float* w = T.synthesisWindow();
    const platform::FftSpec* targetSpec = platform::fftSpec(T.order);
    const bool fused = interpolate && !multiplexOn && !reduced && w &&
                       !(options && (options->tiltOn || options->calibrationOn)) &&
                       T.length == (1 << T.order) && targetSpec &&
                       bandFilter_->upsamples(A.order, T.order, 0);
    if (fused) {
        const float windowScale = static_cast<float>(T.length) / static_cast<float>(A.length);
        const float inverseScale = platform::fftInverseScale(targetSpec);
        for (int c = 0; c < channels; ++c) {
            float* out = output + c * kPartStride;
            bandFilter_->upsampleByFftUnscaled(*fft_, data(c), A.order, out, T.order, 0);
            scaledWindowScaled(out, out, inverseScale, w, windowScale, T.length);
        }
        return;
    }
    if (interpolate) {
        for (int c = 0; c < channels; ++c) {
            bandFilter_->upsampleByFft(*fft_, data(c), A.order, output + c * kPartStride, T.order,
                                       0);
        }
        inOutput = true;
    }

    // 3. The multiplex, at four times the processing rate: the calibration
    // tone, the codec feed, the generator, the test signal.
    bool made = false;
    if (multiplexOn && T.order - P.order == 2 && D.length > 0 && D.length <= Mpx::kMaxSamples) {
        if (!inOutput) {
            for (int c = 0; c < channels; ++c) {
                std::memcpy(output + c * kPartStride, input + c * kPlaneStride,
                            sizeof(float) * A.length);
            }
            inOutput = true;
        }
        if (options->calibrate && options->calibration && options->calibration->mode != 0)
            calibrationTone(A, D, output, channels, *options->calibrate, *options->calibration);
        float* left = output;
        float* right = channels >= 2 ? output + kPartStride : output;
        options->mpx->feedCodec(left, right, A.length * 4, A.overlap * 4, A.wideOverlap,
                                D.synthesisWindow());
        options->mpx->generate(3, left, right, A.length, 4, options->multiplexFlag);
        made = true;
        if (options->calibrate && options->tone.toneOn)
            testSignal(D, output, channels, *options->calibrate, options->tone);
    }
    // With the multiplex made only channel 0 goes on; it is copied at the end.
    const int live = made ? std::min(channels, 1) : channels;

    // 4. Conversion to a length that is not a power of two by a real DFT.
    bool silent = false;
    if (reduced) {
        const int order = r ? T.order : A.order;
        const int n = 1 << order;
        const platform::FftSpec* forward = platform::fftSpec(order);
        const platform::RealDft* dft = dftFor(T.length);
        for (int c = 0; c < live; ++c) {
            float* plane = output + c * kPartStride;
            if (!forward || !dft) {
                silent = true;
                break;
            }
            platform::fftForward(forward, data(c), spectrum, work);
            // Bins above the source's band are zero at the target length.
            for (int i = n; i <= T.length + 1; ++i)
                spectrum[i] = 0.0f;
            dft->inverse(spectrum, plane);
        }
        inOutput = true;
    }

    // 5. Tilt correction into the second output.
    bool tilted = false;
    if (options && options->tiltOn && options->secondOutput && T.length == D.length && !silent) {
        if (!inOutput) {
            for (int c = 0; c < channels; ++c) {
                std::memcpy(output + c * kPartStride, input + c * kPlaneStride,
                            sizeof(float) * A.length);
            }
            inOutput = true;
        }
        float* second = options->secondOutput;
        bool firstRan = false;
        if (options->tilt[0] && options->tilt[0]->rc > 0.0f) {
            options->tilt[0]->processTilt(*fft_, T, output, second, live, reverseChannels_);
            firstRan = tilted = true;
        }
        if (options->tilt[1] && options->tilt[1]->rc > 0.0f) {
            options->tilt[1]->processTilt(*fft_, T, firstRan ? second : output, second, live,
                                          reverseChannels_);
            tilted = true;
        }
    }

    // 6. Synthesis window of the target frame and the scale of the overlap-add,
    // with the transmitter calibration into the second output.
    const platform::FftSpec* calibrationSpec =
        isPowerOfTwo(T.length) && T.length == (1 << T.order) ? platform::fftSpec(T.order) : nullptr;
    const bool calibrated = options && options->calibrationOn && options->calibration &&
                            options->secondOutput && calibrationSpec && !silent;
    if (calibrated && !inOutput) {
        // The data must not stay in the input planes: they are 4,224 floats apart.
        for (int c = 0; c < channels; ++c) {
            std::memcpy(output + c * kPartStride, input + c * kPlaneStride,
                        sizeof(float) * A.length);
        }
        inOutput = true;
    }
    // The multiplex is built at twice the level of the channels it is made of.
    const float scale = static_cast<float>(T.length) /
                        (static_cast<float>(A.length) * (made ? 2.0f : 1.0f));
    for (int c = 0; c < live; ++c) {
        float* out = output + c * kPartStride;
        if (silent || !w) {
            std::memset(out, 0, sizeof(float) * T.length);
            continue;
        }
        const float* in = data(c);
        if (calibrated) {
            // The calibrated signal replaces a tilt-corrected one.
            float* second = options->secondOutput + c * kPartStride;
            platform::fftForward(calibrationSpec, in, second, fft_->work);
            applyCalibrationCurve(second, T.order, T.sampleRate, *options->calibration);
            platform::fftInverseInPlace(calibrationSpec, second, fft_->work);
            for (int i = 0; i < T.length; ++i)
                second[i] *= w[i] * scale;
            windowScaled(out, in, w, scale, T.length);
            continue;
        }
        windowScaled(out, in, w, scale, T.length);
        if (tilted) {
            float* second = options->secondOutput + c * kPartStride;
            for (int i = 0; i < T.length; ++i)
                second[i] *= w[i] * scale;
        }
    }
    // 7. The multiplex goes out on every channel.
    if (made) {
        const bool second = (tilted || calibrated) && options->secondOutput;
        for (int c = 1; c < channels; ++c) {
            std::memcpy(output + c * kPartStride, output, sizeof(float) * T.length);
            if (second) {
                std::memcpy(options->secondOutput + c * kPartStride, options->secondOutput,
                            sizeof(float) * T.length);
            }
        }
    }
}

void DownsampleBlock::calibrationTone(const OverlapFrame& A, const OverlapFrame& D, float* output,
                                      int channels, Calibrate& tone, const CalibrateSettings& cs) {
    const int mode = cs.mode;
    const float* win = D.analysisWindow();
    const double rate = std::max(D.sampleRate, 1.0f);
    const float level = (1.0f - tone.calibrationShare) * A.sampleRate / D.sampleRate;
    float f = calibrationToneFrequency(cs.testFrequencyIndex);
    // After the stereo subcarrier's modulation one sideband of |38 kHz - f| lies at f.
    if (mode != 1 && f >= 23000.0f && f <= 53000.0f)
        f = std::fabs(38000.0f - f);
    const int resume = D.length - D.overlap;
    double remembered = 0.0;
    for (int i = 0; i < D.length; ++i) {
        if (i == resume)
            remembered = tone.calibrationPhase;
        if (mode == -1) {
            if (channels >= 2)
                output[kPartStride + i] = 0.0f;
            continue;
        }
        double& phase = tone.calibrationPhase;
        if (f >= rate / 2.0) {
            phase = 0.707;
        } else {
            phase += kTwoPi * f / rate;
            if (phase > kTwoPi)
                phase -= kTwoPi;
        }
        const float s = static_cast<float>(std::sin(phase) * 32767.0);
        const float v = (win ? win[i] : 1.0f) * level * s;
        output[i] = v;
        for (int c = 1; c < channels; ++c) {
            float& x = output[c * kPartStride + i];
            if (mode == 1)
                x = v;
            else if (mode == 2 || mode == 4 || mode == 5)
                x = 0.0f;
            else if (mode == 3)
                x = -v;
        }
    }
    // The next block starts at sample `resume` of this one.
    tone.calibrationPhase = remembered;
}

void DownsampleBlock::testSignal(const OverlapFrame& D, float* output, int channels,
                                 Calibrate& tone, const TestToneSettings& settings) {
    // The generator plays this block's settings; it runs in block order.
    const float* win = D.analysisWindow();
    const int resume = D.length - D.overlap;
    float phase = 0.0f, sweep = 400.0f, step = 1.0f;
    for (int i = 0; i < D.length; ++i) {
        if (i == resume) {
            phase = tone.phase;
            sweep = tone.sweepFrequency;
            step = tone.sweepFactor;
        }
        const float s = tone.nextSample(std::max(D.sampleRate, 1.0f), settings) * 0.5f;
        const float w = win ? win[i] : 1.0f;
        const float v = tone.levelsOn ? tone.outputGain * s * 0.5f * w : w * s;
        for (int c = 0; c < channels; ++c)
            output[c * kPartStride + i] = v;
    }
    tone.phase = phase;
    tone.sweepFrequency = sweep;
    tone.sweepFactor = step;
}
