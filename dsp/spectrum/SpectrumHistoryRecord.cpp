#include "dsp/spectrum/SpectrumHistoryRecord.h"

#include <algorithm>
#include <cmath>

namespace {

float magnitude(const float* spectrum, int bin) {
    const float re = spectrum[2 * bin];
    const float im = spectrum[2 * bin + 1];
    return std::sqrt(re * re + im * im);
}

} // namespace

float magnitudeSpectrumGrouped(const float* spectrum, SpectrumHistoryRecord& record, int n) {
    float largest = 0.0f;
    if (n > 512) {
        const int group = n >> 9;
        // Counts that are not a power of two could give more than 512 groups.
        const int groups = std::min(n / group, 512);
        for (int k = 0; k < groups; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < group; ++j) {
                sum += magnitude(spectrum, k * group + j);
            }
            record.values[k] = sum;
            largest = std::max(largest, sum);
        }
        record.values[groups] = 0.0f;
        record.values[SpectrumHistoryRecord::kCountIndex] = static_cast<float>(groups);
        return largest;
    }
    for (int k = 0; k <= n; ++k) {
        record.values[k] = magnitude(spectrum, k);
        largest = std::max(largest, record.values[k]);
    }
    record.values[SpectrumHistoryRecord::kCountIndex] = static_cast<float>(n);
    return largest;
}
