/*
 * Condenses one spectrum into a history record small enough to keep many of. Both entry points
 * pass a per-bin magnitude function to one template, so a packed complex spectrum and ready
 * magnitudes are grouped by the same arithmetic.
 */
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

namespace {

/// The grouping both entry points share; `at(k)` is bin k's magnitude.
template <typename Magnitude>
float grouped(SpectrumHistoryRecord& record, int n, Magnitude&& at) {
    float largest = 0.0f;
    // With n = 2048 a group is 4 bins: 512 sums fill indices 0 to 511 and index 512 gets the
    // closing 0.
    if (n > 512) {
        const int group = n >> 9;
        // Counts that are not a power of two could give more than 512 groups.
        const int groups = std::min(n / group, 512);
        for (int k = 0; k < groups; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < group; ++j) {
                sum += at(k * group + j);
            }
            record.values[k] = sum;
            largest = std::max(largest, sum);
        }
        record.values[groups] = 0.0f;
        record.values[SpectrumHistoryRecord::kCountIndex] = static_cast<float>(groups);
        return largest;
    }
    for (int k = 0; k <= n; ++k) {
        record.values[k] = at(k);
        largest = std::max(largest, record.values[k]);
    }
    // As in the grouped case, the count leaves out the closing value, here bin n at index n.
    // Entries between it and the count keep what the record held before.
    record.values[SpectrumHistoryRecord::kCountIndex] = static_cast<float>(n);
    return largest;
}

} // namespace

float magnitudeSpectrumGrouped(const float* spectrum, SpectrumHistoryRecord& record, int n) {
    return grouped(record, n, [spectrum](int k) { return magnitude(spectrum, k); });
}

float magnitudesGrouped(const float* magnitudes, SpectrumHistoryRecord& record, int n) {
    return grouped(record, n, [magnitudes](int k) { return magnitudes[k]; });
}
