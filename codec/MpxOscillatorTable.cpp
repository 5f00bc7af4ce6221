#include "codec/MpxOscillatorTable.h"

#include <cmath>

namespace codec {

MpxOscillatorTable::MpxOscillatorTable() {
    constexpr double kPi = 3.141592653589793;
    constexpr double kHalfPi = 1.5707963267948966;
    for (int i = 0; i < kEntries; ++i) {
        const double x = i * (1.0 / kPoints);
        const double a = kPi * x;
        entries[i][0] = static_cast<float>(std::sin(2 * a));
        entries[i][1] = static_cast<float>(std::sin(4 * a));
        entries[i][2] = static_cast<float>(std::sin(6 * a));
        entries[i][3] = static_cast<float>(std::sin(4 * kPi * (x + 0.125)));
        cos6[i] = static_cast<float>(std::sin(6 * a + kHalfPi));
    }
}

float MpxOscillatorTable::lookup(int column, float phase) const {
    const float t = phase * static_cast<float>(kPoints);
    const int i = static_cast<int>(t);
    const float f = t - static_cast<float>(i);
    const int next = (i + 1) & (kPoints - 1);
    return f * entries[next][column] + (1.0f - f) * entries[i][column];
}

void MpxOscillatorTable::lookupHarmonics(float phase, float& sin2, float& sin4, float& sin6) const {
    sin2 = lookup(0, phase);
    sin4 = lookup(1, phase);
    sin6 = lookup(2, phase);
}

std::array<float, 4> MpxOscillatorTable::lookupAll(float phase, float& cos6Out) const {
    const float t = phase * static_cast<float>(kPoints);
    const int i = static_cast<int>(t);
    const float f = t - static_cast<float>(i);
    const float g = 1.0f - f;
    std::array<float, 4> out;
    for (int c = 0; c < 4; ++c)
        out[c] = f * entries[i + 1][c] + g * entries[i][c];
    cos6Out = f * cos6[i + 1] + g * cos6[i];
    return out;
}

} // namespace codec
