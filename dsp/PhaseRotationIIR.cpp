/*
 * Applies the rotator's phase curve in the time domain, with a short FIR cut from the curve's
 * impulse response. When a setting, the rate or the frame length changes, design makes new taps
 * and a gain per bin that makes up for the cut; process then filters each plane and applies those
 * gains in the spectrum. Each channel keeps its past inputs in a ring and its overlap in a store,
 * and only steps that the next frame will not repeat are kept in the ring.
 */
#include "dsp/PhaseRotationIIR.h"

#include "dsp/FftBuffers.h"
#include "dsp/ImpulseIIR.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kDesignOrder = 12;
constexpr int kDesignSize = 1 << kDesignOrder;
constexpr int kCentre = kDesignSize / 2;
// Wraps ring indices, negative ones included, which works only while kTaps is a power of two.
constexpr int kRingMask = ImpulseIIR::kTaps - 1;

/// Rotates bins 0 … count − 1 of a packed spectrum by the conjugate of (cos, sin).
void rotateBins(float* x, const float* cs, const float* sn, int count) {
    for (int k = 0; k < count; ++k) {
        const float re = x[2 * k];
        const float im = x[2 * k + 1];
        x[2 * k] = cs[k] * re + sn[k] * im;
        x[2 * k + 1] = cs[k] * im - sn[k] * re;
    }
}

/// Longest frame, and the most steps one frame can take (its stretches may
/// cover some samples twice when the overlap is longer than the hop).
constexpr int kMaxFrame = 1 << kDesignOrder;
constexpr int kMaxSteps = 2 * kMaxFrame;

} // namespace

#define LANES_LOOPS_HEADER "dsp/PhaseRotationIIRLoops.h"
#include "dsp/LaneLoops.h"

// Output i spans line[i] to line[i + taps], so the caller passes a line that starts taps places
// before the first output's own input and holds taps + count values.
void firAlongLine(const float* line, const float* tap, int taps, float* out, int count) {
    acrossWidths(count, wide::firOutputs<Lanes8>, base::firOutputs<Lanes4>,
                 base::firOutputs<Lanes1>, line, tap, taps, out);
}

PhaseRotationIIR::PhaseRotationIIR(const PhaseRotationIirSettings* settings)
    : settings_(settings) {
    setFftGeometry(12);
    filter = new ImpulseIIR();
    // Room for the t past inputs, with t at most kTaps, followed by the inputs of every step of
    // one frame.
    line_ = std::make_unique<float[]>(ImpulseIIR::kTaps + kMaxSteps);
    stretchOut_ = std::make_unique<float[]>(kMaxFrame);
    designRotation_ = new PhaseRotation(&designSettings_);
    for (float& g : binGain) {
        g = 1.0f;
    }
    PhaseRotationIIR::reset();
}

PhaseRotationIIR::~PhaseRotationIIR() {
    delete filter;
    delete designRotation_;
}

// Forgets the design keys, so the next process designs again: no valid frame has a rate of -1. The
// taps and designed_ stay, so the old response runs on if that design fails.
void PhaseRotationIIR::reset() {
    Audio::reset();
    cachedStart_ = cachedSmoothness_ = cachedRotations_ = 0.0f;
    cachedLength_ = 0;
    cachedLookAhead_ = cachedLookBack_ = -1;
    cachedRate_ = -1.0f;
}

const float* PhaseRotationIIR::taps() const {
    return filter ? filter->coefficients : nullptr;
}

int PhaseRotationIIR::tapCount() const {
    return filter ? filter->tapCount : 0;
}

// Cuts the taps and measures their gain error in three scratch buffers, handed back in reverse
// order of claiming. If a buffer is lacking it returns those it got, counts the failure and leaves
// taps and gains untouched; as process then stores no keys, the next frame tries again.
bool PhaseRotationIIR::design(const OverlapFrame& frame, const PhaseRotationSettings* rs) {
    const platform::FftSpec* spec = platform::fftSpec(kDesignOrder);
    float* h = claim_ss(frame.pool);
    float* kernel = claim_ss(frame.pool);
    float* impulse = claim_ss(frame.pool);
    if (!spec || !h || !kernel || !impulse || !fftWork) {
        for (float* b : {h, kernel, impulse}) {
            if (b) {
                release_ss(frame.pool, b);
            }
        }
        designFailures.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const int la = std::clamp(settings_ ? settings_->lookAhead : 32, 0, 100);
    const int lb = std::clamp(settings_ ? settings_->lookBack : 128, 0, 400);
    const int t = la + lb;
    filter->headTaps = la;
    filter->tailTaps = lb;
    filter->tapCount = t;

    // The rotator's impulse response, centred at 2,048, from the 4,096-point tables.
    designSettings_ = *rs;
    // designRotation_ reads designSettings_, so the copy has to come before this update. The
    // tables are always made at order 12, whatever the frame's order, and the caller's own tables
    // are not used.
    designRotation_->sampleRate = frame.sampleRate;
    designRotation_->setFftGeometry(kDesignOrder);
    designRotation_->updateCoefficients();
    std::memset(h, 0, sizeof(float) * (kDesignSize + 2));
    // The impulse sits in the middle so that the parts of the response before and after it both
    // fit without wrapping round.
    h[kCentre] = 1.0f;
    platform::fftForwardInPlace(spec, h, fftWork);
    rotateBins(h, designRotation_->cosTable, designRotation_->sinTable, kCentre);
    platform::fftInverseInPlace(spec, h, fftWork);

    float* tap = filter->coefficients;
    for (int j = 0; j < ImpulseIIR::kTaps; ++j) {
        // The taps are stored back to front, latest part of the response first. With la = 32 and
        // lb = 128, tap[0] is h[2176], tap[128] the centre h[2048] and tap[160] h[2016]; places
        // beyond t are zero.
        const int i = kCentre + lb - j;
        tap[j] = j <= t && i >= 0 ? h[i] : 0.0f;
    }

    // Gain correction: what the cut taps do to the magnitude, per frame bin.
    std::memset(kernel, 0, sizeof(float) * (kDesignSize + 2));
    std::memset(impulse, 0, sizeof(float) * (kDesignSize + 2));
    // A unit impulse through the same transform gives the reference magnitude, so the transform's
    // scale drops out of the ratio.
    impulse[0] = 1.0f;
    for (int j = 0; j <= t; ++j) {
        kernel[j] = tap[j];
    }
    // Only the measured copy is faded at its ends, not the taps that filter the sound. With la =
    // 32 the fade covers 16 taps per side, from about 0.01 up to 1.
    if (std::min(la, lb) >= 2) {
        const int h2 = std::min(la, lb) / 2;
        constexpr double kPi = 3.14159265358979323846;
        for (int i = 0; i < h2; ++i) {
            const float w = static_cast<float>(0.5 - 0.5 * std::cos(kPi * (i + 1) / h2));
            kernel[i] *= w;
            kernel[t - i] *= w;
        }
    }
    platform::fftForwardInPlace(spec, kernel, fftWork);
    platform::fftForwardInPlace(spec, impulse, fftWork);
    const int n = 1 << frame.order;
    const int q = kDesignSize / n;
    for (int b = 0; b <= n / 2; ++b) {
        double sk = 0.0;
        double si = 0.0;
        // Each frame bin compares sums over the design bins up to its neighbours on both sides,
        // which evens out ripple. For n = 1024, q is 4 and bin 10 takes design bins 36 to 44; the
        // ends are cut to 0 and 2,048.
        for (int j = std::max((b - 1) * q, 0); j <= std::min((b + 1) * q, kCentre); ++j) {
            sk += std::hypot(kernel[2 * j], kernel[2 * j + 1]);
            si += std::hypot(impulse[2 * j], impulse[2 * j + 1]);
        }
        const double g = sk > 0.0 ? si / sk : 2.0;
        binGain[b] = static_cast<float>(std::clamp(g, 0.5, 2.0));
    }
    binGain[0] = 1.0f;
    if (n / 2 >= 1) {
        // Eases from the fixed gain of 1 at bin 0 into the measured ones: a gain of 2 becomes 1.5
        // here.
        binGain[1] = 0.5f * binGain[1] + 0.5f;
    }
    release_ss(frame.pool, impulse);
    release_ss(frame.pool, kernel);
    release_ss(frame.pool, h);
    ++designs_;
    designed_ = true;
    return true;
}

void PhaseRotationIIR::process(const FftBuffers& fft, const OverlapFrame& frame, float* planar,
                               int channels, const PhaseRotation& rotation,
                               std::uint8_t* channelOrderToggle) {
    bindFftBuffers(fft);
    const OverlapWindows* w = frame.windows;
    if (!filter || !designRotation_ || !w || frame.order < 1 || frame.order > kDesignOrder ||
        frame.length != (1 << frame.order) || !planar) {
        return;
    }
    setFrameGeometry(frame);
    static const PhaseRotationSettings kDefaults{};
    const PhaseRotationSettings* rs = rotation.settings() ? rotation.settings() : &kDefaults;
    const int n = frame.length;
    // The settings are compared as written, before design limits them, so an out-of-range value
    // does not cause a new design on each frame.
    const int la = settings_ ? settings_->lookAhead : 32;
    const int lb = settings_ ? settings_->lookBack : 128;
    if (rs->startFrequency != cachedStart_ || rs->startSpeed != cachedSpeed_ ||
        rs->smoothness != cachedSmoothness_ || rs->rotations != cachedRotations_ ||
        frame.sampleRate != cachedRate_ || n != cachedLength_ || la != cachedLookAhead_ ||
        lb != cachedLookBack_) {
        if (design(frame, rs)) {
            cachedStart_ = rs->startFrequency;
            cachedSpeed_ = rs->startSpeed;
            cachedSmoothness_ = rs->smoothness;
            cachedRotations_ = rs->rotations;
            cachedRate_ = frame.sampleRate;
            cachedLength_ = n;
            cachedLookAhead_ = la;
            cachedLookBack_ = lb;
        }
    }
    // Until a first design has succeeded the frame passes through unchanged.
    if (!designed_) {
        return;
    }
    const float* a = w->analysis();
    const float* v = w->synthesis();
    const float* inverseA = w->tailFadeWindow();
    const float* inverseSum = w->heavyOverlapWindow();
    const int ov = frame.overlap;
    const int ov2 = frame.normOverlap;
    const int hop = n - ov;
    const int t = filter->tapCount;
    const float* tap = filter->coefficients;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);

    forEachPlane(planar, std::min(channels, 2), channelOrderToggle, [&](float* x, int c) {
        float* mem = filter->overlapStore[c];
        float* ring = filter->history[c];
        std::int32_t& pos = filter->historyPos[c];
        // The ring runs one step per sample: each step writes its input and
        // takes the FIR over the newest t + 1 inputs. Here every input goes
        // in step order onto one line after the ring's last t values, a
        // stretch of the frame at a time (a stretch's inputs never read its
        // own outputs), and the FIR runs along the line.
        float* line = line_.get();
        const std::int32_t start = pos;
        // The ring holds inputs, not outputs, so after a redesign with another t the new taps
        // still find their past here.
        for (int i = 0; i < t; ++i)
            line[i] = ring[(start - t + i) & kRingMask];
        int steps = 0;
        int kept = 0; // the steps the ring keeps for the next frame
        // Collects all inputs of a stretch before finish writes any output, as both work on x.
        // Advancing steps lets the next stretch see this one's inputs as its past.
        auto stretch = [&](int from, int to, auto&& input, auto&& finish) {
            if (to <= from)
                return;
            float* u = line + t + steps;
            for (int k = from; k < to; ++k)
                u[k - from] = input(k);
            float* y = stretchOut_.get();
            firAlongLine(line + steps, tap, t, y, to - from);
            for (int k = from; k < to; ++k)
                finish(k, y[k - from]);
            steps += to - from;
        };
        auto windowed = [&](int k, float y) { x[k] = y * a[k]; };
        if (!frame.wideOverlap) {
            stretch(
                0, ov,
                [&](int k) {
                    // The head is crossfaded with the previous frame's tail, read from the store.
                    // With n = 4096 and both overlaps 1024, position 0 meets mem[3072]; the tail
                    // stretch overwrites that part only later.
                    const float in = x[k];
                    const float y = in * v[k] + mem[n - ov2 + k] * v[n - ov2 + k];
                    mem[k] = in;
                    return y;
                },
                windowed);
            stretch(
                ov, n - ov2,
                [&](int k) {
                    mem[k] = x[k];
                    return x[k];
                },
                [&](int k, float y) { x[k] = y; });
            // The tail after this point is provisional, as the next frame feeds the same samples
            // again as its head. In the example above 3,072 steps are kept, exactly one hop.
            kept = steps;
            stretch(
                std::max(n - ov2, 0), n,
                [&](int k) {
                    const float in = x[k];
                    mem[k] = in;
                    // The next frame's share is still missing, so the tail is brought to full
                    // level by undoing the analysis window.
                    return in * inverseA[k];
                },
                windowed);
        } else {
            const int m = std::max(n - ov2, ov);
            auto overlapped = [&](int k) {
                // Here mem holds running sums instead of plain inputs. Positions must ascend,
                // since mem[k + hop] has to be read before it is overwritten. With n = 4096 and a
                // hop of 1024, a sample at 4000 is added again at 2976, 1952 and 928, where its
                // sum is complete and its step is kept.
                const float s = v[k] * x[k] + mem[k + hop];
                mem[k] = s;
                return s * inverseSum[k];
            };
            stretch(0, hop, overlapped, windowed);
            kept = steps;
            stretch(hop, m, overlapped, windowed);
            stretch(
                m, n,
                [&](int k) {
                    // These newest positions have no earlier sum, so each starts a new one.
                    const float s = v[k] * x[k];
                    mem[k] = s;
                    return s * inverseSum[k];
                },
                windowed);
        }
        // The ring as the kept steps left it, for the next frame.
        for (int j = 0; j < kept; ++j)
            ring[(start + j) & kRingMask] = line[t + j];
        // The next frame's first input goes here, over the place where the first provisional step
        // would have been.
        pos = (start + kept) & kRingMask;
        std::memcpy(filter->historySaved[c], ring, sizeof(float) * ImpulseIIR::kTaps);
        filter->historyPosSaved[c] = pos;

        // The cut taps' magnitude error, undone bin by bin.
        if (spec && fftWork) {
            platform::fftForwardInPlace(spec, x, fftWork);
            if (n >= 2) {
                // Real gains change the magnitude and leave the phase as the taps made it. The bin
                // at n/2 is not scaled.
                for (int b = 0; b < n / 2; ++b) {
                    x[2 * b] *= binGain[b];
                    x[2 * b + 1] *= binGain[b];
                }
            }
            platform::fftInverseInPlace(spec, x, fftWork);
        }
    });
}
