/*
 * Builds the chain's settings set, keeps its internal pointers on its own members and spreads the
 * wideband compressor's values to the records that depend on it. Construction and copying both end
 * up with pointers set by pointRecords, while the band records made by the init calls are given
 * back in the destructor.
 */
#include "engine/chain/ChainSettings.h"

#include <algorithm>

namespace chain {

ChainSettings::ChainSettings() {
    pointRecords();
    inputClipSettings.setDefaults();
    ndMultiband.init(kNdMultiband3Construction);
    peMultiband.init(kPeMultiband3Construction);
    micMultiband.init(kMicMultiband3Construction);
    // Runs after init, because the preset is written over the construction values.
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
    // Copying a set onto itself would change nothing, so it stops here.
    if (this == &from)
        return;
    *this = from;
    // Without this step the compressors would go on using the common records of the source set,
    // and would dangle once that set is destroyed.
    pointRecords();
}

void ChainSettings::takeOverWideband() {
    Multiband3Settings& ms = lowMultiband;
    const Compressor2Settings* w = ms.compressor2Bands[1];
    if (!w)
        return;
    // Done before the band count is looked at, so the mirror compressor follows in the one-band
    // case too.
    if (lowCompressor.follow) {
        Compressor2Settings& to = lowCompressor;
        std::copy_n(w->switches, 4, to.switches);
        std::copy_n(&w->detector[0][0], 24, &to.detector[0][0]);
        std::copy_n(w->timing, 5, to.timing);
        to.linkFlag = w->linkFlag;
        // These two switches are fixed for the mirror; they lie outside the four copied above, so
        // the copy can't undo them.
        to.switches[7] = false;
        to.switches[15] = true;
    }
    if (ms.bandCount == 1) {
        ms.compressor2Bands[1]->singleBandFlag = ms.singleBandFlag;
        return;
    }
    const int n = std::clamp(ms.bandCount, 0, Multiband3Settings::kBands);
    // With bandCount 5, used is 6 when anyRatioLimit(5) holds and 5 otherwise; the cap keeps k
    // inside the band array.
    const int used = std::min(n + (ms.anyRatioLimit(n) ? 1 : 0), kMaxMultibandBands);
    for (int k = 0; k < used; ++k) {
        Compressor2Settings* to = ms.compressor2Bands[k];
        // Band 1 is the source itself, and a band without a record is skipped.
        if (k == 1 || !to || to == w)
            continue;
        std::copy_n(w->shape, 21, to->shape);
        if (w->common && to->common)
            std::copy_n(w->common->values, 9, to->common->values);
        // The table is copied only when one of the two versions differs; taking over both versions
        // lets the next run skip it.
        if (to->curveVersion[0] != w->curveVersion[0] ||
            to->curveVersion[1] != w->curveVersion[1]) {
            std::copy_n(w->curveTable, kCompressorCurvePoints, to->curveTable);
            to->curveVersion[0] = w->curveVersion[0];
            to->curveVersion[1] = w->curveVersion[1];
        }
    }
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
