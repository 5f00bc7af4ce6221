// An element's accessor pair to its record: one pair serves a family of
// rows through the element's index, and a record that is not there (a band
// record that could not be allocated, an index past the family, a value of
// the instance where only staged settings are at hand) is answered as such,
// writing nothing and leaving the element as it is. A bound family's
// defaults are its records' values at each place. A binding with a
// follow-up writes its home and then every other record the value reaches,
// those too when its home is not there.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/RecordBinding.h"
#include "params/sync/SettingBindings.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr RecordBinding kBandRatio = LUMIVOX_BAND_RECORD_FIELD(lateMultiband3.commonBands, ratio);
constexpr RecordBinding kBandGain = LUMIVOX_STAGED_ELEMENT(lateMultiband3.bandGains);
constexpr RecordBinding kThreads = LUMIVOX_INSTANCE_FIELD(chainThreadSetting);

TEST(RecordBinding, OnePairServesEachBandOfAFamilyThroughTheElementsIndex) {
    group6::Fixture f;
    ProcessingSettings& s = f.staged();
    for (int b = 0; b < 9; ++b) {
        ASSERT_NE(s.lateMultiband3.commonBands[b], nullptr);
        s.lateMultiband3.commonBands[b]->ratio = 2.0f + static_cast<float>(b);
        s.lateMultiband3.bandGains[b] = 100.0f + static_cast<float>(b);
    }
    for (int b = 0; b < 9; ++b) {
        EXPECT_EQ(kBandRatio.at(b).read(*f.common, s), std::optional<double>(2.0 + b)) << b;
        EXPECT_EQ(kBandGain.at(b).read(*f.common, s), std::optional<double>(100.0 + b)) << b;
    }
    ASSERT_TRUE(kBandRatio.at(4).write(*f.common, s, 7.5));
    ASSERT_TRUE(kBandGain.at(4).write(*f.common, s, 7.5));
    for (int b = 0; b < 9; ++b) {
        EXPECT_FLOAT_EQ(s.lateMultiband3.commonBands[b]->ratio, b == 4 ? 7.5f : 2.0f + b) << b;
        EXPECT_FLOAT_EQ(s.lateMultiband3.bandGains[b], b == 4 ? 7.5f : 100.0f + b) << b;
    }
    // The initial value of a staged record is the record's own: a row's
    // factory default read without an instance.
    EXPECT_EQ(kBandRatio.at(4).initial(s), std::optional<double>(7.5));
}

TEST(RecordBinding, NoRecordIsAnsweredAndNothingIsWritten) {
    group6::Fixture f;
    ProcessingSettings& s = f.staged();
    struct Case {
        const char* name;
        RecordBinding binding;
    };
    const Case outside[] = {{"band record -1", kBandRatio.at(-1)},
                            {"band record 9", kBandRatio.at(9)},
                            {"array element -1", kBandGain.at(-1)},
                            {"array element 9", kBandGain.at(9)}};
    for (const Case& c : outside) {
        EXPECT_EQ(c.binding.read(*f.common, s), std::nullopt) << c.name;
        EXPECT_FALSE(c.binding.write(*f.common, s, 3.0)) << c.name;
    }

    // A band whose record could not be allocated.
    CompressorCommonSettings* const record = s.lateMultiband3.commonBands[3];
    s.lateMultiband3.commonBands[3] = nullptr;
    EXPECT_EQ(kBandRatio.at(3).read(*f.common, s), std::nullopt);
    EXPECT_EQ(kBandRatio.at(3).initial(s), std::nullopt);
    EXPECT_FALSE(kBandRatio.at(3).write(*f.common, s, 3.0));
    EXPECT_TRUE(kBandRatio.at(2).write(*f.common, s, 3.0)) << "the other bands still have theirs";

    // Through an element of the tree: the pass to the records reports no
    // copy, the pass back leaves the element's value.
    Param* p = f.param(PARAM_Multiband5_ratio_band3);
    ASSERT_NE(p, nullptr);
    const RecordBinding kept = p->binding;
    p->binding = kBandRatio.at(3);
    setParamNumber(p, 6.0);
    EXPECT_FALSE(bindings::toRecord(p, *f.common));
    double v = -1.0;
    EXPECT_FALSE(bindings::fromRecord(p, *f.common, v));
    EXPECT_EQ(v, -1.0);
    EXPECT_DOUBLE_EQ(paramNumberOr(p, 0.0), 6.0);

    s.lateMultiband3.commonBands[3] = record;
    EXPECT_TRUE(bindings::toRecord(p, *f.common));
    EXPECT_FLOAT_EQ(record->ratio, 6.0f);
    record->ratio = 4.0f;
    EXPECT_TRUE(bindings::fromRecord(p, *f.common, v));
    EXPECT_DOUBLE_EQ(v, 4.0);
    p->binding = kept;
}

TEST(RecordBinding, AValueOfTheInstanceHasNoInitialValueWithoutOne) {
    group6::Fixture f;
    f.common->chainThreadSetting.store(3);
    EXPECT_EQ(kThreads.read(*f.common, f.staged()), std::optional<double>(3.0));
    EXPECT_EQ(kThreads.initial(f.staged()), std::nullopt);
    EXPECT_TRUE(kThreads.write(*f.common, f.staged(), 5.0));
    EXPECT_EQ(f.common->chainThreadSetting.load(), 5);
}

TEST(RecordBinding, ABoundFamilysDefaultsAreItsRecordsAtEachPlace) {
    // Records moved away from their factory values before the tree is built:
    // each bound element starts at its own place's value, and writes back there.
    group6::Fixture f([](ProcessingSettings& s) {
        s.lateMultiband3.commonBands[2]->ratio = 7.5f;
        s.multiband3.couplingMatrix[2][3] = 0.25f;
        s.peMultiband.gateThreshold[4] = 1234.0f;
        s.lowMultiband.compressor2Bands[1]->startLevel = 2.5f;
    });
    struct Case {
        const char* name;
        int id;
        double value;
        std::function<float(const ProcessingSettings&)> record;
    };
    const Case cases[] = {
        {"compressor 2's ratio, band 3", PARAM_Multiband5_ratio_band0 + 2, 7.5,
         [](const ProcessingSettings& s) { return s.lateMultiband3.commonBands[2]->ratio; }},
        {"compressor 1's coupling, row 3 column 4",
         PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 * 2 + 3, 0.25,
         [](const ProcessingSettings& s) { return s.multiband3.couplingMatrix[2][3]; }},
        {"the auto EQ's gate, band 5", PARAM_NCME_gate_threshold_hard_band0 + 4, 1234.0,
         [](const ProcessingSettings& s) { return s.peMultiband.gateThreshold[4]; }},
        {"the current AGC's main band start level", PARAM_AGC2_StartupLevel, 2.5,
         [](const ProcessingSettings& s) { return s.lowMultiband.compressor2Bands[1]->startLevel; }},
    };
    for (const Case& c : cases) {
        Param* p = f.param(c.id);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_TRUE(p->binding) << c.name;
        EXPECT_DOUBLE_EQ(paramNumberOr(p, 0.0), c.value) << c.name;
        EXPECT_TRUE(p->binding.write(*f.common, f.staged(), c.value / 2)) << c.name;
        EXPECT_FLOAT_EQ(c.record(f.staged()), static_cast<float>(c.value / 2)) << c.name;
    }
    // The neighbours keep their factory values.
    EXPECT_NE(paramNumberOr(f.param(PARAM_Multiband5_ratio_band0 + 1), 0.0), 7.5);
    EXPECT_NE(paramNumberOr(f.param(PARAM_NCME_gate_threshold_hard_band0 + 3), 0.0), 1234.0);
}

TEST(RecordBinding, TheAgcSettingsThatReachOtherRecordsWriteEachOfThem) {
    group6::Fixture f;
    ProcessingSettings& s = f.staged();
    ASSERT_NE(s.lowMultiband.commonBands[1], nullptr);
    ASSERT_NE(s.lowMultiband.compressor2Bands[1], nullptr);
    struct Case {
        const char* name;
        int id;
        double value;
        /// The records the value reaches, its home first.
        std::vector<std::function<double(const group6::Fixture&)>> reached;
    };
    const auto mainBand = [](const group6::Fixture& f) {
        return f.common->processingSettings->lowMultiband.commonBands[1];
    };
    const auto levels = [](const group6::Fixture& f) -> const AgcLevelSettings& {
        return f.common->processingSettings->agcLevels;
    };
    const Case cases[] = {
        {"drive", PARAM_DualbandDrive, 3.0,
         {[&](const group6::Fixture& f) { return mainBand(f)->levelScale; },
          [&](const group6::Fixture& f) { return levels(f).inputGain; }}},
        {"target level", PARAM_DualbandVol1, 16384.0,
         {[&](const group6::Fixture& f) { return mainBand(f)->threshold; },
          [&](const group6::Fixture& f) { return levels(f).targetLevel; },
          [](const group6::Fixture& f) { return f.common->agcLevel.load(); }}},
        {"ratio", PARAM_Dualband_Ratio, 4.0,
         {[&](const group6::Fixture& f) { return mainBand(f)->ratio; },
          [&](const group6::Fixture& f) { return levels(f).smoothingLength; }}},
        {"window", PARAM_Dualband_Window, 2.5,
         {[&](const group6::Fixture& f) { return levels(f).maxGainDb; },
          [&](const group6::Fixture& f) { return mainBand(f)->gainRangeDb; }}},
    };
    for (const Case& c : cases) {
        Param* p = f.param(c.id);
        ASSERT_NE(p, nullptr) << c.name;
        ASSERT_TRUE(p->binding) << c.name;
        setParamNumber(p, c.value);
        ASSERT_DOUBLE_EQ(paramNumberOr(p, 0.0), c.value) << c.name;
        EXPECT_TRUE(bindings::toRecord(p, *f.common)) << c.name;
        for (std::size_t k = 0; k < c.reached.size(); ++k)
            EXPECT_DOUBLE_EQ(c.reached[k](f), c.value) << c.name << ", record " << k;
        double back = 0.0;
        EXPECT_TRUE(bindings::fromRecord(p, *f.common, back)) << c.name;
        EXPECT_DOUBLE_EQ(back, c.value) << c.name << ": read back from its home";
    }

    // Matrix mode reaches every band; the switch runs the low multiband only
    // as the AGC of type 2.
    Param* matrix = f.param(PARAM_Agc2_matrix);
    setParamNumber(matrix, 1.0);
    EXPECT_TRUE(bindings::toRecord(matrix, *f.common));
    int bands = 0;
    for (const Compressor2Settings* c : s.lowMultiband.compressor2Bands)
        if (c != nullptr) {
            EXPECT_TRUE(c->midSide) << "band " << bands;
            ++bands;
        }
    EXPECT_GE(bands, 4);
    Param* on = f.param(PARAM_DualbandEnabled);
    for (const int type : {2, 1}) {
        s.agcSelection.type = type;
        s.lowMultiband.enabled = type != 2;
        setParamNumber(on, 1.0);
        EXPECT_TRUE(bindings::toRecord(on, *f.common)) << "type " << type;
        EXPECT_TRUE(s.agcSelection.enabled) << "type " << type;
        EXPECT_EQ(s.lowMultiband.enabled, type == 2) << "type " << type;
    }

    // Without the main band's record the others are still written, and the
    // binding says its home is not there.
    CompressorCommonSettings* const record = s.lowMultiband.commonBands[1];
    s.lowMultiband.commonBands[1] = nullptr;
    Param* target = f.param(PARAM_DualbandVol1);
    setParamNumber(target, 8192.0);
    EXPECT_FALSE(bindings::toRecord(target, *f.common));
    EXPECT_FLOAT_EQ(s.agcLevels.targetLevel, 8192.0f);
    EXPECT_FLOAT_EQ(f.common->agcLevel.load(), 8192.0f);
    double back = -1.0;
    EXPECT_FALSE(bindings::fromRecord(target, *f.common, back));
    EXPECT_EQ(back, -1.0);
    s.lowMultiband.commonBands[1] = record;
    EXPECT_FLOAT_EQ(record->threshold, 16384.0f) << "the record put aside kept its value";
}

} // namespace
