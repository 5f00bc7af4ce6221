/*
 * Produces a test signal sample by sample from one running phase. nextSample first settles the
 * frequency (fixed, chosen or swept), advances the phase, then shapes it into a sine, square or
 * sawtooth. The phase survives a change of type or frequency, so the position in the period
 * carries on. The sweeps share one frequency and factor, so changing between them continues from
 * the current frequency.
 */
#include "dsp/Calibrate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFullScale = 32767.0f;

// nextSample passes only types 3 to 8, so the default case is kToneBessel5.
float fixedFrequency(int type) {
    switch (type) {
    case kTone400:
        return 400.0f;
    case kToneBessel1:
        return 5023.11f;
    case kToneBessel2:
        return 6360.78f;
    case kToneBessel3:
        return 8665.62f;
    case kToneBessel4:
        return 13587.0f;
    default:
        return 31189.4f;
    }
}

} // namespace

Calibrate::Calibrate() {
    Calibrate::reset();
}

void Calibrate::reset() {
    Audio::reset();
    calibrationPhase = 0.0;
    calibrationShare = 0.0f;
    sweepFrequency = 400.0f;
    sweepFactor = 1.0f;
}

float Calibrate::nextSample(float rate, const TestToneSettings& tone) {
    const int type = tone.toneType;
    const float toneFrequency = tone.toneFrequency;

    float f;
    if (type == kToneSweep30To60k || type == kToneSweep10To80k) {
        const bool wide = type == kToneSweep10To80k;
        // Well below the offset the sweep moves almost linearly in Hz, well above it almost
        // exponentially; without it the lowest frequencies would take far longer.
        const float offset = wide ? 64.0f : 512.0f;
        const float lower = wide ? 10.0f : 30.0f;
        const float upper = wide ? 80000.0f : 60000.0f;
        const float r = sweepFactor;
        // f + offset grows (or shrinks) by 1 + 0.5/R per sample: e^0.5 per second.
        sweepFrequency = sweepFrequency * r + (r - 1.0f) * offset;
        f = sweepFrequency;
        const float up = 1.0f + 0.5f / rate;
        // A factor of 1 marks a sweep not yet started: the first sample stays at 400 Hz and sets
        // the upward direction. Between the limits the factor is kept, so the direction holds
        // until a limit is passed.
        if (r == 1.0f || f < lower) {
            sweepFactor = up;
        } else if (f > upper) {
            sweepFactor = 1.0f / up;
        }
    } else if (type >= kTone400 && type <= kToneBessel5) {
        f = fixedFrequency(type);
    } else {
        f = toneFrequency;
    }

    const float inc = f / rate;
    float p = phase + inc;
    if (p > 1.0f) {
        p -= 1.0f;
    }
    // Stored before the shape is chosen, because bandLimitedSquare and sawtooth read the member.
    phase = p;

    // At 48 kHz the trapezoid serves below 96 Hz, the Fourier sum below 1,200 Hz and the plain
    // sine from there up.
    if (type == kToneSquare && inc < 0.002f) {
        // Trapezoid: half-sine edges of 5 % of the period each.
        if (p < 0.025f)
            return kFullScale * std::sin(62.831856f * p);
        if (p <= 0.475f)
            return kFullScale;
        if (p < 0.525f)
            return kFullScale * std::sin(31.415928f - 62.831856f * p);
        if (p <= 0.975f)
            return -32768.0f;
        // The angle runs from −π/2 at p = 0.975 to 0 at p = 1, where the first edge takes over at
        // zero.
        return kFullScale * std::sin(62.831856f * p - 62.831856f);
    }
    if (type == kToneSquare && inc < 0.025f) {
        return bandLimitedSquare(rate, toneFrequency);
    }
    if (type == kToneSawtoothPause || type == kToneSawtoothFlatBottom) {
        return sawtooth(type);
    }
    return kFullScale * std::sin(kTwoPi * p);
}

float Calibrate::bandLimitedSquare(float rate, float toneFrequency) const {
    const float x = kTwoPi * phase;
    const float s = std::sin(x);
    const int h = static_cast<int>(rate / std::max(0.01f, toneFrequency));
    // k bounds the harmonics to those below half the rate: 48,000 / 1,000 gives h = 48 and k = 24.
    const int k = h > 10001 ? 5000 : h / 2;
    // Near the zero crossings only (|sin x| <= c) the Fourier sum is needed; the
    // threshold shrinks as more harmonics fit below the Nyquist frequency.
    const double log2k = std::log(static_cast<double>(k)) * 1.4426950408889634;
    // For k = 24 this clamps to 1 and the sum runs for every sample; for k = 100 it is about 0.67.
    const float c = std::clamp(static_cast<float>(2.0 - 0.2 * log2k), 0.025f, 1.0f);
    float v;
    if (s > c) {
        v = 1.0f;
    } else if (s < -c) {
        v = -1.0f;
    } else {
        v = s;
        const float kf = static_cast<float>(k);
        for (int n = 3; n < k; n += 2) {
            // The taper towards the highest harmonic reduces ringing at the edges; short sums get
            // the steeper, squared one.
            const float w = 1.0f - static_cast<float>(n - 1) / kf;
            const float g = k >= 51 ? w : w * w;
            v += g * std::sin(static_cast<float>(n) * x) / static_cast<float>(n);
        }
    }
    // The odd-harmonic sum of a square wave settles at π/4, so 4/π brings it to full scale.
    return kFullScale * std::clamp(1.2732395f * v, -1.0f, 1.0f);
}

float Calibrate::sawtooth(int type) const {
    const float a = positiveLevel;
    const float b = negativeLevel;
    // Zero for the first tenth of the period, then a ramp to 1.
    const float q = std::max(0.0f, phase * 1.1111112f - 0.11111112f);
    float span;
    float top;
    if (type == kToneSawtoothPause) {
        span = a + b;
        top = a / (a + b);
    } else {
        // The swing is symmetric about zero at the larger level; with a = 1.25 and b = 1 the final
        // clamp cuts the lower half flat at −1.
        span = 2.0f * std::max(a, b);
        top = 0.5f;
    }
    float y = q > top ? q - 1.0f : q;
    // Within a thirtieth of the period on each side of the jump the curve bends to zero.
    if (y > top - 0.03333333f) {
        // t runs from 0 to 1 at the jump, where cos(π/2) brings the value to zero; the other
        // branch mirrors this after the jump.
        const float t = (y - top) * 30.000002f + 1.0f;
        const float t2 = t * t;
        y = (1.0f - t2) * y + t2 * top * std::cos(kPi * 0.5f * t2);
    } else if (y < top - 0.9666667f) {
        const float t = (top - 0.9666667f - y) * 30.000002f;
        const float t2 = t * t;
        y = (1.0f - t2) * y + t2 * (top - 1.0f) * std::cos(kPi * 0.5f * t2);
    }
    float sample = span * kFullScale * y * 1.0280299f;
    sample = std::min(sample, kFullScale * a);
    sample = std::max(sample, -kFullScale * b);
    return sample;
}
