#include "dsp/MergeSortFloats.h"

#include <cstring>

void mergeSortFloats(float* values, float* scratch, std::int32_t first, std::int32_t last) {
    if (last <= first) {
        return;
    }
    // Short runs merge faster by insertion; the result is the same stable order.
    if (last - first < 16) {
        for (std::int32_t i = first + 1; i <= last; ++i) {
            const float v = values[i];
            std::int32_t j = i - 1;
            while (j >= first && values[j] > v) {
                values[j + 1] = values[j];
                --j;
            }
            values[j + 1] = v;
        }
        std::memcpy(scratch + first, values + first, sizeof(float) * (last - first + 1));
        return;
    }
    // Halves as (first + last) / 2, truncated toward zero, without overflow.
    const auto mid = static_cast<std::int32_t>((std::int64_t{first} + last) / 2);
    mergeSortFloats(values, scratch, first, mid);
    mergeSortFloats(values, scratch, mid + 1, last);
    std::int32_t a = first;
    std::int32_t b = mid + 1;
    std::int32_t out = first;
    while (a <= mid && b <= last) {
        // Take the right element only when it is strictly smaller: stable.
        if (values[a] > values[b]) {
            scratch[out++] = values[b++];
        } else {
            scratch[out++] = values[a++];
        }
    }
    while (a <= mid) {
        scratch[out++] = values[a++];
    }
    while (b <= last) {
        scratch[out++] = values[b++];
    }
    std::memcpy(values + first, scratch + first, sizeof(float) * (last - first + 1));
}
