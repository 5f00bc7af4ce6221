/*
 * Zeroes all filter arrays at construction; a later reset clears only the overlap store among
 * them, so coefficients and both histories survive.
 */
#include "dsp/ImpulseIIR.h"

#include <cstring>

ImpulseIIR::ImpulseIIR() {
    std::memset(coefficients, 0, sizeof coefficients);
    std::memset(history, 0, sizeof history);
    std::memset(historySaved, 0, sizeof historySaved);
    streamLatency = 0;
    ImpulseIIR::reset();
}

void ImpulseIIR::reset() {
    Audio::reset();
    std::memset(overlapStore, 0, sizeof overlapStore);
    headTaps = 20;
    tailTaps = 112;
}
