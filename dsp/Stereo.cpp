/*
 * Adjusts the stereo image of one planar left/right frame in the frequency domain, in place.
 * process() keeps a time-domain copy for the limiter if asked, transforms both planes, lets
 * azimuthStep() correct the left one, runs the bins through plainBins() and its lane counterpart,
 * transforms back and hands result and copy to the guard. The bin sums become meter figures, and
 * phaseIn also drives inversionFix(), whose rotation takes effect in the next block. Correction,
 * rotation and timers carry over, so blocks must arrive in order. adjustSide() works separately,
 * on the channels' difference.
 */
#include "dsp/Stereo.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/StereoBoost2.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kPi = 3.14159265358979f;
// Keeps divisions finite for silent bins: mag() of a zero bin is about 3.2e-12 instead of 0.
constexpr float kGuard = 1e-23f;

// The automatic phase-inversion fix's law (no setting changes it).
constexpr float kInversionGood = 0.4f;     ///< anti-phase share below which the input is good
constexpr float kInversionMargin = 0.125f; ///< share above 1 − margin counts as inverted
constexpr float kInversionRelease = 1.0f;  ///< s of good input before the fix winds back
constexpr float kInversionDelay = 5.0f;    ///< s of inverted input before the fix starts
constexpr float kInversionStep = 0.05f;    ///< change of the input rotation per block

/// A bin as a complex value.
struct Bin {
    float re, im;
};

inline Bin operator+(Bin a, Bin b) { return {a.re + b.re, a.im + b.im}; }
inline Bin operator*(float s, Bin a) { return {s * a.re, s * a.im}; }
inline Bin mul(Bin a, Bin b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline float mag(Bin a) { return std::sqrt(a.re * a.re + a.im * a.im + kGuard); }
// Gives exactly 0 for a silent bin, which the width step's sum > 0 test relies on.
inline float plainMag(Bin a) { return std::sqrt(a.re * a.re + a.im * a.im); }

/// The quarter turns in single precision (the cosine of π/2 is not 0 in floats).
struct QuarterTurns {
    Bin minus;
    Bin plus;
};
const QuarterTurns& quarterTurns() {
    static const QuarterTurns q{{std::cos(kPi / 2.0f), -1.0f}, {std::cos(kPi / 2.0f), 1.0f}};
    return q;
}

/// What every bin of one frame shares: the switches, the limits and the
/// tables.
struct BinStep {
    bool imageActive = false, widthActive = false, levelMatch = false, rotationActive = false,
         stereoOnlyActive = false, bassRamp = false, monoBass = false, limitPhase = false;
    int lo = 6, hi = 12; ///< the bass ramp's bins
    float rho = 0.0f, a = 0.0f, kappa = 1.0f, sigma = 0.0f, cosT = 1.0f, sinT = 0.0f;
    const float* maxPhase = nullptr;
    const float* phaseAmount = nullptr;
    const float* width = nullptr; ///< per bin the width and its inverse
    QuarterTurns turns = quarterTurns();
};

/// The frame's anti-phase and width sums, in double and in bin order.
struct BinSums {
    double phaseIn = 0, level = 0, phaseOut = 0, levelOut = 0, widthIn = 0, widthOut = 0,
           width = 0;
};

} // namespace

#define LANES_LOOPS_HEADER "dsp/StereoLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// Bins k0 .. k1 − 1, one at a time.
void plainBins(const BinStep& c, float* left, float* right, int k0, int k1, BinSums& sums) {
    for (int k = k0; k < k1; ++k) {
        Bin L{left[2 * k], left[2 * k + 1]};
        Bin R{right[2 * k], right[2 * k + 1]};
        const Bin M = 0.5f * (L + R);
        const Bin S = 0.5f * (mul(c.turns.minus, L) + mul(c.turns.plus, R)); // ≈ −j(L − R)/2
        float magL = mag(L);
        float magR = mag(R);
        const float A = 0.5f * (magL + magR);
        const float magM = mag(M);
        // The share is 0 when both channels have the same phase and 1 when equal levels cancel: L
        // = 1, R = −1 gives M = 0 and A = 1. Weighting by A keeps quiet bins from swaying the
        // frame's figure.
        sums.phaseIn += A * (1.0f - magM / (A + kGuard));
        sums.level += A;
        if (c.imageActive) {
            const float magS = mag(S);
            // x stays 0 until the side outweighs the mid and reaches 1 for a pure side bin, so P
            // takes its direction from S where M nearly cancels. With magS = 3 and magM = 1, x =
            // 0.5.
            const float x = 2.0f * std::max(0.0f, magS / (magS + magM) - 0.5f);
            const Bin P = (1.0f - x) * M + x * S;
            const float pa = c.phaseAmount[k];
            float g = pa;
            // g is how much of the channels' own phase may survive. With lo = 6 and hi = 12, bin 9
            // gets 3 / 6.5 of pa, about 0.46.
            if (c.bassRamp) {
                g = k <= c.lo ? 0.0f : k <= c.hi ? pa * static_cast<float>(k - c.lo) * c.rho : pa;
            } else if (pa > 1.0f && k <= c.hi) {
                // An amount above 1 spreads the phases, so in the bass it starts from a neutral 1
                // and ramps towards pa.
                g = k <= c.lo ? 1.0f : 1.0f + (pa - 1.0f) * static_cast<float>(k - c.lo) * c.rho;
            }
            float q = 0.0f;
            if (c.limitPhase) {
                // For equal levels r is the cosine of half the phase difference and u its squared
                // sine. h reduces q once u passes the bin's limit. With a above 0, v grows from 0
                // at r = a to 1 at r = 0, so fully opposed channels get q = 0.
                const float r = magM / (A + kGuard);
                const float u = 1.0f - r * r;
                const float mp = c.maxPhase[k];
                const float h = u > mp ? mp / u : 1.0f;
                const float v = std::max(0.0f, (c.a - r) * c.kappa);
                q = g * (1.0f - v * v) * h;
            }
            const float magP = mag(P);
            const Bin unitP = (1.0f / magP) * P;
            // q = 0 gives both channels P's phase, q = 1 leaves them alone and q above 1 pushes
            // them away from P. The rescaling that follows restores the old magnitudes, so this
            // step moves phase only.
            const Bin L2 = (1.0f - q) * magL * unitP + q * L;
            const Bin R2 = (1.0f - q) * magR * unitP + q * R;
            L = (magL / mag(L2)) * L2;
            R = (magR / mag(R2)) * R2;
        }
        magL = plainMag(L);
        magR = plainMag(R);
        sums.widthIn += std::fabs(magL - magR);
        sums.width += magL + magR;
        if (c.monoBass && k <= c.hi) {
            // Imaging is active whenever mono bass is, and its g of 0 up to lo has already lined
            // the channels up, so this average does not cancel out-of-phase bass.
            const Bin mid = 0.5f * (L + R);
            if (k <= c.lo) {
                L = R = mid;
            } else {
                const float f = static_cast<float>(k - c.lo) * c.rho;
                const Bin l0 = L;
                L = f * l0 + (1.0f - f) * mid;
                R = f * R + (1.0f - f) * mid;
            }
            magL = plainMag(L);
            magR = plainMag(R);
        }
        if (c.widthActive) {
            const float w = c.width[2 * k];
            const float vInv = c.width[2 * k + 1];
            const float sum = magL + magR;
            const float d = sum > 0.0f ? std::fabs(magL - magR) / sum : 0.0f;
            float sh = std::min(w * d, 1.0f);
            if (w > 1.0f) {
                // Bends the product for widths above 1: w = 2 and d = 0.25 give sh = 0.5, then 0.5
                // (2 − 0.5 − 0.375) = 0.5625, while d = 1 stays at 1.
                sh = sh * (2.0f - sh + (d - 1.0f) * vInv);
            }
            const float mu = 0.5f * sum;
            // The louder channel is aimed at (1 + sh) mu and the quieter at (1 − sh) mu: levels 3
            // and 1 with w = 0.5 give sh = 0.25 and levels 2.5 and 1.5. Only gains are applied, so
            // a channel at 0 stays at 0.
            if (magL >= magR) {
                L = ((1.0f + sh) * mu / (magL + kGuard)) * L;
                R = ((1.0f - sh) * mu / (magR + kGuard)) * R;
            } else {
                R = ((1.0f + sh) * mu / (magR + kGuard)) * R;
                L = ((1.0f - sh) * mu / (magL + kGuard)) * L;
            }
        }
        if (c.levelMatch) {
            // magL and magR still date from before the width step, so the louder level at that
            // point is the target for both channels.
            const float m = std::max(magL, magR);
            L = (m / (plainMag(L) + kGuard)) * L;
            R = (m / (plainMag(R) + kGuard)) * R;
        }
        magL = plainMag(L);
        magR = plainMag(R);
        sums.widthOut += std::fabs(magL - magR);
        if (c.rotationActive) {
            // Turns R by −theta. The magnitudes do not change, so magL and magR stay valid for the
            // steps below.
            R = {R.re * c.cosT + R.im * c.sinT, R.im * c.cosT - R.re * c.sinT};
        }
        const float A2 = 0.5f * (magL + magR);
        sums.phaseOut += A2 * (1.0f - mag(0.5f * (L + R)) / (A2 + kGuard));
        sums.levelOut += A2;
        if (c.stereoOnlyActive) {
            const float sigma = c.sigma;
            const float common = std::min(magL, magR);
            // A positive sigma removes that share of the common level: 3 and 1 with sigma 1 become
            // 2 and 0. A negative one shrinks the excess over it instead: with −1 both become 1.
            if (sigma > 0.0f) {
                L = ((magL - sigma * common) / (magL + kGuard)) * L;
                R = ((magR - sigma * common) / (magR + kGuard)) * R;
            } else {
                L = (((magL - common) * (1.0f + sigma) + common) / (magL + kGuard)) * L;
                R = (((magR - common) * (1.0f + sigma) + common) / (magR + kGuard)) * R;
            }
        }
        left[2 * k] = L.re;
        left[2 * k + 1] = L.im;
        right[2 * k] = R.re;
        right[2 * k + 1] = R.im;
    }
}

} // namespace

void StereoSettings::reset(int mode) {
    static constexpr float kAmount[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    static constexpr float kRampStart[4] = {0.0f, 0.0f, 0.0f, 1000.0f};
    static constexpr float kRampEnd[4] = {0.0f, 0.0f, 0.0f, 1400.0f};
    static constexpr float kLimit[4] = {1.0f, 1.0f, 0.5f, 0.8888889f};
    *this = StereoSettings{};
    // A mode outside 0 to 3 keeps the member defaults.
    if (mode >= 0 && mode <= 3) {
        phaseAmount = widthAmount = kAmount[mode];
        rampStart = kRampStart[mode];
        rampEnd = kRampEnd[mode];
        maxPhase = kLimit[mode];
    }
}

void StereoSettings::setPhaseIssuesDefaults() {
    // Only these two limits change. A centreAngle that is not negative also stops process() from
    // deriving it from maxPhase.
    maxPhase = 0.6666667f;
    centreAngle = 0.7800056f;
}

void AzimuthHistory::clear() {
    for (int i = 0; i < kPoints; ++i) {
        estimates[i].set(0.0f);
        valid[i].set(0);
        applied[i].set(kNoPoint);
    }
    newData.set(0);
}

void AzimuthHistory::push(float est, bool estimateValid, float appliedSlope) {
    // Runs from the oldest point down so that each value is copied before it is overwritten,
    // leaving index 0 for the newest.
    for (int i = kPoints - 1; i > 0; --i) {
        estimates[i].set(estimates[i - 1].get());
        valid[i].set(valid[i - 1].get());
        applied[i].set(applied[i - 1].get());
    }
    estimates[0].set(est);
    valid[0].set(estimateValid ? 1 : 0);
    applied[0].set(appliedSlope);
    newData.set(1);
}

Stereo::Stereo(const StereoSettings* settings) : settings_(settings) {
    setFftGeometry(11);
    guard = new StereoBoost2();
    std::memset(maxPhaseTable_, 0, sizeof maxPhaseTable_);
    std::memset(phaseAmountTable_, 0, sizeof phaseAmountTable_);
    std::memset(widthTable_, 0, sizeof widthTable_);
    std::memset(search_, 0, sizeof search_);
    std::memset(weight_, 0, sizeof weight_);
    std::memset(phaseDiff_, 0, sizeof phaseDiff_);
    Stereo::reset();
}

Stereo::~Stereo() {
    delete guard;
}

// The azimuth correction is not cleared here, so the tracked slope continues after a reset.
void Stereo::reset() {
    Audio::reset();
    phaseIn = phaseOut = widthIn = widthOut = 0.0f;
    display.phaseIn.set(0.0f);
    display.phaseOut.set(0.0f);
    display.widthIn.set(0.0f);
    display.widthOut.set(0.0f);
    display.inputPhaseOffset.set(0.0f);
    history.clear();
    inputRotation = goodTime = badTime = 0.0f;
}

// Each table runs from a neutral 1 below the ramp to its setting above it. The cached copies must
// cover every input used here, because process() compares them to decide on a rebuild.
void Stereo::rebuildTables(float p1, float c1, int bins, float rate) {
    const StereoSettings& s = *settings_;
    cacheMaxPhase_ = p1;
    cacheCentre_ = c1;
    cacheWidth_ = s.widthAmount;
    cachePhaseAmount_ = s.phaseAmount;
    cacheBins_ = bins;
    cacheRampStart_ = s.rampStart;
    cacheRampEnd_ = s.rampEnd;
    cacheRate_ = rate;
    const float n = static_cast<float>(2 * bins);
    const int lo = static_cast<int>(s.rampStart * n / rate);
    const int hi = static_cast<int>(s.rampEnd * n / rate);
    const int span = std::max(hi - lo, 1);
    for (int k = 0; k < bins; ++k) {
        // With n = 2048 at 48000 Hz, a ramp of 1000 to 1400 spans bins 42 to 59. Bin 50 then gets
        // t = 8 / 17, about 0.47, and an amount of 0.5 becomes about 0.76 there.
        const float t = lo <= 0 && hi <= 0
                            ? 1.0f
                            : std::clamp(static_cast<float>(k - lo) / static_cast<float>(span),
                                         0.0f, 1.0f);
        maxPhaseTable_[k] = p1 * t + (1.0f - t);
        const float w = s.widthAmount * t + (1.0f - t);
        widthTable_[k][0] = w;
        // The fixed 100 avoids dividing by a width of 0.
        widthTable_[k][1] = w < 0.01f ? 100.0f : 1.0f / w;
        phaseAmountTable_[k] = s.phaseAmount * t + (1.0f - t);
    }
}

void Stereo::process(const FftBuffers& fft, float* /*workBuffer*/, const OverlapFrame& frame,
                     float* planar, int runLimiter, std::uint8_t* channelOrderToggle,
                     int limiterMode) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    bindFftBuffers(fft);
    if (!settings_ || !planar || frame.order < 1 || frame.order > 12 || frame.sampleRate <= 0.0f) {
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    if (!spec || !fftWork) {
        return;
    }
    const StereoSettings& s = *settings_;
    const float rate = frame.sampleRate;
    sampleRate = rate;
    const int length = std::min(frame.length, 1 << frame.order);

    float* reference = nullptr;
    if (runLimiter) {
        // The copy must be taken before the transforms overwrite planar. Without a free buffer
        // only the limiter is dropped; the stereo steps still run.
        reference = claim_ss(frame.pool);
        if (reference) {
            std::memcpy(reference, planar, sizeof(float) * length);
            std::memcpy(reference + kPlane, planar + kPlane, sizeof(float) * length);
        } else {
            limiterSkips.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (frame.order != fftOrder) {
        setFftGeometry(frame.order);
    }
    const int n = fftSize;
    const int bins = n / 2;
    forEachPlane(planar, 2, channelOrderToggle,
                 [&](float* x, int) { platform::fftForwardInPlace(spec, x, fftWork); });

    // Effective limits and the step switches.
    float p1 = 1.0f;
    float c1 = 1.0f;
    if (s.imageOn || s.phaseLimitOn) {
        p1 = s.maxPhase;
        // A negative centreAngle selects the point halfway between the phase limit and 1: p1 = 0.5
        // gives c1 = 0.75.
        c1 = s.centreAngle < 0.0f ? 0.5f * p1 + 0.5f : s.centreAngle;
    }
    // inputRotation is the value the previous block left, as inversionFix() runs after the bins.
    // It counts in half turns, so 1 reverses R's polarity.
    const float theta = (inputRotation + s.phaseShift) * kPi;
    const float sinT = std::sin(theta);
    const float cosT = std::cos(theta);
    if (bins >= 1 && (p1 != cacheMaxPhase_ || c1 != cacheCentre_ ||
                      s.widthAmount != cacheWidth_ || s.phaseAmount != cachePhaseAmount_ ||
                      bins != cacheBins_ || s.rampStart != cacheRampStart_ ||
                      s.rampEnd != cacheRampEnd_ || rate != cacheRate_)) {
        rebuildTables(p1, c1, bins, rate);
    }
    const bool imageActive = s.phaseAmount <= 0.991f || p1 < 0.999f || c1 < 0.999f ||
                             s.centreBass || s.monoBass || s.phaseAmount >= 1.009f;
    const bool widthActive = s.widthAmount <= 0.991f || s.widthAmount >= 1.009f;
    const bool stereoOnlyActive = s.stereoOnly <= -0.01f || s.stereoOnly >= 0.01f;
    const float turn = inputRotation + s.phaseShift;
    const bool rotationActive = turn <= -0.01f || turn >= 0.01f;

    float* left = planar;
    float* right = planar + kPlane;
    const bool azimuth = s.azimuthOn && s.azimuthLimit > 0.0f;
    if (azimuth) {
        // Runs before the bins so that the phase figures and the imaging see the corrected left
        // channel.
        azimuthStep(left, right, n, rate);
    }

    // Bass bins.
    const float df = rate / static_cast<float>(n);
    BinStep step;
    step.lo = 6;
    step.hi = 12;
    if (s.monoBass) {
        // At 48000 Hz and n = 2048, df is about 23.4 Hz, so a frequency of 120 gives lo = 5 and hi
        // = 7.
        step.lo = static_cast<int>(s.monoBassFrequency / df);
        step.hi = static_cast<int>(1.5f * s.monoBassFrequency / df);
    } else if (s.centreBass) {
        step.lo = std::max(6, static_cast<int>(200.0f / df));
        step.hi = std::max(12, static_cast<int>(400.0f / df));
    }
    // The added 0.5 keeps the divisor above zero when lo and hi truncate to the same bin. With lo
    // = 5 and hi = 7, rho is 0.4 and bins 6 and 7 get 0.4 and 0.8.
    step.rho = 1.0f / (static_cast<float>(step.hi - step.lo) + 0.5f);
    const float z = c1 * c1;
    step.a = 1.0f - z;
    // With c1 = 1, a is 0 and v stays 0 in every bin, so any finite kappa will do.
    step.kappa = z < 1.0f ? 1.0f / step.a : 1.0f;
    step.bassRamp = s.centreBass || s.monoBass;
    step.monoBass = s.monoBass != 0;
    step.limitPhase = p1 > 0.001f;
    step.imageActive = imageActive;
    step.widthActive = widthActive;
    step.levelMatch = forms.levelMatch;
    step.rotationActive = rotationActive;
    step.stereoOnlyActive = stereoOnlyActive;
    step.sigma = s.stereoOnly;
    step.cosT = cosT;
    step.sinT = sinT;
    step.maxPhase = maxPhaseTable_;
    step.phaseAmount = phaseAmountTable_;
    step.width = &widthTable_[0][0];

    // Above the bass bins every bin takes the same branches, so a vector of
    // them goes at a time there; the sums are added in bin order.
    BinSums sums;
    const int groupsFrom = std::clamp(std::max(step.lo, step.hi) + 1, 0, bins);
    plainBins(step, left, right, 0, groupsFrom, sums);
    acrossWidths(bins - groupsFrom, wide::imageBins<Lanes8>, base::imageBins<Lanes4>,
                 base::imageBins<Lanes1>, &step, left, right, groupsFrom, &sums);
    const double sumPhIn = sums.phaseIn, sumA = sums.level, sumPhOut = sums.phaseOut,
                 sumA2 = sums.levelOut, sumWIn = sums.widthIn, sumWOut = sums.widthOut,
                 sumW = sums.width;
    phaseIn = sumA > 0.0 ? static_cast<float>(sumPhIn / sumA) : 0.0f;
    // Needs this block's phaseIn. The time step is half the frame, about 21 ms for 2048 samples at
    // 48000 Hz, so the timers count frames as advancing by half their length.
    inversionFix(static_cast<float>(n) / rate * 0.5f);
    phaseOut = sumA2 > 0.0 ? static_cast<float>(sumPhOut / sumA2) : 0.0f;
    // Both width figures divide by the level sum taken before mono bass and width, so they compare
    // directly.
    widthIn = sumW > 0.0 ? static_cast<float>(sumWIn / sumW) : 0.0f;
    widthOut = sumW > 0.0 ? static_cast<float>(sumWOut / sumW) : 0.0f;
    display.phaseIn.set(phaseIn);
    display.phaseOut.set(phaseOut);
    display.widthIn.set(widthIn);
    display.widthOut.set(widthOut);
    display.inputPhaseOffset.set(inputRotation);
    if (azimuth) {
        history.push(estimate, estimateValid != 0, applied);
        history.maxSlope.set(maxSlope);
        history.limit.set(s.azimuthLimit);
    }
    forEachPlane(planar, 2, channelOrderToggle,
                 [&](float* x, int) { platform::fftInverseInPlace(spec, x, fftWork); });

    if (reference) {
        if (guard) {
            guard->sampleRate = rate;
            guard->mode = limiterMode ? 1 : 0;
            guard->process(fft, frame.pool, planar, reference, frame.order, frame.overlap,
                           frame.normOverlap, forms.levelMatch);
            guard->mode = 0;
        }
        // The buffer goes back to the pool even when there is no guard to use it.
        release_ss(frame.pool, reference);
    }
}

void Stereo::inversionFix(float dt) {
    const StereoSettings& s = *settings_;
    if (!s.inversionFix) {
        // With the fix off, a remaining turn unwinds in steps, at most about 20 blocks for a full
        // one, instead of jumping.
        inputRotation = std::max(inputRotation - kInversionStep, 0.0f);
        return;
    }
    if (phaseIn >= kInversionGood) {
        goodTime = 0.0f;
    } else {
        goodTime += dt;
    }
    bool increase = false;
    if (phaseIn > 1.0f - kInversionMargin) {
        badTime += dt;
        // Only an unbroken run counts, since one block at or below 0.875 clears badTime. At 21 ms
        // a block the delay is about 235 blocks.
        increase = badTime > kInversionDelay;
    } else {
        badTime = 0.0f;
    }
    if (increase) {
        inputRotation = std::min(inputRotation + kInversionStep, 1.0f);
    } else if (goodTime > kInversionRelease || inputRotation < 1.0f) {
        // A partial turn unwinds as soon as it stops growing, but a complete one is held until
        // goodTime passes 1 s. phaseIn is measured before the rotation, so an input that is still
        // inverted does not read as good.
        inputRotation = std::max(inputRotation - kInversionStep, 0.0f);
    }
}

// Treats a time offset between the channels as a phase difference that grows linearly with the bin
// number. Candidate slopes are scored, the best is refined between its neighbours, and
// azimuthCorrection follows it in limited moves before the left bins are turned.
void Stereo::azimuthStep(float* left, const float* right, int n, float rate) {
    const StereoSettings& s = *settings_;
    const int bins = std::min(n / 2, kMaxBins);
    // Going from 4096 to 2048 points doubles the carried slope, which keeps the same offset in
    // time.
    if (n != lastSize) {
        // The slope per bin scales with the bin spacing.
        azimuthCorrection *= static_cast<float>(lastSize) / static_cast<float>(n);
        lastSize = n;
    }
    const float df = rate / static_cast<float>(n);
    const float unit = df * 2.1008404e-05f; // slope per bin for 1 µm
    const float m = s.azimuthLimit * unit;
    // For n below 4096 the exponent is fractional, so the base must not be negative: at n = 2048
    // azimuthSpeed has to stay below about 1024.
    const float decay = std::pow(1.0f - static_cast<float>(n) * s.azimuthSpeed * 4.76837158e-7f,
                                 static_cast<float>(n) / 4096.0f);
    auto angle = [](float re, float im) {
        return std::fabs(re) < 1e-12f ? kPi / 2.0f : std::atan(im / re);
    };
    for (int k = 0; k < bins; ++k) {
        const float pl = left[2 * k] * left[2 * k] + left[2 * k + 1] * left[2 * k + 1];
        const float pr = right[2 * k] * right[2 * k] + right[2 * k + 1] * right[2 * k + 1];
        // The quieter channel sets the weight, so a bin present on one side only has no vote.
        weight_[k] = std::sqrt(std::min(pl, pr));
        // Modulo π, so a polarity inversion does not count.
        float d = angle(right[2 * k], right[2 * k + 1]) - angle(left[2 * k], left[2 * k + 1]);
        if (d > kPi / 2.0f) {
            d -= kPi;
        }
        if (d < -kPi / 2.0f) {
            d += kPi;
        }
        phaseDiff_[k] = d;
    }
    // Bins from 16 kHz up do not vote, which leaves 682 voters at n = 2048 and 48000 Hz, but they
    // are still turned by the correction.
    const int voting = std::min(bins, static_cast<int>(16000.0f * static_cast<float>(n) / rate));
    const float r = qualityMode == 2 ? 0.001f : qualityMode == 0 ? 0.0005f : 0.00075f;
    const float step = 3.0f * (4096.0f / static_cast<float>(n)) * r;
    int count = 0;
    // The window reaches past ±m because the two outermost candidates cannot win. The count test
    // keeps the writes inside search_.
    for (float x = -m - 0.003f; x < m + 0.0045f && count < kSearchRecords; x += step) {
        double e = 0.0;
        for (int k = 0; k < voting; ++k) {
            // The phase error reduced into [−π/2, π/2) in steps of π/65536.
            const auto i =
                static_cast<std::int32_t>((phaseDiff_[k] + static_cast<float>(k) * x) *
                                          (65536.0f / kPi));
            // The low 16 bits read as signed do the wrapping: an error of 0.75π is 49152, which
            // becomes −16384, or −0.25π.
            const auto w = static_cast<std::int16_t>(static_cast<std::uint16_t>(i & 0xFFFF));
            e += weight_[k] * std::abs(static_cast<int>(w));
        }
        search_[count].error = voting > 0 ? static_cast<float>(e * (kPi / 65536.0)) : 0.0f;
        search_[count].candidate = x;
        ++count;
    }
    float errors[kSearchRecords] = {};
    float ratios[kSearchRecords] = {};
    for (int c = 0; c < count; ++c) {
        errors[c] = search_[c].error;
    }
    const int best = rateCandidates(errors, count, ratios);
    const float bestRatio = best >= 1 ? ratios[best] : 0.0f;
    for (int c = 0; c < count; ++c) {
        search_[c].ratio = ratios[c];
    }
    // Applied before the new estimate and also without one, so for a positive speed the correction
    // fades while no candidate is convincing.
    azimuthCorrection *= decay;
    // The winner must lie below three quarters of the worst error on each side. A flat error curve
    // gives ratios near 1 and no estimate.
    if (best >= 1 && bestRatio < 0.75f) {
        const float dl = search_[best - 1].ratio - bestRatio;
        const float dr = search_[best + 1].ratio - bestRatio;
        float est = 0.0f;
        // In silence every error and ratio is 0, so both differences are 0 and the estimate stays
        // 0 instead of becoming 0 / 0.
        if (dl > 0.0f || dr > 0.0f) {
            const float f = dl / (dl + dr);
            // The steeper side pushes the estimate away from itself: ratios 0.9, 0.5 and 0.7 give
            // f = 2 / 3, a third of a step right of the best candidate.
            est = f * search_[best + 1].candidate + (1.0f - f) * search_[best - 1].candidate;
        }
        estimate = est;
        estimateValid = 1;
        const float maxMove = unit * s.azimuthSpeed * std::sqrt(static_cast<float>(n) / 4096.0f);
        azimuthCorrection += std::clamp(est - azimuthCorrection, -maxMove, maxMove);
    } else {
        estimateValid = 0;
    }
    // Needed even after the limited move, since the estimate can lie outside ±m and the limit may
    // have been lowered since the last block.
    azimuthCorrection = std::clamp(azimuthCorrection, -m, m);
    applied = azimuthCorrection;
    maxSlope = m;
    for (int k = 0; k < bins; ++k) {
        const float ang = static_cast<float>(k) * applied;
        const float c = std::cos(ang);
        const float sn = std::sin(ang);
        const float re = left[2 * k];
        const float im = left[2 * k + 1];
        // Turning left by −ang adds k times the slope to the right-minus-left difference, the same
        // term the search added.
        left[2 * k] = re * c + im * sn;
        left[2 * k + 1] = im * c - re * sn;
    }
}

// Divides each error by the smaller of the worst errors to its left and right, so a low ratio
// marks a dip with higher errors on both sides. Errors 4, 1, 3 give ratios 1.33, 0.33, 0.75 and
// best = 1. Returns −1 when there is no inner candidate to pick.
int Stereo::rateCandidates(const float* errors, int count, float* ratios) {
    if (count < 3) {
        return -1;
    }
    // Each candidate's error against the worst errors on its sides; the
    // outer two have one side only.
    float prefix = 1e-5f;
    for (int c = 0; c < count; ++c) {
        ratios[c] = prefix; // the worst error left of c, for now
        prefix = std::max(prefix, errors[c]);
    }
    float suffix = 1e-5f;
    for (int c = count - 1; c >= 0; --c) {
        const float leftWorst = ratios[c];
        const float side = c == 0 ? suffix : c == count - 1 ? leftWorst : std::min(leftWorst, suffix);
        ratios[c] = errors[c] / side;
        suffix = std::max(suffix, errors[c]);
    }
    int best = -1;
    // The outer candidates are left out because the caller reads both neighbours of the winner. On
    // a tie the first one stays.
    for (int c = 1; c <= count - 2; ++c) {
        if (ratios[c] < 100.0f && (best < 0 || ratios[c] < ratios[best])) {
            best = c;
        }
    }
    return best;
}

// side is the caller's scratch and is overwritten. When the turn is applied it must hold (1 <<
// order) + 2 floats, because the transform runs in place.
void Stereo::adjustSide(const FftBuffers& fft, float* side, const OverlapFrame& frame,
                        float* planar, float angle, float width) {
    bindFftBuffers(fft);
    if (!side || !planar || frame.order < 1 || frame.order > 12) {
        return;
    }
    const int n = std::min(frame.length, 1 << frame.order);
    float* left = planar;
    float* right = planar + kPlane;
    for (int i = 0; i < n; ++i) {
        side[i] = left[i] - right[i];
    }
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    if (std::fabs(angle) > 0.05f && spec && fftWork) {
        for (int i = n; i < (1 << frame.order) + 2; ++i) {
            side[i] = 0.0f;
        }
        platform::fftForwardInPlace(spec, side, fftWork);
        if (angle != 0.0f) {
            const float c = std::cos(angle * kPi);
            const float sn = std::sin(angle * kPi);
            for (int k = 0; k < n / 2; ++k) {
                const float re = side[2 * k];
                const float im = side[2 * k + 1];
                side[2 * k] = re * c + im * sn;
                side[2 * k + 1] = im * c - re * sn;
            }
        }
        platform::fftInverseInPlace(spec, side, fftWork);
    }
    const float half = 0.5f * width;
    for (int i = 0; i < n; ++i) {
        // mid is taken before either channel is overwritten. Width 1 without a turn gives the
        // input back, and width 0 gives mono.
        const float mid = (left[i] + right[i]) * 0.5f;
        left[i] = mid + side[i] * half;
        right[i] = mid - side[i] * half;
    }
}
