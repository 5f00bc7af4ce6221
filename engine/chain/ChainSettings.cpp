#include "engine/chain/ChainSettings.h"

namespace chain {

void StereoSettings::reset(int mode) {
    static constexpr float kReduction[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    static constexpr float kLower[4] = {0.0f, 0.0f, 0.0f, 1000.0f};
    static constexpr float kUpper[4] = {0.0f, 0.0f, 0.0f, 1400.0f};
    static constexpr float kLimit[4] = {1.0f, 1.0f, 0.5f, 0.8888889f};
    *this = StereoSettings{};
    if (mode >= 0 && mode <= 3) {
        reduction[0] = reduction[1] = kReduction[mode];
        lowerPhaseFrequency = kLower[mode];
        upperPhaseFrequency = kUpper[mode];
        limitAngle = kLimit[mode];
    }
    level = -1.0f;
    frequency = 70.0f;
    const float fixed[9] = {60.0f, 0.2f, 0.4f, 0.125f, 1.0f, 5.0f, 0.05f, 0.25f, 1.2589254f};
    for (int i = 0; i < 9; ++i) {
        values[i] = fixed[i];
    }
}

} // namespace chain
