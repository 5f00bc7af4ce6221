/*
 * Smooths blocks of samples in place and reverses that smoothing, with a gain both directions
 * derive from samples already handled. process and invert first reset unusable state, then take
 * the gain from the current envelopes and advance these with the unfiltered sample. A change to
 * one loop needs its mirror in the other, or their states drift apart.
 */
#include "codec/PreFilter.h"

#include <algorithm>
#include <cmath>

namespace codec {

namespace {

constexpr double kHighDivisor = 1.644764842;
constexpr double kHighFeedback = 0.2159792992;
constexpr double kBandDivisor = 28.70646992;
constexpr double kB1 = 3.3547207868, kB2 = -4.2731170649, kB3 = 2.465807258, kB4 = -0.548193795;
constexpr float kRise = 0.00999999f;
constexpr float kDecay = 0.99f;
constexpr float kFloor = 0.001f;

// Runaway or non-finite state goes back to 0; a large negative value is held
// at the floor of the range.
void sanitiseValue(float& v) {
    // The range test is negated so that NaN, which fails both comparisons, also becomes 0.
    if (!(v > -4e27f && v < 4e27f))
        v = 0;
    else if (v < -3.9e27f)
        v = -3.9e27f;
}
void sanitiseValue(double& v) {
    if (!(v > -4e27 && v < 4e27))
        v = 0;
    else if (v < -3.9e27)
        v = -3.9e27;
}

} // namespace

float PreFilter::gain(float r) {
    if (1.0f > r)
        return 1.0f;
    // Joins the constant part without a step: r = 1 gives t = 20 / 20 = 1 and gain 1. For r = 10,
    // t is 38 / 119 and the gain about 0.54.
    const float t = ((r + r) + 20.0f + (-2.0f)) / ((r * 11.0f + 10.0f) + (-1.0f));
    return (1.0f - t) * t + t;
}

void PreFilter::sanitise() {
    sanitiseValue(previousOutput);
    sanitiseValue(envelopeHigh);
    sanitiseValue(envelopeBand);
    sanitiseValue(highInput);
    sanitiseValue(highOutput);
    for (int k = 0; k < 4; ++k) {
        sanitiseValue(bandInput[k]);
        sanitiseValue(bandOutput[k]);
    }
}

float PreFilter::followEnvelopes(float x) {
    const double u = static_cast<double>(x) / kHighDivisor;
    const double h = highOutput * kHighFeedback + (u - highInput);
    highInput = u;
    highOutput = h;
    envelopeHigh = std::min(std::fabs(static_cast<float>(h)) * kRise + envelopeHigh * kDecay, 1.0f);

    const double v = static_cast<double>(x) / kBandDivisor;
    // The shift comes afterwards, so bandInput[1] is still the input two samples back and
    // bandInput[3] the one four back. A constant input cancels: 1 - 2 + 1 = 0.
    const double y = kB1 * bandOutput[0] + kB2 * bandOutput[1] + kB3 * bandOutput[2] + kB4 * bandOutput[3] +
                     ((v - 2.0 * bandInput[1]) + bandInput[3]);
    bandInput[3] = bandInput[2];
    bandInput[2] = bandInput[1];
    bandInput[1] = bandInput[0];
    bandInput[0] = v;
    bandOutput[3] = bandOutput[2];
    bandOutput[2] = bandOutput[1];
    bandOutput[1] = bandOutput[0];
    bandOutput[0] = y;
    envelopeBand = std::min(std::fabs(static_cast<float>(y)) * kRise + envelopeBand * kDecay, 1.0f);
    return std::max(envelopeBand, kFloor);
}

void PreFilter::process(float* samples, std::size_t n) {
    sanitise();
    if (n == 0)
        return;
    float g = std::max(envelopeBand, kFloor);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = samples[i];
        // The gain must precede followEnvelopes: invert does not have x yet at this point and
        // could not reproduce a gain that depended on it.
        const float a = gain(ratio(g));
        g = followEnvelopes(x);
        const float o = (x - previousOutput) * a + previousOutput;
        previousOutput = o;
        samples[i] = o;
    }
}

void PreFilter::invert(float* samples, std::size_t n) {
    sanitise();
    if (n == 0)
        return;
    float g = std::max(envelopeBand, kFloor);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = samples[i];
        const float a = std::max(gain(ratio(g)), kFloor);
        const float x = (f - previousOutput) / a + previousOutput;
        // Keeps the filtered sample, because that is what process left in previousOutput.
        previousOutput = f;
        samples[i] = x;
        g = followEnvelopes(x);
    }
}

} // namespace codec
