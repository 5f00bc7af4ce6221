// Group 4 of the two settings passes: which processing setting each value of
// the microphone chain's pages lands in. One table serves both directions,
// so a setting pass D writes is the one pass C shows. Values no block reads
// have no row here: neither pass touches them, so they keep what the
// settings file or the operator gave them.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/sync/MicrophoneChainPages.h"
#include "params/sync/SettingValue.h"
#include "params/sync/SettingsPasses.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

/// Where the values of elements `first` .. `first` + `count` - 1 live: entry
/// i of a setting (null record: none in this block).
struct Binding {
    int first;
    int count;
    bool (*get)(const ProcessingSettings&, int i, double& v);
    void (*set)(ProcessingSettings&, int i, double v);
};

/// The curves' laws follow their ratios and maximum ratios: the wideband
/// compressor's, and band i's of the multiband.
void followWidebandRatio(ProcessingSettings& s, int) {
    s.micSingleband.followMaximumRatio(s.micSinglebandCommon.ratio);
}
void followBandRatio(ProcessingSettings& s, int i) {
    Compressor2Settings* c = s.micMultiband.compressor2Bands[i];
    const CompressorCommonSettings* k = s.micMultiband.commonBands[i];
    if (c != nullptr && k != nullptr)
        c->followMaximumRatio(k->ratio);
}

// A field of the settings block, `expr` naming entry i; `then` runs after
// each store.
#define FIELD_THEN(first, count, expr, then)                                                       \
    Binding {                                                                                      \
        first, count,                                                                              \
            [](const ProcessingSettings& s, int i, double& v) {                                   \
                (void)i;                                                                           \
                v = static_cast<double>(s.expr);                                                   \
                return true;                                                                       \
            },                                                                                     \
            [](ProcessingSettings& s, int i, double v) {                                           \
                (void)i;                                                                           \
                s.expr = settingOf<std::remove_reference_t<decltype(s.expr)>>(v);                  \
                then(s, i);                                                                        \
            }                                                                                      \
    }
// A field of band i's record of the microphone multiband (`records`: its
// common records or its second-generation compressor records); `then` runs
// after each store.
#define BAND_THEN(first, records, field, then)                                                     \
    Binding {                                                                                      \
        first, mic::kBands,                                                                        \
            [](const ProcessingSettings& s, int i, double& v) {                                   \
                const auto* r = s.micMultiband.records[i];                                         \
                if (r == nullptr)                                                                  \
                    return false;                                                                  \
                v = static_cast<double>(r->field);                                                 \
                return true;                                                                       \
            },                                                                                     \
            [](ProcessingSettings& s, int i, double v) {                                           \
                if (auto* r = s.micMultiband.records[i]) {                                         \
                    r->field = settingOf<std::remove_reference_t<decltype(r->field)>>(v);          \
                    then(s, i);                                                                    \
                }                                                                                  \
            }                                                                                      \
    }
void nothingAfter(ProcessingSettings&, int) {}
#define FIELD(first, count, expr) FIELD_THEN(first, count, expr, nothingAfter)
#define BAND(first, records, field) BAND_THEN(first, records, field, nothingAfter)
// A ratio or maximum ratio: stored, then the curve's law chosen again.
#define RATIO(first, expr) FIELD_THEN(first, 1, expr, followWidebandRatio)
#define BAND_RATIO(first, records, field) BAND_THEN(first, records, field, followBandRatio)

const Binding kBindings[] = {
    // Virtual console.
    FIELD(5892, 1, micMix.mixMode),
    FIELD(5888, 1, micMix.masterGain),
    FIELD(6832, 2, micMix.channelEnable[i]),
    FIELD(6869, 2, micMix.pan[i]),
    FIELD(6848, 2, micMix.channelGain[i]),
    // Dehummer (its flags and profiles are the dehummer's own).
    FIELD(5372, 1, micPnr.enabled),
    FIELD(5373, 1, micPnr.difference),
    FIELD(5374, 1, micPnr.minMultiplier),
    FIELD(5375, 1, micPnr.avgMultiplier),
    FIELD(5376, 1, micPnr.sigmaMultiplier),
    FIELD(5377, 1, micPnr.sigmaSteepness),
    FIELD(5378, 1, micPnr.minMedianPosition),
    FIELD(5379, 1, micPnr.ignoreLowest),
    FIELD(5380, 1, micPnr.ignoreHighest),
    FIELD(5382, 1, micPnr.continuousLearning),
    FIELD(5383, 1, micPnr.learningTime),
    // Dereverb and noise gate.
    FIELD(7242, 1, micDeReverb.enabled),
    FIELD(7243, 1, micDeReverb.reverbLevel),
    FIELD(7244, 1, micDeReverb.dropTime),
    FIELD(5385, 1, micNoiseGate.enabled),
    FIELD(5386, 1, micNoiseGate.hearRemoved),
    FIELD(5387, 1, micNoiseGateLevels.total),
    FIELD(5388, 7, micNoiseGateLevels.band[i]),
    // AGC.
    FIELD(5395, 1, micAgcCommon.enabled),
    FIELD(5398, 1, micAgcCommon.threshold),
    FIELD(5399, 1, micAgcCommon.attackTimeScale),
    FIELD(5401, 1, micAgc.extraBandOn),
    FIELD(5405, 1, micAgcCommon.releaseTimeScale),
    FIELD(5408, 1, micAgc.gateThresholdSetting),
    FIELD(5400, 1, micAgc.attackLimitDb),
    FIELD(5402, 1, micAgc.extraFloorDb),
    FIELD(5403, 1, micAgc.extraCeilDb),
    FIELD(5404, 1, micAgc.extraThresholdDb),
    FIELD(5406, 1, micAgc.releaseLimitDb),
    FIELD(5409, 1, micAgcCommon.gateTop),
    FIELD(5411, 1, micAgcCommon.ratio),
    FIELD(5412, 1, micAgc.releaseCurveSetting),
    FIELD(5413, 1, micAgcCommon.gainRangeDb),
    // Multiband, main page.
    FIELD(5415, 1, micMultiband.enabled),
    FIELD(5416, 1, micMultiband.drive),
    FIELD(5419, 1, micMultiband.curveScale),
    FIELD(5420, 1, micMultiband.amplification),
    FIELD(5425, 1, micMultiband.bandCount),
    FIELD(5428, 1, micMultiband.curveSharpening),
    FIELD(5432, 1, micMultiband.item29[1]),
    FIELD(5433, 1, micMultiband.item29[2]),
    FIELD(5431, 1, micMultiband.item29[0]),
    FIELD(5434, 1, micMultiband.couplingDecay),
    FIELD(5435, 1, micMultiband.onlyPullDown),
    FIELD(5436, 1, micMultiband.loosenLowest),
    FIELD(5437, 1, micMultiband.loosenHighest),
    // The links of the two lowest and the two highest band pairs.
    FIELD(5439, 1, micMultiband.lowLinkAmount),
    FIELD(5440, 1, micMultiband.lowLink2Amount),
    FIELD(5441, 1, micMultiband.highLink2Amount),
    FIELD(5442, 1, micMultiband.highLinkAmount),
    FIELD(11346, mic::kBands, micMultiband.monitor[i]),
    // Multiband, band pages.
    BAND(5453, commonBands, attackTimeScale),
    BAND(5493, compressor2Bands, attackLimitDb),
    BAND(5463, commonBands, releaseTimeScale),
    BAND(5553, compressor2Bands, releaseLimitDb),
    BAND(5633, commonBands, gateTop),
    BAND(5443, compressor2Bands, levelScale),
    BAND(5473, commonBands, threshold),
    BAND(5643, compressor2Bands, thresholdScale),
    BAND(5653, commonBands, driveDb),
    BAND(5483, commonBands, outputTrimA),
    BAND(5663, commonBands, detectorLimit),
    BAND(5673, compressor2Bands, lookaheadMs),
    BAND(5713, commonBands, mode),
    BAND_RATIO(5733, commonBands, ratio),
    BAND_RATIO(5813, compressor2Bands, secondRatioValue),
    BAND(5823, compressor2Bands, kneeDb),
    BAND(5683, commonBands, saturatingDetector),
    BAND(5723, compressor2Bands, holdMs),
    BAND(6547, compressor2Bands, lookaheadSetting),
    BAND(5513, compressor2Bands, attackWeight),
    BAND(5573, compressor2Bands, releaseWeight),
    BAND(5603, compressor2Bands, releaseIndexMix),
    BAND(5613, compressor2Bands, gateSmoothingExponent),
    BAND(5623, compressor2Bands, gateThresholdSetting),
    BAND(5833, compressor2Bands, releaseCurveSetting),
    BAND(5743, commonBands, gainRangeDb),
    BAND(5773, compressor2Bands, smoothingHz),
    FIELD(5543, mic::kBands, micMultiband.crossoverFrequencies[i]),
    FIELD(5784, mic::kBands - 1, micMultiband.steepnessLeft[i + 1]),
    FIELD(5793, mic::kBands - 1, micMultiband.steepnessRight[i]),
    FIELD(5803, mic::kBands, micMultiband.flatSlopeFactor[i]),
    // Wideband compressor.
    FIELD(5844, 1, micSinglebandCommon.enabled),
    FIELD(5845, 1, micSinglebandCommon.inputOption),
    FIELD(5846, 1, micSinglebandCommon.levelScale),
    FIELD(5847, 1, micSinglebandCommon.timeDivisor),
    FIELD(5848, 1, micSingleband.allowReducedRate),
    FIELD(5849, 1, micSinglebandCommon.controlLevel),
    FIELD(5850, 1, micSinglebandCommon.outputTrimA),
    FIELD(5851, 1, micSinglebandCommon.threshold),
    FIELD(5852, 1, micSingleband.thresholdScale),
    FIELD(5853, 1, micSinglebandCommon.driveDb),
    FIELD(5854, 1, micSinglebandCommon.detectorLimit),
    FIELD(5855, 1, micSingleband.lookaheadMs),
    FIELD(5856, 1, micSingleband.applyDivisor),
    FIELD(5857, 1, micSinglebandCommon.saturatingDetector),
    FIELD(5858, 1, micSingleband.detectorKindSetting),
    FIELD(5859, 1, micSinglebandCommon.attackTimeScale),
    FIELD(5862, 1, micSingleband.attackWeight),
    FIELD(5860, 1, micSingleband.attackLimitDb),
    FIELD(5865, 1, micSinglebandCommon.releaseTimeScale),
    FIELD(5866, 1, micSingleband.releaseLimitDb),
    FIELD(5868, 1, micSingleband.releaseWeight),
    FIELD(5871, 1, micSingleband.releaseIndexMix),
    FIELD(5872, 1, micSingleband.gateSmoothingExponent),
    FIELD(5873, 1, micSingleband.gateThresholdSetting),
    FIELD(5874, 1, micSinglebandCommon.gateTop),
    FIELD(5875, 1, micSinglebandCommon.mode),
    FIELD(5877, 1, micSinglebandCommon.weightingFlagC),
    FIELD(5878, 1, micSinglebandCommon.weightingFlagB),
    FIELD(5879, 1, micSingleband.holdMs),
    RATIO(5880, micSinglebandCommon.ratio),
    RATIO(5881, micSingleband.secondRatioValue),
    FIELD(5882, 1, micSingleband.kneeDb),
    FIELD(5883, 1, micSingleband.releaseCurveSetting),
    FIELD(5884, 1, micSinglebandCommon.gainRangeDb),
    FIELD(5887, 1, micSingleband.smoothingHz),
};

#undef FIELD
#undef BAND
#undef RATIO
#undef BAND_RATIO
#undef FIELD_THEN
#undef BAND_THEN

constexpr int kFirstId = 5300;
constexpr int kLastId = 11360; // the band monitors lie above the rest

/// Binding (index + 1) of each id in kFirstId .. kLastId; 0: none.
struct BindingIndex {
    std::array<std::uint8_t, kLastId - kFirstId + 1> slot{};
    BindingIndex() {
        for (std::size_t b = 0; b < std::size(kBindings); ++b)
            for (int k = 0; k < kBindings[b].count; ++k)
                slot[static_cast<std::size_t>(kBindings[b].first + k - kFirstId)] =
                    static_cast<std::uint8_t>(b + 1);
    }
};
static_assert(std::size(kBindings) < 255);

/// The binding of element `id` and its entry; null when it has none.
const Binding* bindingOf(int id, int& entry) {
    static const BindingIndex index;
    if (id < kFirstId || id > kLastId)
        return nullptr;
    const std::uint8_t s = index.slot[static_cast<std::size_t>(id - kFirstId)];
    if (s == 0)
        return nullptr;
    const Binding& b = kBindings[s - 1];
    entry = id - b.first;
    return &b;
}

// Elements whose value pass C always clears: the three Hear switches (no
// restart changes what goes on air), the external-data flag, the median
// display choice, the older flat-response value and the AGC's difference
// switch.
bool clearedByPassC(int id) {
    switch (id) {
    case 8260:
    case 8259:
    case 8262:
    case 5384:
    case 5424:
    case 5426:
    case 5396:
        return true;
    default:
        return false;
    }
}

} // namespace

void paramsToModelMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor) {
    ProcessingSettings* s = instance.processingSettings;
    mic::Pages pages(set, &instance);
    mic::walk(set, cursor, [&](Param* p, const mic::Row& row, std::size_t) {
        int entry = 0;
        double v = 0.0;
        if (const Binding* b = bindingOf(p->id, entry); b != nullptr && s != nullptr &&
                                                        paramNumber(p, v))
            b->set(*s, entry, v);
        pages.apply(p, row);
    });
}

void modelToParamsMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor) {
    ProcessingSettings* s = instance.processingSettings;
    mic::Pages pages(set, &instance);
    mic::walk(set, cursor, [&](Param* p, const mic::Row& row, std::size_t) {
        int entry = 0;
        double v = 0.0;
        if (const Binding* b = bindingOf(p->id, entry); b != nullptr && s != nullptr) {
            // A value the setting already holds is left as it is: a factory
            // value kept outside the slider's range is not snapped to its end.
            double current = 0.0;
            if (b->get(*s, entry, v) &&
                (!paramNumber(p, current) || static_cast<float>(current) != static_cast<float>(v)))
                setParamNumber(p, v);
        } else if (clearedByPassC(p->id)) {
            setParamNumber(p, 0.0);
        } else if (row.rule == mic::Rule::Lock) {
            setParamNumber(p, mic::bandsLockValue(paramNumberOr(p, 0.0)));
        }
        pages.apply(p, row);
        // Both training switches show the dehummer's flag (a press was taken first).
        if (row.rule == mic::Rule::TrainAdd) {
            const double t = mic::training(mic::dehummer(&instance)) ? 1.0 : 0.0;
            setParamNumber(set.param(5381), t);
            setParamNumber(p, t);
        }
    });
}
