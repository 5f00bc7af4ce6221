// Group 7 of the synchronisation passes: the equaliser and bass equaliser.
//
// Every saved value of the equaliser pages is a plain copy of one field of
// the staged processing settings: the equaliser's place and switch, its
// parametric settings, the bass equaliser's record and its band records.
// One table names, per id, where that field is; passes D and C walk the group
// by position and copy through it, so a setting one direction reaches the
// other reaches too. The drawn curve goes in as its values and version.

#include "params/sync/EqualizerMultibandRows.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/PFloat.h"
#include "params/definitions/SharedRules.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/Multiband2Rows.h"
#include "params/sync/RuleTable.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SettingsWalk.h"
#include "params/sync/SyncState.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr int kGroup = 6; // group 7's index among the builders

double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }

/// The elements whose edits change the equaliser curve, in tree order.
constexpr std::array<int, 29> kCurveInputs = [] {
    std::array<int, 29> a{};
    int n = 0;
    a[n++] = PARAM_equalizer_peq;
    a[n++] = PARAM_EQ_PEQ_legacy;
    for (int b = 0; b < kParametricBands; ++b) {
        a[n++] = PARAM_EQ_PEQ_Gain_0 + b;
        a[n++] = PARAM_EQ_PEQ_Frequency_0 + b;
        a[n++] = PARAM_EQ_PEQ_Q_0 + b;
    }
    for (int id : {PARAM_EQ_PEQ_Gain_LF, PARAM_EQ_PEQ_Frequency_LF, PARAM_EQ_PEQ_Q_LF,
                   PARAM_EQ_PEQ_Gain_HF, PARAM_EQ_PEQ_Frequency_HF, PARAM_EQ_PEQ_Q_HF,
                   PARAM_EQ_PEQ_Gain_LF_TARVO, PARAM_EQ_PEQ_Frequency_LF_TARVO,
                   PARAM_EQ_PEQ_Q_LF_TARVO})
        a[n++] = id;
    return a;
}();

/// Whether `id` lies in family `base` .. `base` + 8; its band in `b`.
bool inFamily(int id, int base, int& b) {
    b = id - base;
    return b >= 0 && b < kBassEqBands;
}

/// Pass D of the drawn equaliser curve: its points and version (every other
/// element goes through its row's binding).
void copyCurveToModel(Param* p, Common& instance) {
    if (p->id != PARAM_equalizer_peq)
        return;
    auto* peq = dynamic_cast<PPeq*>(p);
    if (instance.processingSettings != nullptr && peq != nullptr && peq->getValue(5) != nullptr)
        copyPeqData(*peq->getValue(5), instance.processingSettings->equalizerCurve.curve.curve);
}

/// Pass C of the drawn equaliser curve: its points as the record holds them.
void copyCurveToParam(Param* p, const Common& instance) {
    if (p->id != PARAM_equalizer_peq)
        return;
    if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && instance.processingSettings != nullptr)
        peq->setValue(&instance.processingSettings->equalizerCurve.curve);
}

/// Which named end of `f` the value `v` reads as: -1 the low, 1 the high, 0 none.
int endOf(const PFloat& f, double v) {
    if (f.lowEndText != nullptr && v <= f.lowEndThreshold)
        return -1;
    if (f.highEndText != nullptr && v >= f.highEndThreshold)
        return 1;
    return 0;
}

} // namespace

bool copyRecordToParam(Param* p, const Common& instance) {
    double v = 0.0;
    if (p == nullptr || !bindings::fromRecord(p, instance, v))
        return false;
    takeRecordValue(p, v);
    return true;
}

void copyRecordsToParams(ParSet& set, const Common& instance, int first, int end) {
    if (first < 0 || end > set.size())
        return;
    for (int position = first; position < end; ++position)
        copyRecordToParam(set.ordered()[position], instance);
}

bool keepsShownAgainstRecord(Param* p, double v) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr)
        return false;
    // The record's "off" 0 against the element's 0.3 reads as the same
    // end: nothing changes.
    const int end = endOf(*f, v);
    if (end != 0 && end == endOf(*f, f->getValue(5)))
        return true;
    // A value the element could not load back from a file (outside its
    // range, not a number) leaves it as it is.
    const bool inRange = f->minimum > f->maximum || (v >= f->minimum && v <= f->maximum);
    return end == 0 && v != f->defaultValue && (!std::isfinite(v) || !inRange);
}

void takeRecordValue(Param* p, double v) {
    if (!keepsShownAgainstRecord(p, v))
        setParamNumber(p, v);
}

const BandRole& bandRoleOf(int id) {
    static const auto table = [] {
        auto roles = std::make_unique<std::array<BandRole, kParamIdCount>>();
        struct Family {
            int base;
            BandState shown, available;
            int first = 0, last = kBassEqBands - 1;
        };
        const Family families[] = {
            {ID_NCME_BASS_OutBar_band0, BandState::Bass, BandState::Bass},
            {PARAM_NCME_BASS_monitor_band0, BandState::Bass, BandState::Hear},
            {PARAM_NCME_BASS_threshold_band0, BandState::Target, BandState::Target},
            {PARAM_NCME_BASS_effect_strength_band0, BandState::Bass, BandState::Bass},
            {PARAM_NCME_BASS_minimum_level_band0, BandState::Bass, BandState::Bass},
            {PARAM_NCME_BASS_maximum_level_band0, BandState::Bass, BandState::Bass},
            {PARAM_NCME_BASS_amplification_out_band0, BandState::Bass, BandState::Bass},
            {PARAM_NCME_BASS_channel_linking_band0, BandState::Bass, BandState::Bass},
            {PARAM_NCME_BASS_itu1770_bass_band0, BandState::Target, BandState::Target},
            {PARAM_NCME_BASS_Freq_band0, BandState::InUse, BandState::InUse},
            {PARAM_NCME_BASS_Label_band0, BandState::Target, BandState::InUse},
            // Band 1 has no band below it and band 9 none above: no slope faces them.
            {PARAM_NCME_BASS_steepness_left_band0, BandState::InUse, BandState::InUse, 1},
            {PARAM_NCME_BASS_steepness_right_band0, BandState::Bass, BandState::Bass, 0,
             kBassEqBands - 2},
            {PARAM_NCME_BASS_wavessquaredvalue_band0, BandState::FlatTop, BandState::FlatTop},
        };
        for (const Family& f : families)
            for (int b = f.first; b <= f.last; ++b)
                (*roles)[static_cast<std::size_t>(f.base + b)] = {static_cast<std::int8_t>(b), f.shown,
                                                                  f.available};
        return roles;
    }();
    static const BandRole none;
    return id >= 0 && id < kParamIdCount ? (*table)[static_cast<std::size_t>(id)] : none;
}

bool inBandState(BandState state, int b, const BassBandRule& rule, bool flatTops, bool hear) {
    switch (state) {
    case BandState::None:
        return true;
    case BandState::Bass:
        return rule.bass(b);
    case BandState::InUse:
        return rule.inUse(b);
    case BandState::Target:
        return rule.target(b);
    case BandState::FlatTop:
        return rule.inUse(b) && flatTops;
    case BandState::Hear:
        return rule.inUse(b) && hear;
    }
    return true;
}

BassBandRule bassBandRuleOf(ParSet& set) {
    return {static_cast<int>(value(set, PARAM_NCME_BASS_Bands)),
            value(set, PARAM_ncme_bass_mode_vask) != 0.0};
}

float bassBandMixFactor(const Common& instance, int b) {
    const ProcessingChain* chain = instance.mainChain;
    if (chain == nullptr || !chain->agcSectionMultiband || b < 0 || b >= kBassEqBands)
        return 1.0f;
    return chain->agcSectionMultiband->display.bandDisplayReference[b].get();
}

bool watchEqualizerCurve(ParSet& set) {
    bool any = false;
    // Every flag is taken, also after one answered.
    for (int id : kCurveInputs)
        if (Param* p = set.param(id))
            any = p->takeChanged(kChangeMarkView) || any;
    if (!any)
        return false;
    syncStateOf(set).equalizerCurveMarker = 2;
    if (Param* curve = set.param(PARAM_equalizer_peq)) {
        markViewGroup(curve->valueChanged, kAllViews, false);
        curve->queue();
    }
    return true;
}

bool expectEqualizerMultibandStart(ParSet& set, const ParamCursor& cursor) {
    if (set.groupLengths[kGroup] == 0)
        return false;
    cursor.expect(PARAM_equalizer_before_mb, "the equaliser pages");
    return true;
}

void expectEqualizerMultibandEnd(ParSet& set, const ParamCursor& cursor) {
    const std::size_t at = cursor.position();
    if (set.groupLengths[kGroup] == 0)
        return;
    if (at == 0 || set.ordered()[at - 1]->id != kEqualizerMultibandLastId)
        throw WalkMisaligned("group 7 does not end on multiband compressor 2's last page");
}

EqualizerPagesStep equalizerPagesStepOf(int id) {
    using Page = EqualizerPagesStep::Page;
    using Finish = EqualizerPagesStep::Finish;
    EqualizerPagesStep step;
    switch (id) {
    case ID_SUBLEVEL_EQ:
        step.page = Page::EqualizerPage;
        break;
    case ID_SUBLEVEL_NCME_BASS:
        step.page = Page::BassPage;
        break;
    case PARAM_EQ_PEQ_on:
        step.page = Page::ParametricSwitch;
        break;
    case ID_EQ_PEQ:
        step.page = Page::ParametricHeader;
        break;
    case PARAM_EQ_PEQ_legacy:
    case PARAM_BASSEQ_immediate_attack:
        step.page = Page::Deprecated;
        break;
    case PARAM_NCME_BASS_flat_frequency_response_new:
        step.page = Page::BassFlatNew;
        break;
    case ID_NCME_BASS_GRAPH:
        step.page = Page::BassGraph;
        break;
    default:
        step.bandRole = bandRoleOf(id);
        if (step.bandRole.shown != BandState::None)
            step.page = Page::Band;
        break;
    }
    int b = 0;
    switch (id) {
    case PARAM_EQ_PEQ_Q_LF_TARVO:
        step.finish = Finish::CurveWatch;
        break;
    case PARAM_ncme_bass_mode_vask:
    case PARAM_NCME_BASS_Bands:
        step.finish = Finish::BandRule;
        break;
    default:
        if (inFamily(id, PARAM_NCME_BASS_amplification_out_band0, b)) {
            step.finish = Finish::BandMix;
            step.band = static_cast<std::int8_t>(b);
        }
        break;
    }
    equalizerWalkCodesOf(id, step);
    return step;
}

bool applyEqualizerPageRule(ParSet& set, Param* p, const BassBandRule& rule) {
    return applyEqualizerPageRule(set, p, equalizerPagesStepOf(p->id), rule);
}

bool applyEqualizerPageRule(ParSet& set, Param* p, const EqualizerPagesStep& step,
                            const BassBandRule& rule) {
    using Page = EqualizerPagesStep::Page;
    switch (step.page) {
    case Page::None:
        return false;
    case Page::EqualizerPage: {
        // Locations 0 and 1 both place the equaliser before the multibands.
        const bool here = value(set, PARAM_equalizer_before_mb) < 2.0;
        p->setListed(here);
        p->navigable = here;
        return true;
    }
    case Page::BassPage: {
        const bool here = value(set, PARAM_NCME_BASS_after_mb1) == 0.0;
        p->setListed(here);
        p->navigable = here;
        return true;
    }
    case Page::ParametricSwitch:
        // A curve computed from the parametric settings is not drawn by hand.
        if (Param* curve = set.param(PARAM_equalizer_peq))
            curve->setEditable(!(p->available && value(set, PARAM_EQ_PEQ_on) == 1.0));
        return true;
    case Page::ParametricHeader:
        p->setVisibleFlag(value(set, PARAM_EQ_PEQ_on) == 1.0);
        return true;
    case Page::Deprecated:
        applyDeprecatedRule(set, p);
        return true;
    case Page::BassFlatNew:
        p->setVisibleFlag(value(set, PARAM_NCME_BASS_wavessquared) == 0.0);
        return true;
    case Page::BassGraph:
        p->setVisibleFlag(rule.bands > 1);
        return true;
    case Page::Band: {
        const BandRole& role = step.bandRole;
        const bool flatTops = role.shown == BandState::FlatTop &&
                              paramAvailableAndOn(set.param(PARAM_NCME_BASS_wavessquared));
        p->setVisibleFlag(inBandState(role.shown, role.band, rule, flatTops, false));
        return true;
    }
    }
    return false;
}

void finishEqualizerStep(ParSet& set, const Common& instance, Param* p, BassBandRule& rule) {
    finishEqualizerStep(set, instance, p, equalizerPagesStepOf(p->id), rule);
}

void finishEqualizerStep(ParSet& set, const Common& instance, Param* p,
                         const EqualizerPagesStep& step, BassBandRule& rule) {
    using Finish = EqualizerPagesStep::Finish;
    switch (step.finish) {
    case Finish::None:
        break;
    case Finish::CurveWatch:
        watchEqualizerCurve(set);
        break;
    case Finish::BandRule:
        rule = bassBandRuleOf(set);
        break;
    case Finish::BandMix:
        rules::setDisplayFactor(p, bassBandMixFactor(instance, step.band));
        break;
    }
    applyEqualizerPageRule(set, p, step, rule);
}

namespace {

/// A bass band's frequency label shows its crossover frequency.
void refreshBandLabel(ParSet& set, Param* p) {
    int b = 0;
    if (inFamily(p->id, PARAM_NCME_BASS_Freq_band0, b))
        setParamText(set.param(PARAM_NCME_BASS_Label_band0 + b), bandCaption(value(set, p->id)).c_str());
}

} // namespace

void EqualizerMultibandWalk::enter(ParSet& set, const Common& instance,
                                   const EqualizerMultibandStep& s, bool restore) {
    using Part = EqualizerMultibandStep::Part;
    switch (s.part) {
    case Part::Multiband1:
        if (restore) {
            copyMultiband1ToParams(set, instance);
            copyMultiband1BandsToParams(set, instance);
        }
        multiband1 = multiband1WalkOf(set, instance);
        break;
    case Part::Multiband1Bands:
        multiband1Bands.compressor = multiband1;
        break;
    case Part::Multiband2:
        if (restore)
            copyMultiband2ToParams(set, instance);
        multiband2.enter(set, instance);
        break;
    case Part::Multiband2Bands:
        multiband2.enterBands(set, instance);
        break;
    case Part::Equalizers:
        break;
    }
}

namespace {

/// A settings pass over the group: every element carried through its row's
/// binding the way `how` goes, then handed to the pass's step for its part
/// (stepEqualizerMultiband; with `restore`, the compressors' records come
/// back in whole where each starts, as the part's state reads them).
template <typename Pass>
void settingsWalk(ParSet& set, Common& instance, ParamCursor& cursor, const SettingsWalk& how,
                  bool restore, Pass& pass) {
    const RuleTable<EqualizerMultibandStep>& table = equalizerMultibandSteps(set, cursor.position());
    EqualizerMultibandWalk where;
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) {
        stepEqualizerMultiband(set, instance, where, table.at(cursor.position()), p, restore, pass);
    });
}

} // namespace

void paramsToModelEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    using Step = EqualizerMultibandStep;
    struct Pass {
        ParSet& set;
        Common& instance;
        BassBandRule rule;

        void equalizers(Param* p, const Step& s) {
            copyCurveToModel(p, instance);
            // The edit the last pass reported has been taken.
            if (p->id == ID_OPEN_EQ && syncStateOf(set).equalizerCurveMarker == 2)
                syncStateOf(set).equalizerCurveMarker = 1;
            refreshBandLabel(set, p);
            finishEqualizerStep(set, instance, p, s.equalizer, rule);
        }
        void multiband1(Param* p, const Step& s, Multiband1Walk& c) {
            writeSuddenDropSpeedup(set, p, instance);
            applyMultiband1Rule(set, instance, p, s.role, c);
        }
        void bands(Param* p, const Step& s, Multiband1BandsWalk& b) {
            settingsStepMultiband1Bands(set, instance, p, s.bands, b);
        }
        void multiband2(Param* p, const Step& s, Multiband2Walk& m) {
            applyMultiband2Rule(set, instance, p, s.role, s.own, m);
        }
    } pass{set, instance, bassBandRuleOf(set)};
    settingsWalk(set, instance, cursor, {SettingsWay::ToSettings, RuleRows::Every}, false, pass);
    expectEqualizerMultibandEnd(set, cursor);
}

void modelToParamsEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    using Step = EqualizerMultibandStep;
    struct Pass {
        ParSet& set;
        Common& instance;
        BassBandRule rule;

        void equalizers(Param* p, const Step& s) {
            copyCurveToParam(p, instance);
            switch (p->id) {
            case LOCK_NCME_BASS_BANDS:
                setParamNumber(p,
                               bassBandLock(static_cast<int>(value(set, PARAM_NCME_BASS_Bands))));
                break;
            case PARAM_NCME_BASS_flat_frequency_response:
            case PARAM_NCME_BASS_HIDEMEDIAN:
                // Superseded and display-only: never taken from anywhere.
                setParamNumber(p, 0.0);
                break;
            default:
                refreshBandLabel(set, p);
                break;
            }
            finishEqualizerStep(set, instance, p, s.equalizer, rule);
        }
        void multiband1(Param* p, const Step& s, Multiband1Walk& c) {
            settingsBackMultiband1(set, instance, p);
            applyMultiband1Rule(set, instance, p, s.role, c);
        }
        void bands(Param* p, const Step& s, Multiband1BandsWalk& b) {
            settingsBackStepMultiband1Bands(set, instance, p, s.bands, b);
        }
        void multiband2(Param* p, const Step& s, Multiband2Walk& m) {
            switch (p->id) {
            case LOCK_MB5_BANDS:
                setParamNumber(p, multiband2BandLock(value(set, PARAM_Multiband5_Bands)));
                break;
            case PARAM_Multiband5_flat_frequency_response:
            case PARAM_MULTIBAND5_HIDEMEDIAN:
                // Superseded and display-only, as compressor 1's: never
                // taken from anywhere (the former stays laid out and shown).
                setParamNumber(p, 0.0);
                break;
            default:
                break;
            }
            applyMultiband2Rule(set, instance, p, s.role, s.own, m);
        }
    } pass{set, instance, bassBandRuleOf(set)};
    // Each compressor's saved settings come back from its record where the
    // walk reaches it, so its walk state is the record's; the walk's own
    // carry of each element then finds it as the record holds it.
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every, keepsShownAgainstRecord};
    settingsWalk(set, instance, cursor, how, true, pass);
    expectEqualizerMultibandEnd(set, cursor);
}

namespace {

/// Whether `id` is a band's maximum ratio of either compressor.
bool isMaximumRatio(int id) {
    for (int base : {PARAM_Multiband3_ratio_band0_max, PARAM_Multiband5_ratio_band0_max})
        if (id >= base && id < base + kMultiband1Bands)
            return true;
    return false;
}

/// Whether the dependents pass leaves element `id` of step `s` as it is: a
/// compressor's element whose shared rule does nothing and that is no band's
/// maximum ratio, or an element of the band layout pages without a rule in
/// that pass; never where a part's state is read.
bool dependentsQuiet(int id, const EqualizerMultibandStep& s) {
    using Part = EqualizerMultibandStep::Part;
    if (s.enters || s.maximumRatio)
        return false;
    switch (s.part) {
    case Part::Multiband1:
    case Part::Multiband2:
        return !s.shared;
    case Part::Multiband1Bands:
    case Part::Multiband2Bands:
        return multiband1BandsDependentsQuiet(id, s.bands);
    case Part::Equalizers: {
        // The crossover order, the finishing step, the page rule and the layout.
        const EqualizerPagesStep& e = s.equalizer;
        return !e.crossover && e.finish == EqualizerPagesStep::Finish::None &&
               e.page == EqualizerPagesStep::Page::None &&
               e.layout == EqualizerPagesStep::Layout::None;
    }
    }
    return false;
}

/// For a compressor's element whose availability follows one other element
/// of its band (mb1::Avail::RefOn, RefSwitch): that element's place in the
/// group, so the walk reads it without looking it up. Left to the rule where
/// the place does not hold the element the id names, or a float's test
/// meets no float.
void nameReference(ParSet& set, std::size_t first, std::size_t count, const MultibandIds& ids,
                   EqualizerMultibandStep& step) {
    const Multiband1Role& role = step.role;
    if (!role.member || (role.avail != mb1::Avail::RefOn && role.avail != mb1::Avail::RefSwitch))
        return;
    const int id = ids.band(role.ref, role.band);
    Param* q = set.param(id);
    const int at = set.orderOf(id);
    if (q == nullptr || at < 0 || static_cast<std::size_t>(at) < first ||
        static_cast<std::size_t>(at) >= first + count || set.ordered()[at] != q ||
        static_cast<std::size_t>(at) - first > static_cast<std::size_t>(INT16_MAX))
        return;
    if (role.avail == mb1::Avail::RefOn) {
        if (paramClassOf(q) != ParamClass::Float)
            return;
        step.walkAvailability = WalkAvailability::RefOn;
    } else {
        step.walkAvailability = WalkAvailability::RefSwitch;
    }
    step.refAt = static_cast<std::int16_t>(static_cast<std::size_t>(at) - first);
}

RuleTable<EqualizerMultibandStep> makeSteps(ParSet& set, std::size_t first) {
    using Part = EqualizerMultibandStep::Part;
    // The part each element lies in follows the first elements met so far,
    // as a walk that tests every id would find them.
    bool multiband1 = false, multiband1Bands = false, multiband2 = false, multiband2Bands = false;
    const std::size_t count = static_cast<std::size_t>(set.groupLengths[kGroup]);
    const auto stepOf = [&](Param* p) {
        EqualizerMultibandStep step;
        const int id = p->id;
        step.enters = id == kMultiband1FirstId || id == kMultiband1BandsFirstId ||
                      id == kMultiband2FirstId || id == kMultiband2BandsFirstId;
        multiband1 = multiband1 || id == kMultiband1FirstId;
        multiband1Bands = multiband1Bands || (multiband1 && id == kMultiband1BandsFirstId);
        multiband2 = multiband2 || id == kMultiband2FirstId;
        multiband2Bands = multiband2Bands || (multiband2 && id == kMultiband2BandsFirstId);
        if (multiband2Bands)
            step.part = Part::Multiband2Bands;
        else if (multiband2)
            step.part = Part::Multiband2;
        else if (multiband1Bands)
            step.part = Part::Multiband1Bands;
        else if (multiband1)
            step.part = Part::Multiband1;
        switch (step.part) {
        case Part::Multiband1:
        case Part::Multiband2:
            step.role = multiband1RoleOf(id);
            step.role.elementClass = paramClassOf(p);
            step.maximumRatio = isMaximumRatio(id);
            if (step.part == Part::Multiband2)
                step.own = multiband2RoleOf(id);
            step.shared = step.part == Part::Multiband2 ? multiband2RuleActs(step.role, step.own)
                                                        : multiband1RuleActs(step.role);
            if (step.part == Part::Multiband2 && !step.own.sharedAvailability) {
                step.walkAvailability = multiband2WalkAvailabilityOf(step.own);
                step.walkBand = step.own.band;
            } else {
                step.walkAvailability = multiband1WalkAvailabilityOf(step.role);
                step.walkBand = step.role.band;
                nameReference(set, first, count, MultibandIds{step.part == Part::Multiband2}, step);
            }
            break;
        case Part::Multiband1Bands:
        case Part::Multiband2Bands:
            step.bands = multiband1BandsStepOf(id, multiband1BandsRoleOf(id));
            step.bands.elementClass = paramClassOf(p);
            break;
        case Part::Equalizers:
            step.equalizer = equalizerPagesStepOf(id);
            break;
        }
        return step;
    };
    const auto& ordered = set.ordered();
    const std::size_t end = first + count < ordered.size() ? first + count : ordered.size();
    std::vector<EqualizerMultibandStep> steps;
    steps.reserve(end > first ? end - first : 0);
    for (std::size_t i = first; i < end; ++i)
        steps.push_back(stepOf(ordered[i]));
    // The runs of elements the dependents walk leaves alone.
    countQuietRuns(steps, [&](const EqualizerMultibandStep& s) {
        return dependentsQuiet(ordered[first + static_cast<std::size_t>(&s - steps.data())]->id, s);
    });
    std::size_t k = 0;
    return RuleTable<EqualizerMultibandStep>(set.ordered(), first, count,
                                             [&](Param*) { return steps[k++]; });
}

} // namespace

const RuleTable<EqualizerMultibandStep>& equalizerMultibandSteps(ParSet& set, std::size_t first) {
    return groupRuleTable<EqualizerMultibandStep>(
        set, kGroup, first, static_cast<std::size_t>(set.groupLengths[kGroup]),
        [&] { return makeSteps(set, first); });
}

void prepareEqualizerMultibandSteps(ParSet& set) {
    if (set.groupLengths[kGroup] > 0)
        equalizerMultibandSteps(set, groupStartOf(set, kGroup));
}
