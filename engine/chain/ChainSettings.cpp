#include "engine/chain/ChainSettings.h"

namespace chain {

ChainSettings::ChainSettings() {
    pointRecords();
    inputClipSettings.setDefaults(true);
    ndMultiband.init(kNdMultiband3Construction);
    peMultiband.init(kPeMultiband3Construction);
    micMultiband.init(kMicMultiband3Construction);
    micMultiband.applyMicrophonePreset();
    lowMultiband.init(kLowMultiband3Construction);
    agcSectionMultiband.init(kAgcSectionMultiband3Construction);
    multiband3.init(kMainMultiband3Construction);
    lateMultiband3.init(kLateMultiband3Construction);
    stereo.setPhaseIssuesDefaults();
    // The clipping section's stereo records: the mono-compatibility and the
    // streaming reductions' own defaults.
    threadStereoA.reset(2);
    threadStereoB.reset(3);
}

void ChainSettings::copyValues(const ChainSettings& from) {
    if (this == &from)
        return;
    *this = from;
    pointRecords();
}

void ChainSettings::pointRecords() {
    stereoCompressor.common = &stereoCompressorCommon;
    lowCompressor.common = &lowCompressorCommon;
    agcCompressor.params = &agcCompressorCommon;
    agcCompressor2.common = &agcCompressor2Common;
    bassCompressor.common = &bassCompressorCommon;
    singlebandCompressor.params = &singlebandCompressorCommon;
    singlebandCompressor2.common = &singlebandCompressor2Common;
    bs412Compressor2Settings.common = &bs412Compressor2Common;
    bs412.compressorSettings = &bs412Compressor2Settings;
    micAgc.common = &micAgcCommon;
    micSingleband.common = &micSinglebandCommon;
    agc.levels = &agcLevels;
    agc.emphasisSettings = &agcEmphasis;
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

} // namespace chain
