#include "codec/CodecWindow.h"

#include <cmath>

namespace codec {

float raisedCosinePower(std::int32_t index, std::int32_t length, float exponent) {
    // One rounding per step, in this order: a receiver builds the same table.
    float x = static_cast<float>(index);
    x = x + x;
    x = x + 1.0f;
    x = x / static_cast<float>(length);
    x = x * 3.1415927f;
    const float half = 0.5f * cosf(x);
    const float y = 0.5f - half;
    const float z = powf(y, exponent);
    return z > 1e-13f ? z : 1e-13f;
}

} // namespace codec
