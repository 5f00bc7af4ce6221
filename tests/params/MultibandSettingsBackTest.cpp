// The settings-to-parameters pass over group 7 (the equaliser, the bass
// equaliser, both multiband compressors and the old compressor): every saved
// setting the parameters-to-settings pass stored comes back unchanged, an
// unchanged record changes nothing, and the values the pass derives or
// replaces on the way.

#include "EqualizerMultibandFixture.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/ParamCursor.h"
#include "params/sync/SettingsPasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using eqmbtest::Fixture;

/// A value of `p` at `share` (0 .. 1) of its range: a float's slider
/// position (inside its named ends), an integer's range, an option of a
/// list, a switch flipped. False for an element without a number.
bool valueAt(Param* p, double share, double& v) {
    if (auto* f = dynamic_cast<PFloat*>(p)) {
        v = f->valueFromPosition(static_cast<float>(0.2 + 0.6 * share));
        return std::isfinite(v);
    }
    if (auto* e = dynamic_cast<PEnum*>(p)) {
        if (e->optionCount < 2)
            return false;
        const int at = static_cast<int>(share * (e->optionCount - 1) + 0.5);
        v = e->options[at].value;
        return true;
    }
    if (auto* i = dynamic_cast<PInt*>(p)) {
        v = std::round(static_cast<double>(i->minimum) +
                       share * static_cast<double>(i->maximum - i->minimum));
        return true;
    }
    if (auto* b = dynamic_cast<PBool*>(p)) {
        v = b->getValue(5) ? 0.0 : 1.0;
        return true;
    }
    return false;
}

/// The group's saved elements with a number, in walk order.
std::vector<Param*> savedNumbers(Fixture& f) {
    std::vector<Param*> v;
    auto [first, end] = f.stretch();
    for (int i = first; i < end; ++i) {
        Param* p = f.set->ordered()[static_cast<std::size_t>(i)];
        double x = 0.0;
        if (p->isSaved() && paramNumber(p, x))
            v.push_back(p);
    }
    return v;
}

void passC(Fixture& f) {
    ParamCursor c(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
    c.skip(static_cast<std::size_t>(f.stretch().first));
    modelToParamsEqualizerMultiband(*f.set, *f.common, c);
}

void passD(Fixture& f) {
    ParamCursor c(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
    c.skip(static_cast<std::size_t>(f.stretch().first));
    paramsToModelEqualizerMultiband(*f.set, *f.common, c);
}

} // namespace

// Every saved setting takes a value of its own; once the passes have stored
// them, each element is set to another value and pass C runs: an element
// with a field takes back exactly what was stored (a binding that reads
// another field, or loses part of the value, lands on neither value), and a
// table of elements from every record the group writes must come back.
TEST(MultibandSettingsBack, EverySavedSettingSurvivesTheRecordsAndComesBack) {
    Fixture f;
    f.allPasses();
    const std::vector<Param*> saved = savedNumbers(f);
    ASSERT_GT(saved.size(), 1500u);
    // The old compressor's linked speeds stay off: with them on, the pass
    // rightly copies one band's edited speed to all ten.
    const auto share = [](std::size_t k, int round) {
        return static_cast<double>((k * 37 + 11 + static_cast<std::size_t>(round) * 53) % 101) / 100.0;
    };
    for (std::size_t k = 0; k < saved.size(); ++k) {
        double v = 0.0;
        if (valueAt(saved[k], share(k, 0), v))
            setParamNumber(saved[k], v);
    }
    setParamNumber(f.param(PARAM_MultibandLinkAttackSpeeds), 0.0);
    setParamNumber(f.param(PARAM_MultibandLinkDecaySpeeds), 0.0);
    // The rules settle what the values ask for (crossovers in order, gate
    // levels at least the freeze levels), then the stored state is the target.
    updateAvailability(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    passD(f);
    updateDependents(*f.set, *f.common);
    passD(f);
    std::vector<double> stored(saved.size());
    for (std::size_t k = 0; k < saved.size(); ++k)
        stored[k] = paramNumberOr(saved[k], 0.0);

    std::vector<double> other(saved.size());
    for (std::size_t k = 0; k < saved.size(); ++k) {
        other[k] = stored[k];
        double v = 0.0;
        if (valueAt(saved[k], share(k, 1), v) && v != stored[k]) {
            setParamNumber(saved[k], v);
            other[k] = paramNumberOr(saved[k], 0.0);
        }
    }
    setParamNumber(f.param(PARAM_MultibandLinkAttackSpeeds), 1.0);
    setParamNumber(f.param(PARAM_MultibandLinkDecaySpeeds), 1.0);
    f.takeMarks();
    passC(f);

    int back = 0;
    for (std::size_t k = 0; k < saved.size(); ++k) {
        // Superseded: the pass always clears it.
        if (saved[k]->id == PARAM_NCME_BASS_flat_frequency_response)
            continue;
        const double now = paramNumberOr(saved[k], 0.0);
        const bool restored = now == stored[k];
        back += restored && other[k] != stored[k] ? 1 : 0;
        EXPECT_TRUE(restored || now == other[k])
            << saved[k]->id << ": stored " << stored[k] << ", set " << other[k] << ", back " << now;
    }
    // Most saved settings have a field (those without one stay as set).
    EXPECT_GT(back, 700);
    // One or more elements of every record the group's pass C reads.
    const int mustReturn[] = {
        PARAM_NCME_BASS_Freq_band0 + 3,                   // the bass equaliser
        PARAM_multiband3_on,                              // compressor 1's record
        PARAM_Multiband3_threshold_band0 + 2,             // its common band records
        PARAM_Multiband3_brake_band0 + 1,                 // its first-generation records
        PARAM_Multiband4_attackSpeedThreshold_band0 + 5,  // its second-generation records
        PARAM_Multiband3_Freq_band0 + 4,                  // its crossovers
        PARAM_Multiband3_BandCouplingMatrix_1_1 + 10 * 2 + 6,
        PARAM_Multiband3_BandCouplingMatrix_Norm_1 + 3,
        PARAM_Multiband3_DetectionType_band0 + 7,
        PARAM_Multiband3_PEAK_bass_pow_band0 + 8,
        PARAM_MultibandEnabled,                           // the old compressor's record
        PARAM_MultibandVol1 + 6,
        PARAM_MultibandDec1 + 9,
        PARAM_multiband_loud_frequency_protection_strength,
        PARAM_MultibandLinkAttackSpeeds,                  // the interface's settings
        PARAM_multiband5_on,                              // compressor 2's record
        PARAM_Multiband5_threshold_band0 + 1,
        PARAM_Multiband5_Freq_band0 + 5,                  // its crossovers and coupling
        PARAM_Multiband5_steepness_left_band0 + 2,
        PARAM_Multiband5_BandCouplingMatrix_1_1 + 10 * 7 + 1,
        PARAM_Multiband5_BandCouplingMatrix_Auto_1 + 4,
    };
    for (int id : mustReturn) {
        std::size_t k = 0;
        while (k < saved.size() && saved[k]->id != id)
            ++k;
        ASSERT_LT(k, saved.size()) << id << " is not saved";
        EXPECT_NE(other[k], stored[k]) << id;
        EXPECT_EQ(paramNumberOr(saved[k], 0.0), stored[k]) << id;
    }
}

// Over a record it wrote itself, pass C changes nothing and queues nothing:
// no value, no band lock, no label.
TEST(MultibandSettingsBack, AnUnchangedRecordChangesNothing) {
    for (double bands : {3.0, 9.0}) {
        Fixture f;
        f.setValue(PARAM_Multiband3_Bands, bands);
        f.allPasses();
        f.allPasses();
        f.takeMarks(true);
        passC(f);
        EXPECT_EQ(f.takeMarks(true), 0) << bands << " bands";
    }
    // A fresh tree over a fresh record too (the band locks start as the
    // passes keep them).
    Fixture f;
    f.takeMarks(true);
    passC(f);
    EXPECT_EQ(f.takeMarks(true), 0);
}

// What pass C derives or replaces instead of copying.
TEST(MultibandSettingsBack, DerivedAndReplacedValues) {
    Fixture f;
    f.allPasses();
    // A band setting above 9 locks the layout at 9, as the layout locks do.
    f.settings().multiband3.bandCount = 12;
    passC(f);
    EXPECT_LE(f.value(LOCK_MB3_BANDS), 9.0);
    EXPECT_EQ(f.value(LOCK_MB3_BANDS), multiband1BandLock(f.value(PARAM_Multiband3_Bands)));
    EXPECT_EQ(multiband1BandLock(12.0), 9);
    EXPECT_EQ(multibandLayoutLock(false, 12.0), 9);
    EXPECT_EQ(multibandLayoutLock(true, 12.0), 0);

    // An old clip position below 0 or not a number clips nothing (20); one
    // at 0 or above takes the record's.
    struct Clip {
        int band;
        double now, expected;
    } clips[] = {{3, -1.0, 20.0}, {4, std::nan(""), 20.0}, {5, 0.0, f.settings().multiband2.clipLevel[5]}};
    f.settings().multiband2.clipLevel[3] = 7.5f;
    f.settings().multiband2.clipLevel[4] = 7.5f;
    for (const Clip& c : clips)
        dynamic_cast<ValueParam<float>*>(f.param(PARAM_MultibandClip1 + c.band))
            ->ValueParam<float>::setValue(static_cast<float>(c.now));
    passC(f);
    for (const Clip& c : clips)
        EXPECT_EQ(f.value(PARAM_MultibandClip1 + c.band), c.expected) << "band " << c.band + 1;
    EXPECT_EQ(f.settings().multiband2.clipLevel[3], 7.5f) << "the record is not written";

    // The sudden-drop speed-up factor follows the band's adjustment,
    // slowdown share and speed-up: (3 - 1) x 0.5 x 2 + 1.
    // (The adjustment and slowdown share come from the band record in this pass.)
    f.settings().multiband3.compressor2Bands[2]->subBandSpread = 3.0f;
    f.settings().multiband3.compressor2Bands[2]->subBandSpreadDown = 0.5f;
    f.setValue(PARAM_Multiband4_sdp_speedup_band0 + 2, 2.0);
    ASSERT_EQ(f.value(PARAM_Multiband4_sdp_speedup_band0 + 2), 2.0);
    f.settings().multiband3.compressor2Bands[2]->releaseLimitDepth = 1.0f;
    passC(f);
    EXPECT_FLOAT_EQ(f.settings().multiband3.compressor2Bands[2]->releaseLimitDepth, 3.0f);

    // Superseded and display-only settings never come from anywhere, in
    // either compressor.
    const int superseded[] = {PARAM_MULTIBAND3_HIDEMEDIAN,
                              PARAM_Multiband3_attack_compatibility_mode_band0 + 1,
                              PARAM_MULTIBAND5_HIDEMEDIAN, PARAM_Multiband5_flat_frequency_response};
    for (int id : superseded) {
        f.setValue(id, 1.0);
        ASSERT_EQ(f.value(id), 1.0) << id;
    }
    passC(f);
    for (int id : superseded)
        EXPECT_EQ(f.value(id), 0.0) << id;

    // A record value outside the element's range (the record's "off" -1 for
    // an element from 10 kHz on) would be saved as a value its own load
    // refuses: the element keeps its value.
    const double upTo = f.value(PARAM_Multiband3_Preemphasis_upto);
    f.settings().multiband3.emphasisLimit = -1.0f;
    passC(f);
    EXPECT_EQ(f.value(PARAM_Multiband3_Preemphasis_upto), upTo);
    f.settings().multiband3.emphasisLimit = 15000.0f;
    passC(f);
    EXPECT_EQ(f.value(PARAM_Multiband3_Preemphasis_upto), 15000.0);

    // The crossover labels round half away from zero.
    f.settings().multiband3.crossoverFrequencies[1] = 1234.5f;
    passC(f);
    EXPECT_EQ(paramText(f.param(ID_Multiband3_Label_band0 + 1)), "1235 Hz");
}
