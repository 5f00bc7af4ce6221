#include "engine/chain/ChainSettings.h"

namespace chain {

ChainSettings::ChainSettings() {
    stereoCompressor.common = &stereoCompressorCommon;
    lowCompressor.common = &lowCompressorCommon;
    agcCompressor.params = &agcCompressorCommon;
    agcCompressor2.common = &agcCompressor2Common;
    bassCompressor.common = &bassCompressorCommon;
    singlebandCompressor.params = &singlebandCompressorCommon;
    singlebandCompressor2.common = &singlebandCompressor2Common;
    micAgc.common = &micAgcCommon;
    micSingleband.common = &micSinglebandCommon;
    agc.levels = &agcLevels;
    agc.emphasisSettings = &agcEmphasis;
    ndMultiband.init(kNdMultiband3Construction);
    peMultiband.init(kPeMultiband3Construction);
    micMultiband.init(kMicMultiband3Construction);
    micMultiband.applyMicrophonePreset();
    lowMultiband.init(kLowMultiband3Construction);
    agcSectionMultiband.init(kAgcSectionMultiband3Construction);
    multiband3.init(kMainMultiband3Construction);
    lateMultiband3.init(kLateMultiband3Construction);
}

ChainSettings::~ChainSettings() {
    ndMultiband.release();
    peMultiband.release();
    micMultiband.release();
    lowMultiband.release();
    agcSectionMultiband.release();
    multiband3.release();
    lateMultiband3.release();
}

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
