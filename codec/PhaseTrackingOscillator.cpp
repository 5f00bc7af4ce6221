#include "codec/PhaseTrackingOscillator.h"

#include "platform/Lanes.h"

#include <cmath>

namespace codec {

namespace {

constexpr float kPi = 3.1415927f;
/// The correction is the error's sine scaled to at most 2^-18 cycle a sample.
constexpr float kLoopScale = 262144.0f;

/// sqrt(s) to about 12 significant bits: the reciprocal of the processor's
/// reciprocal-square-root estimate (0 for 0).
float fastMagnitude(float s) {
    if (!(s > 0.0f))
        return 0.0f;
    return 1.0f / lanes::Lanes1::rootReciprocalEstimate(s);
}

} // namespace

void PhaseTrackingOscillator::process(float sample) {
    if (!std::isfinite(sample))
        sample = 0.0f;
    loopPhase[0] += frequency;
    loopPhase[1] += frequency + frequency;
    step(0, sample);
    step(1, sample * sample);
}

void PhaseTrackingOscillator::step(int k, float u) {
    const float angle = (loopPhase[k] + loopPhase[k]) * kPi;
    const float s = sinf(angle);
    const float c = cosf(angle);
    accSin[k] += s * u;
    accCos[k] += c * u;
    if (wrapped[k]) {
        // A cycle ended: drop its polarity, so a symbol whose sign changes
        // from cycle to cycle pulls the loop like a steady one.
        wrapped[k] = false;
        if (accSin[k] < 0.0f) {
            accSin[k] = -accSin[k];
            accCos[k] = -accCos[k];
        }
        const std::uint64_t pos = historyPos[k];
        sumSin[k] = sumSin[k] - historySin[k][pos] + accSin[k];
        sumCos[k] = sumCos[k] - historyCos[k][pos] + accCos[k];
        historySin[k][pos] = accSin[k];
        historyCos[k][pos] = accCos[k];
        historyPos[k] = (pos + 1) & (kHistory - 1);
        accSin[k] = 0.0f;
        accCos[k] = 0.0f;
    }
    const float m = fastMagnitude(sumSin[k] * sumSin[k] + sumCos[k] * sumCos[k]);
    if (m > 0.0f)
        loopPhase[k] += sumCos[k] / ((m + 1e-6f) * kLoopScale);
    if (loopPhase[k] >= 1.0f) {
        loopPhase[k] -= 1.0f;
        wrapped[k] = true;
    }
}

float PhaseTrackingOscillator::phase() const {
    // Loop 1 gives the phase to within half a cycle; take the point of its
    // quarter-cycle grid nearest to loop 0.
    const float v = (loopPhase[1] + 0.75f) * 0.5f;
    const int k = static_cast<int>((loopPhase[0] - v + 1.125f) * 4.0f);
    return fmodf(static_cast<float>(k) * 0.25f + v, 1.0f);
}

} // namespace codec
