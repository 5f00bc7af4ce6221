#pragma once
// Multiband records for the block tests, the chain tests and the benchmark.

#include "dsp/Multiband2Settings.h"

namespace mbtest {

/// Ten band frequencies in Hz, also the first frequencies of a smaller record.
constexpr float kBandFrequencies[10] = {60, 150, 300, 600, 1200, 2400, 4000, 6500, 10000, 15000};

/// Writes one limiter setting into every band of a multiband record (its
/// other fields stay): threshold, attack, release and clip level per band,
/// no knee, no total cap or notch lifting, the stereo law at ratio 1 and
/// width 1, unit band gains and the band frequencies above.
template <class Record>
void setLimiter(Record& r, float threshold, float attack, float release = 0.0001f,
                float clipLevel = 20.0f) {
    constexpr int n = Record::kArraySize;
    for (int k = 0; k < n; ++k) {
        r.threshold[k] = threshold;
        r.attack[k] = attack;
        r.release[k] = release;
        r.clipLevel[k] = clipLevel;
    }
    r.knee = 0.0f;
    r.totalLevel = r.levelReference = r.widthFactor = r.spreadLimit = 1.0f;
    r.maxRatio = -1.0f;
    r.spreadFirstBand = 2;
    r.spreadLastBand = 8;
    for (int k = 0; k < n - 1; ++k) {
        r.bandGain[k] = 1.0f;
        r.bandFrequency[k] = kBandFrequencies[k % 10];
    }
}

} // namespace mbtest
