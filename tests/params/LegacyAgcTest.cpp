// The legacy AGC's bands, band links, Power Bass and bass AGC pages and the
// side-chain page both AGCs share: what the AGC type, the legacy band count,
// the matrix mode and the BS412 limiter show in the builder and the passes;
// the side-chain curve's change watch; the deprecated items; the settings
// files; the bass AGC's switch on its way to the chain.

#include "engine/ChainSwitchDerivation.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/ViewSlots.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/CurveWatch.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "params/StructureParams.h"

#include "PhaseAgcStereoTestSupport.h"
#include "support/InstanceFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using group6::Fixture;

using Pass = std::pair<const char*, std::function<void(Fixture&)>>;

const std::vector<Pass>& passes() {
    static const std::vector<Pass> list = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"from settings", [](Fixture& f) { modelToParams(*f.set, *f.common); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
    return list;
}

// Shown and visible with the legacy AGC.
const int kLegacy[] = {ID_SUBLEVEL_AGC_BANDS,  ID_OPEN_AGC_NOFBANDS,  ID_OPEN_AGC_BANDS,
                       ID_OPEN_DUALBAND_REMOVEREMAININGPEAKS,         ID_OPEN_AGC_NEWSTYLE,
                       PARAM_AGC_improved_release, PARAM_AgcBlockLatencySize,
                       ID_SUBLEVEL_AGC_LINKS,  ID_OPEN_AGCSTEREO,     ID_OPEN_AGCMISC,
                       PARAM_Dualband_HighsRelativeVolume,            PARAM_Dualband_HighsMaxRelativeVolume,
                       PARAM_Agc_Dualband_LockBassToBand2Strength,    PARAM_Dualband_VeryHighsMaxRelativeVolume,
                       ID_SUBLEVEL_NEW_AGC_BASS, ID_OPEN_NEW_AGC_BASS, PARAM_Dualband_SeparateBass,
                       ID_OPEN_NEW_AGC_HIGH,   PARAM_Dualband_SeparateHigh, ID_SUBLEVEL_AGC_BASS,
                       ID_OPEN_BASSAGC,        PARAM_PreCompBass_on};
// Only their place in the page tree follows the legacy AGC.
const int kLegacyLayout[] = {PARAM_Dualband_SeparateBass_diff, PARAM_Dualband_SeparateBass_freq,
                             PARAM_Dualband_SeparateHigh_agchigh_offset,
                             PARAM_DualBand_SeparateHigh_increase_release, ID_OPEN_BASSAGC_TARGET,
                             ID_Agc_OutBass, PARAM_PreCompBass_RemoveRemainingPeaksAbove};
const int kFirstBands[] = {PARAM_DualbandAtt1, PARAM_DualbandDec1,
                           PARAM_Dualband_RemoveRemainingPeaksAbove, PARAM_DUALBAND_BANDLABEL12};
const int kThirdBand[] = {PARAM_DualbandAtt2, PARAM_DualbandDec2,
                          PARAM_Dualband_RemoveRemainingPeaksAbove2, PARAM_DUALBAND_BANDLABEL3};
const int kStereo[] = {PARAM_Dualband_ChannelSeparation, PARAM_Dualband_RemoveRemainingPeaksMono};
// The side chain's page ignores the AGC type.
const int kSideChain[] = {ID_SUBLEVEL_AGC_SIDECHAIN, PARAM_Dualband_peq, ID_OPEN_AGC2_SIDECHAIN,
                          PARAM_Dualband_peq_on, PARAM_AGC2_PEQ_on, PARAM_AGC2_PEQ_Gain_3,
                          PARAM_AGC2_PEQ_Q_LF_DIRAV};

struct Case {
    int type;
    int bands; ///< the legacy AGC's band count
    bool matrix;
    bool bs412;
};

void expectPages(Fixture& f, const Case& c, const std::string& name) {
    const bool legacy = c.type == 1;
    for (int id : kLegacy) {
        EXPECT_EQ(f.shown(id), legacy) << name << " " << id;
        EXPECT_EQ(f.visible(id), legacy) << name << " " << id;
    }
    for (int id : kLegacyLayout)
        EXPECT_EQ(f.shown(id), legacy) << name << " " << id;
    for (int id : kFirstBands)
        EXPECT_EQ(f.visible(id), legacy && c.bands >= 1) << name << " " << id;
    for (int id : kThirdBand)
        EXPECT_EQ(f.visible(id), legacy && c.bands >= 3) << name << " " << id;
    for (int id : kStereo) {
        EXPECT_EQ(f.shown(id), legacy) << name << " " << id;
        EXPECT_EQ(f.visible(id), legacy && !c.matrix) << name << " " << id;
    }
    EXPECT_EQ(f.visible(PARAM_agc_bs412_prepare_on), legacy && c.bs412 && !c.matrix) << name;
    for (int id : kSideChain) {
        EXPECT_TRUE(f.shown(id)) << name << " " << id;
        EXPECT_TRUE(f.visible(id)) << name << " " << id;
    }
    EXPECT_FALSE(f.shown(PARAM_Dualband_SeparateBass_aggressive_sc_mode)) << name;
    EXPECT_FALSE(f.visible(PARAM_Dualband_SeparateBass_aggressive_sc_mode)) << name;
    EXPECT_EQ(f.text(PARAM_DUALBAND_BANDLABEL12), c.bands >= 2 ? "Band 1 + 2|" : "Band 1|") << name;
    EXPECT_EQ(f.text(PARAM_DUALBAND_BANDLABEL3), "Band 3|") << name;
}

// One table over the AGC type, the legacy band count, the matrix mode and the
// BS412 limiter, through the builder and every pass that keeps the pages.
TEST(LegacyAgc, TheTypeTheBandCountAndTheMatrixPickWhatShows) {
    for (int type : {1, 2}) {
        Fixture built([type](ProcessingSettings& s) { s.agcSelection.type = type; });
        const Case c{type, static_cast<int>(built.value(PARAM_Dualband_UseTwoBands)),
                     built.value(PARAM_multibandAgc_matrix) != 0, built.value(PARAM_bs412_on) != 0};
        expectPages(built, c, "builder T " + std::to_string(type));
    }
    for (const auto& [pass, run] : passes()) {
        for (int type : {1, 2, 3}) {
            for (int bands : {1, 2, 3}) {
                for (bool matrix : {false, true}) {
                    for (bool bs412 : {false, true}) {
                        Fixture f;
                        f.put(PARAM_Agc_Type12, type);
                        f.put(PARAM_Dualband_UseTwoBands, bands);
                        f.put(PARAM_multibandAgc_matrix, matrix);
                        f.put(PARAM_bs412_on, bs412);
                        if (std::string(pass) == "from settings") {
                            // This pass takes the type back from the records.
                            paramsToModel(*f.set, *f.common);
                        }
                        run(f);
                        // A type that is no option is refused: the switch keeps type 2.
                        const Case c{type == 3 ? 2 : type, bands, matrix, bs412};
                        ASSERT_EQ(f.value(PARAM_Agc_Type12), c.type);
                        expectPages(f, c,
                                    std::string(pass) + " T " + std::to_string(type) + " D " +
                                        std::to_string(bands) + (matrix ? " matrix" : "") +
                                        (bs412 ? " BS412" : ""));
                    }
                }
            }
        }
    }
}

// A side-chain edit redraws the curve once, whichever pass sees it first; a
// quiet pass marks nothing. The mode makes the drawn curve read-only and the
// parametric header shows only with the side chain on in that mode.
TEST(LegacyAgc, ASideChainEditRedrawsTheCurveOnce) {
    const std::vector<Pass> watching = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"visibility", [](Fixture& f) { applyLevelVisibilityPass(*f.set); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }},
        {"availability", [](Fixture& f) { updateAvailability(*f.set, *f.common); }}};
    for (const auto& [name, first] : watching) {
        Fixture f;
        // Takes the start-up marks; rules that read a later element's
        // availability settle one run later.
        for (int run = 0; run < 2; ++run)
            for (const auto& [other, pass] : watching)
                pass(f);
        const int from = f.set->orderOf(ID_SUBLEVEL_AGC_SIDECHAIN);
        const int to = f.set->orderOf(PARAM_AGC2_PEQ_Q_LF_DIRAV);
        group6::clearMarks(*f.set, from, to);
        f.set->agcCurveChange = kCurveHandled;
        first(f);
        EXPECT_EQ(f.set->agcCurveChange, kCurveHandled) << name;
        EXPECT_EQ(group6::firstMarked(*f.set, from, to), "") << name;

        f.put(PARAM_AGC2_PEQ_Q_LF_DIRAV, 12); // the last value watched
        Param* curve = f.param(PARAM_Dualband_peq);
        curve->queued = false;
        first(f);
        EXPECT_EQ(f.set->agcCurveChange, kCurveChanged) << name;
        for (int v = 0; v < kChangeMarkView; ++v)
            EXPECT_TRUE(curve->valueChanged[v]) << name << " view " << v;
        EXPECT_FALSE(curve->valueChanged[kChangeMarkView]) << name;
        curve->valueChanged.fill(0);
        for (const auto& [other, pass] : watching)
            if (other != std::string("to settings"))
                pass(f);
        EXPECT_FALSE(curve->valueChanged[0]) << name << ": redrawn twice";
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.set->agcCurveChange, kCurveHandled) << name;
    }

    struct Mode {
        bool on;
        int mode;
        bool editable, header;
    };
    for (const Mode& m : {Mode{true, 1, false, true}, Mode{false, 1, false, false},
                          Mode{true, 0, true, false}, Mode{false, 0, true, false}}) {
        for (const auto& [name, pass] : passes()) {
            if (std::string(name) == "from settings")
                continue; // it would take the switches back from their record
            Fixture f;
            f.put(PARAM_Dualband_peq_on, m.on);
            f.put(PARAM_AGC2_PEQ_on, m.mode);
            pass(f);
            EXPECT_EQ(dynamic_cast<PPeq*>(f.param(PARAM_Dualband_peq))->editable, m.editable) << name << m.on << m.mode;
            EXPECT_EQ(f.visible(ID_AGC2_PEQ), m.header) << name << m.on << m.mode;
        }
    }
}

// Deprecated items show only off their factory default unless forced; the
// bass AGC page stays while its switch is on, the compatibility header while
// improved release is on or the block size follows the latency.
TEST(LegacyAgc, DeprecatedItemsShowOffTheirDefaults) {
    Fixture f;
    f.put(PARAM_Agc_Type12, 1);
    updateDependents(*f.set, *f.common);
    Param* page = f.param(ID_SUBLEVEL_AGC_BASS);
    Param* bassSwitch = f.param(PARAM_PreCompBass_on);
    Param* header = f.param(ID_OPEN_AGC_NEWSTYLE);
    Param* improved = f.param(PARAM_AGC_improved_release);
    Param* blockSize = f.param(PARAM_AgcBlockLatencySize);
    EXPECT_FALSE(page->isShownByRule());
    EXPECT_FALSE(bassSwitch->isShownByRule());
    EXPECT_TRUE(header->isShownByRule()); // improved release is on
    EXPECT_FALSE(improved->isShownByRule());
    EXPECT_FALSE(blockSize->isShownByRule());
    EXPECT_FALSE(f.param(PARAM_AGC2_PEQ_legacy)->isShownByRule());

    f.put(PARAM_PreCompBass_on, 1);
    f.put(PARAM_AGC_improved_release, 0);
    updateDependents(*f.set, *f.common);
    EXPECT_TRUE(page->isShownByRule());
    EXPECT_TRUE(bassSwitch->isShownByRule());
    EXPECT_TRUE(improved->isShownByRule());
    EXPECT_TRUE(header->isShownByRule()); // the block size follows the latency
    f.put(PARAM_AgcBlockLatencySize, 512);
    updateDependents(*f.set, *f.common);
    EXPECT_FALSE(header->isShownByRule());
    EXPECT_TRUE(blockSize->isShownByRule());

    Fixture forced([](ProcessingSettings& s) { s.agcSelection.type = 1; });
    forced.put(PARAM_Force_show_deprecated_settings, 1);
    paramsToModel(*forced.set, *forced.common);
    updateDependents(*forced.set, *forced.common);
    for (int id : {ID_SUBLEVEL_AGC_BASS, PARAM_PreCompBass_on, PARAM_AGC_improved_release,
                   PARAM_AgcBlockLatencySize, PARAM_AGC2_PEQ_legacy})
        EXPECT_TRUE(forced.param(id)->isShownByRule()) << id;
}

// The bass AGC's keys live under their own section, apart from the same key
// under the AGC's; the side chain's ignore switch is never read or written.
TEST(LegacyAgc, SettingsFilesKeepTheBassAgcApart) {
    Fixture f;
    const std::string file = f.home.file("legacy.qks");
    std::ofstream(file) << "[Pre Compressor]\n"
                           "Remove remaining peaks above (relative to maximum volume)=2.5\n"
                           "New style bass AGC - Ignore side chain=1\n"
                           "Number of AGC bands=3\n"
                           "AGC block size=1024\n"
                           "Parametric equalizer LF slope=18\n"
                           "[Pre Compressor Bass]\n"
                           "Remove remaining peaks above (relative to maximum volume)=3.5\n"
                           "Enabled=1\n";
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Dualband_RemoveRemainingPeaksAbove)), 2.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_PreCompBass_RemoveRemainingPeaksAbove)), 3.5f);
    EXPECT_EQ(f.value(PARAM_Dualband_SeparateBass_aggressive_sc_mode), 0);
    EXPECT_EQ(f.value(PARAM_PreCompBass_on), 1);
    EXPECT_EQ(f.value(PARAM_AgcBlockLatencySize), 1024);
    EXPECT_EQ(f.value(PARAM_AGC2_PEQ_Q_LF_DIRAV), 18);

    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = group6::slurp(saved);
    const std::string agc = group6::sectionOf(text, "Pre Compressor");
    const std::string bass = group6::sectionOf(text, "Pre Compressor Bass");
    EXPECT_EQ(text.find("[AGC Bass (DEPRECATED)]"), std::string::npos);
    EXPECT_NE(bass.find("\nEnabled=1\n"), std::string::npos) << bass;
    EXPECT_NE(bass.find("\nRemove remaining peaks above (relative to maximum volume)=3.5"),
              std::string::npos)
        << bass;
    EXPECT_NE(agc.find("\nRemove remaining peaks above (relative to maximum volume)=2.5"),
              std::string::npos)
        << agc;
    EXPECT_NE(agc.find("\nRemove remaining peaks above (relative to maximum volume) - band 2="),
              std::string::npos);
    EXPECT_EQ(bass.find("Number of AGC bands"), std::string::npos);
    EXPECT_EQ(text.find("Ignore side chain"), std::string::npos);

    Fixture again;
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    EXPECT_FLOAT_EQ(static_cast<float>(again.value(PARAM_PreCompBass_RemoveRemainingPeaksAbove)), 3.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(again.value(PARAM_Dualband_RemoveRemainingPeaksAbove)), 2.5f);
    EXPECT_EQ(again.value(PARAM_Dualband_UseTwoBands), 3);
}

// The bass AGC's switch reaches the AGC selection and, beside the legacy AGC
// only, the chain's bass AGC; the block size, the two peak removal levels
// (130 % on a new instance) and the channel separation (30 %) reach the
// legacy AGC's record.
TEST(LegacyAgc, TheBassSwitchBlockSizePeakRemovalAndChannelSeparationReachTheChain) {
    struct Run {
        const char* file;
        bool bass;
    };
    constexpr const char* kLevels =
        "Remove remaining peaks above (relative to maximum volume)=2.5\n"
        "Remove remaining peaks above (relative to maximum volume) - band 2=1.8\n"
        "Channel separation=0.6\n";
    for (const Run& r : {Run{"AGC Type=AGC 1\nEnabled=1\nAGC block size=2048\n[Pre Compressor Bass]\nEnabled=1\n", true},
                         Run{"AGC Type=AGC 1\nEnabled=1\nAGC block size=2048\n[Pre Compressor Bass]\nEnabled=0\n", false},
                         Run{"AGC Type=AGC 2\nEnabled=1\nAGC block size=2048\n[Pre Compressor Bass]\nEnabled=1\n", false}}) {
        Fixture f;
        EXPECT_EQ(f.value(PARAM_PreCompBass_on), f.staged().agcSelection.bassEnabled);
        EXPECT_EQ(f.value(PARAM_AgcBlockLatencySize), f.staged().agc.subBlockLength);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Dualband_RemoveRemainingPeaksAbove)), 1.3f);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Dualband_RemoveRemainingPeaksAbove2)), 1.3f);
        EXPECT_FLOAT_EQ(f.staged().agc.levelWeight, 1.3f);
        EXPECT_FLOAT_EQ(f.staged().agc.bandLevelWeight, 1.3f);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Dualband_ChannelSeparation)), 0.3f);
        EXPECT_FLOAT_EQ(f.staged().agc.linkMix, 0.3f);
        const std::string file = f.home.file("bass.qks");
        std::ofstream(file) << "[Pre Compressor]\n" << kLevels << r.file;
        ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
        paramsToModel(*f.set, *f.common);
        f.common->applyInstanceSettings();
        ASSERT_TRUE(f.common->latchChainSettings(0));
        const chain::ChainSettings& live = *f.common->chainSettings;
        EXPECT_EQ(live.agc.subBlockLength, 2048) << r.file;
        EXPECT_FLOAT_EQ(live.agc.levelWeight, 2.5f) << r.file;
        EXPECT_FLOAT_EQ(live.agc.bandLevelWeight, 1.8f) << r.file;
        EXPECT_FLOAT_EQ(live.agc.linkMix, 0.6f) << r.file;
        const chain::ChainSwitches sw = deriveChainSwitches({}, live, ChainSwitchInputs{});
        EXPECT_EQ(sw.useAgcBass, r.bass) << r.file;

        // And back: the records give the page its values.
        f.staged().agcSelection.bassEnabled = r.bass ? 0 : 1;
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(f.value(PARAM_PreCompBass_on), r.bass ? 0 : 1) << r.file;
    }
}

// The band-link rows, the voice allowance and the minimum attack speed are
// the legacy AGC's band bounds, coupling, channel link, detector tonal-peak
// reduction and multiplicative rise: a new instance's
// values, a loaded file's and the record's way back to the page.
TEST(LegacyAgc, TheBandLinksAndMinimumAttackReachTheAgcRecord) {
    struct Row {
        int id;
        const char* key;
        float AgcMultibandSettings::* field; // null: the byte linkPaths
        double factory, loaded;
    };
    const Row rows[] = {
        {PARAM_Dualband_HighsRelativeVolume, "Relative expected volume of highs",
         &AgcMultibandSettings::midBandLevel, 0.65, 0.8},
        {PARAM_Dualband_HighsMaxRelativeVolume, "Relative maximum volume of highs",
         &AgcMultibandSettings::couplingWeight, 3.0, 1.5},
        {PARAM_Agc_Dualband_LockBassToBand2Strength, "Lock bass to band 2 strength",
         &AgcMultibandSettings::expansion, 0.5, 2.0},
        {PARAM_Dualband_VeryHighsMaxRelativeVolume, "Relative maximum volume of very highs",
         &AgcMultibandSettings::highBandLevel, 0.33, 0.2},
        {PARAM_Dualband_UpPush, "Minimum attack speed near top", &AgcMultibandSettings::releaseAccel,
         0.0, 4.0},
        {PARAM_agc_reduce_loud_freqs, "Allow louder female voices",
         &AgcMultibandSettings::emphasisDynamics, 0.15, 0.3},
        {PARAM_Dualband_RemoveRemainingPeaksMono, "Remove remaining peaks in mono", nullptr, 1, 0},
    };
    auto field = [](const AgcMultibandSettings& a, const Row& r) -> double {
        return r.field ? a.*(r.field) : a.linkPaths;
    };
    Fixture f;
    std::string text = "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\n";
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(r.id)), static_cast<float>(r.factory)) << r.key;
        EXPECT_FLOAT_EQ(static_cast<float>(field(f.staged().agc, r)), static_cast<float>(r.factory))
            << r.key;
        char value[32];
        std::snprintf(value, sizeof value, "%g", r.loaded);
        text += std::string(r.key) + "=" + value + "\n";
    }
    const std::string file = f.home.file("links.qks");
    std::ofstream(file) << text;
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(static_cast<float>(field(f.common->chainSettings->agc, r)),
                        static_cast<float>(r.loaded))
            << r.key;

    // And back: the record gives the page its values.
    AgcMultibandSettings& staged = f.staged().agc;
    for (const Row& r : rows)
        if (r.field) staged.*(r.field) = static_cast<float>(r.factory);
    staged.linkPaths = 1;
    modelToParams(*f.set, *f.common);
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(r.id)), static_cast<float>(r.factory)) << r.key;
}

// The identifiers other code looks up resolve to this group's elements.
TEST(LegacyAgc, LookupsResolveInTheGroup) {
    Fixture f;
    const ParSet& set = *f.set;
    int first = 0;
    for (int g = 0; g < 5; ++g)
        first += set.groupLengths[g];
    for (const char* identifier : {"ID_SUBLEVEL_AGC_BANDS", "ID_SUBLEVEL_AGC_LINKS",
                                   "ID_SUBLEVEL_AGC_SIDECHAIN", "ID_SUBLEVEL_AGC_BASS",
                                   "PARAM_Dualband_UseTwoBands"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= first && at < first + set.groupLengths[5]) << identifier;
    }
    EXPECT_EQ(set.orderOf(ID_SUBLEVEL_AGC_BANDS), first + 551);
    EXPECT_EQ(set.orderOf(PARAM_PreCompBass_RemoveRemainingPeaksAbove), first + 636);
}

// The level walk gives the AGC pages their levels and rules; both "Behavior"
// headers keep six columns at every operating mode, as every pass writes them.
TEST(LegacyAgc, TheLevelWalkCoversTheAgcPages) {
    for (int mode : {1, 4}) {
        Fixture f;
        f.put(PARAM_Agc_Type12, 1);
        setParamNumber(f.param(PARAM_OperatingMode), mode);
        applyOperatingLevel(*f.set);
        applyLevelVisibilityPass(*f.set);
        ParSet& set = *f.set;
        EXPECT_EQ(set.userLevel, mode);
        const auto levelOf = [&](int id) {
            return set.requiredLevels[static_cast<std::size_t>(set.orderOf(id))];
        };
        EXPECT_EQ(levelOf(ID_SUBLEVEL_AGC), 1);
        EXPECT_EQ(levelOf(PARAM_AGC2_StartupLevel), 4);
        EXPECT_EQ(levelOf(PARAM_DualbandAtt1), 0);
        EXPECT_EQ(levelOf(PARAM_DUALBAND_BANDLABEL12), 100);
        EXPECT_EQ(levelOf(PARAM_AGC2_releaseSpeedThreshold2), 3);       // a slot family
        EXPECT_EQ(levelOf(PARAM_AGC2BASS_link_min_all_high_band2), 3);  // not the bass band's 2
        EXPECT_EQ(levelOf(PARAM_AGC2BASS_link_min_all_bass), 2);
        EXPECT_EQ(levelOf(PARAM_Dualband_SeparateHigh_freq), 3);
        // The deprecated bass AGC's page and its rows.
        EXPECT_EQ(levelOf(ID_SUBLEVEL_AGC_BASS), 2);
        EXPECT_EQ(levelOf(PARAM_PreCompBass_on), 0);
        EXPECT_EQ(levelOf(PARAM_PreCompBass_UpSpeed), 0);
        EXPECT_EQ(levelOf(PARAM_PreCompBass_BANDLABEL), 100);
        // The rules ran with the levels: type 1 shows its band links page.
        EXPECT_TRUE(f.shown(ID_SUBLEVEL_AGC_LINKS));
        EXPECT_FALSE(f.shown(ID_SUBLEVEL_AGC_PRE));
        for (int id : {ID_OPEN_AGC2_BAND_BEHAVIOR, ID_OPEN_AGC2BASS_BEHAVIOR3}) {
            EXPECT_EQ(dynamic_cast<PHr*>(f.param(id))->span, 6) << mode;
            updateDependents(set, *f.common);
            updateAvailability(set, *f.common);
            paramsToModel(set, *f.common);
            EXPECT_EQ(dynamic_cast<PHr*>(f.param(id))->span, 6) << mode;
        }
    }
}

/// RMS level in dB against full scale (32768) of `x` over [from, to).
double rmsDbfs(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30) - 20.0 * std::log10(32768.0);
}

// The AGC page's switch at every other factory setting: music goes through
// the AGC of each type and comes out at a level that can go on air.
TEST(LegacyAgc, TheAgcAtItsFactorySettingsKeepsTheMusicGoing) {
    for (int type : {1, 2}) {
        Fixture f;
        f.common->fftOrderSetting = 12;
        f.put(PARAM_Agc_Type12, type);
        f.put(PARAM_DualbandEnabled, 1);
        paramsToModel(*f.set, *f.common);
        f.common->applyInstanceSettings();
        const chain::ChainSwitches sw =
            deriveChainSwitches({}, *f.common->processingSettings, ChainSwitchInputs{});
        ASSERT_EQ(type == 1 ? sw.useAgc : sw.useLowMultiband, true) << type;
        // Chords that change every half second over a little noise, about -17 dBFS.
        constexpr float kRate = 48000.0f;
        const int n = 6 * 48000;
        std::vector<float> left(n), right(n);
        unsigned noise = 1;
        for (int i = 0; i < n; ++i) {
            const float root = 110.0f * static_cast<float>(1 + (i / 24000) % 4);
            float v = 0.0f;
            for (float k : {1.0f, 1.25f, 1.5f, 2.0f})
                v += 1500.0f * std::sin(6.2831853f * root * k * static_cast<float>(i) / kRate);
            noise = noise * 1664525u + 1013904223u;
            v += 300.0f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
            left[i] = v;
            right[i] = 0.9f * v;
        }
        const double in = rmsDbfs(left, 3 * 48000, n);
        testsupport::feedStereo(*f.common, left, right, true, kRate);
        const double out = rmsDbfs(left, 3 * 48000, n);
        EXPECT_GT(out, in - 20.0) << "type " << type << ": in " << in << " dBFS, out " << out;
        EXPECT_LT(out, 0.0) << "type " << type;
    }
}

} // namespace

namespace {

/// The legacy AGC on one band through a fresh instance with `file` as the
/// [Pre Compressor] section of a settings file loaded over it, its start
/// gain pushed as the program pushes it: `seconds` of a 1 kHz tone (or, with
/// `noise`, white noise) of RMS `dbfs` go in; the gain in dB over each
/// `window` seconds comes back.
std::vector<double> legacyAgcGains(const std::string& file, double dbfs, bool noise, double seconds,
                                   double window) {
    Fixture f;
    f.common->fftOrderSetting = 12;
    const std::string path = f.home.file("agc.qks");
    // The start gain assumes a full-scale input, as the default preset's does.
    std::ofstream(path) << "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\nStartup input level=1\n"
                           "Number of AGC bands=1\n"
                        << file;
    EXPECT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    f.common->setAgcStartGain(Common::agcBandStartGain(
        f.common->agcLevel.load(), f.common->agcStartupInputLevel.load(),
        f.common->preAmp.load() * f.staged().agcLevels.inputGain));
    const int n = static_cast<int>(seconds * 48000);
    std::vector<float> left = testsupport::levelSignal(n, dbfs, noise, 48000.0f);
    std::vector<float> right = left;
    const std::vector<float> in = left;
    testsupport::feedStereo(*f.common, left, right, true, 48000.0f);
    std::vector<double> gains;
    const int w = static_cast<int>(window * 48000);
    for (int from = 0; from + w <= n; from += w)
        gains.push_back(rmsDbfs(left, from, from + w) - rmsDbfs(in, from, from + w));
    return gains;
}

// The drive lifts quiet programme towards the target, the engines bring
// loud programme down to the target the page shows (a voice-like dominant
// tone less far, by the voice allowance), and the gate slows the rise of
// what lies below it.
TEST(LegacyAgc, TheDriveTargetAndGateReachTheEngines) {
    struct Case {
        const char* what;
        const char* file;
        double dbfs;
        double low, high; ///< the output's RMS over the last two seconds, dBFS
    };
    const Case cases[] = {
        // Below the target and without drive the engines stay at unity.
        {"-30 dBFS, no drive", "", -30.0, -30.5, -29.5},
        {"-30 dBFS, drive +12 dB", "Drive=4\n", -30.0, -18.5, -17.5},
        // The factory target shows -12 dB; the detector measures the 1 kHz
        // tone as it is with the voice allowance off.
        {"-6 dBFS", "Allow louder female voices=0\n", -6.0, -13.0, -11.0},
        {"-6 dBFS, target -18 dB", "Allow louder female voices=0\nMaximum volume - Band 1=10672\n",
         -6.0, -19.5, -16.5},
        {"-6 dBFS, drive +12 dB", "Allow louder female voices=0\nDrive=4\n", -6.0, -13.0, -11.0},
        // A dominant tone between 300 Hz and 1.5 kHz measures lower by the
        // allowance (15 % at the factory setting, 30 % at its most), so it
        // comes out louder: +1.4 and +3.1 dB.
        {"-6 dBFS, voice allowance 15 %", "", -6.0, -11.5, -9.9},
        {"-6 dBFS, voice allowance 30 %", "Allow louder female voices=0.3\n", -6.0, -10.0, -8.3},
    };
    for (const Case& c : cases) {
        const std::vector<double> g = legacyAgcGains(c.file, c.dbfs, false, 10.0, 2.0);
        ASSERT_FALSE(g.empty());
        EXPECT_GT(c.dbfs + g.back(), c.low) << c.what;
        EXPECT_LT(c.dbfs + g.back(), c.high) << c.what;
    }
    // -70 dBFS noise with the drive at +24 dB: with the gate at its factory
    // level (-36 dB) it rises far slower than with the gate at its lowest.
    const std::vector<double> gated = legacyAgcGains("Drive=16\n", -70.0, true, 2.0, 0.5);
    const std::vector<double> open = legacyAgcGains("Drive=16\nGating level=1\n", -70.0, true, 2.0, 0.5);
    ASSERT_EQ(gated.size(), 4u);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_LT(gated[1], open[1] - 6.0) << gated[1] << " against " << open[1];
}

/// Level in dBFS of the tone at `hz` in `x[from, to)` (a single-bin DFT).
double toneDbfs(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = 6.283185307179586 * hz * static_cast<double>(i) / 48000.0;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
    return 20.0 * std::log10(std::max(amplitude, 1e-9) / 32768.0);
}

// The band count of the legacy AGC's page reaches its record, and the AGC
// rides one, two or three bands on it. Bursts of a loud 3 kHz tone over a
// steady 100 Hz one pull the AGC down: through one band both tones go down
// alike. With the band links at their factory values the upper bands aim
// lower (band 2 at 65 % of the target, band 3 at 33 %), so two bands take
// the loud bursts down against the bass and three further; with band 2 and
// 3 aiming at the target itself their engines give the bursts back part of
// what the full band took. A fresh instance holds two bands; the count comes
// back to the page from the record.
TEST(LegacyAgc, TheBandCountSplitsTheAgcIntoItsBands) {
    {
        Fixture f;
        EXPECT_EQ(f.value(PARAM_Dualband_UseTwoBands), 2);
        EXPECT_EQ(f.staged().agc.bandCount, 2);
        f.staged().agc.bandCount = 3;
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(f.value(PARAM_Dualband_UseTwoBands), 3);
    }
    constexpr int kBurst = 12000; // a quarter second on, a quarter off
    // The bursts' change of level less the bass's (dB), over the second
    // half of each burst of the last four seconds.
    auto lift = [&](int bands, const char* links) {
        Fixture f;
        f.common->fftOrderSetting = 12;
        const std::string path = f.home.file("agc.qks");
        std::ofstream(path) << "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\nNumber of AGC bands="
                            << bands << "\n"
                            << links;
        EXPECT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
        paramsToModel(*f.set, *f.common);
        f.common->applyInstanceSettings();
        EXPECT_TRUE(f.common->latchChainSettings(0));
        EXPECT_EQ(f.common->chainSettings->agc.bandCount, bands);
        const int n = 8 * 48000;
        std::vector<float> left(n), right(n);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            const double burst = (i / kBurst) % 2 == 0 ? 0.6 : 0.0;
            left[i] = right[i] = static_cast<float>(
                0.3 * 32768.0 * std::sin(6.283185307179586 * 100.0 * t) +
                burst * 32768.0 * std::sin(6.283185307179586 * 3000.0 * t));
        }
        const std::vector<float> in = left;
        testsupport::feedStereo(*f.common, left, right, true, 48000.0f);
        double sum = 0.0;
        int windows = 0;
        for (int from = 4 * 48000 + kBurst / 2; from + kBurst / 2 <= n; from += 2 * kBurst) {
            const std::size_t a = from, b = from + kBurst / 2;
            sum += (toneDbfs(left, a, b, 3000.0) - toneDbfs(in, a, b, 3000.0)) -
                   (toneDbfs(left, a, b, 100.0) - toneDbfs(in, a, b, 100.0));
            ++windows;
        }
        EXPECT_EQ(windows, 8);
        return sum / windows;
    };
    constexpr const char* kAtTarget =
        "Relative expected volume of highs=1\nRelative maximum volume of very highs=1\n";
    const double one = lift(1, "");
    const double two = lift(2, ""), three = lift(3, "");
    const double twoAtTarget = lift(2, kAtTarget), threeAtTarget = lift(3, kAtTarget);
    std::printf("3 kHz bursts over 100 Hz, dB against the input: 1 band %.2f; factory links: "
                "2 bands %.2f, 3 bands %.2f; bands 2 and 3 at the target: %.2f, %.2f\n",
                one, two, three, twoAtTarget, threeAtTarget);
    EXPECT_NEAR(one, 0.0, 0.5);
    EXPECT_LT(two, one - 0.15);
    EXPECT_LT(three, two - 0.4);
    EXPECT_GT(twoAtTarget, two + 0.3);
    EXPECT_GT(threeAtTarget, three + 0.3);
}

// Improved release, set by a settings file, reaches the engines and comes
// back from their record. A quiet tone that the engines must lift from their
// start gain to unity then rises by the same number of decibels every
// second until it comes close; without it the gain closes on unity along an
// exponential in amplitude, each second's rise well under the one before.
TEST(LegacyAgc, ImprovedReleaseLiftsQuietProgrammeAtASteadyRate) {
    struct Case {
        const char* line;
        std::uint8_t record;
        bool steady;
    };
    for (const Case& c : {Case{"Improved Release=1\n", 1, true}, Case{"Improved Release=0\n", 0, false}}) {
        {
            Fixture f;
            const std::string path = f.home.file("agc.qks");
            std::ofstream(path) << "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\n" << c.line;
            ASSERT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
            paramsToModel(*f.set, *f.common);
            f.common->applyInstanceSettings();
            ASSERT_TRUE(f.common->latchChainSettings(0));
            EXPECT_EQ(f.common->chainSettings->agc.releaseToDouble, c.record) << c.line;
            f.staged().agc.releaseToDouble = c.record ? 0 : 1;
            modelToParams(*f.set, *f.common);
            EXPECT_EQ(f.value(PARAM_AGC_improved_release), c.record ? 0 : 1) << c.line;
        }
        // -60 dBFS with the drive at +30 dB, the gate open and a tenth of the
        // factory rise: the engines start some 25 dB below unity.
        const std::vector<double> g = legacyAgcGains(
            std::string("Drive=31.6\nGating level=1\nAttack speed - Band 1=2.096e-07\n") + c.line,
            -60.0, false, 8.0, 1.0);
        ASSERT_EQ(g.size(), 8u);
        std::printf("%s  gain over each second, dB:", c.line);
        for (double v : g)
            std::printf(" %.2f", v);
        std::printf("\n");
        // Seconds 1 to 5 (the first holds the start and the latency); the
        // steady rise keeps the gain below the drive all along.
        if (c.steady) {
            EXPECT_LT(g[5], 29.0);
        }
        for (std::size_t k = 2; k <= 4; ++k) {
            const double before = g[k] - g[k - 1], rise = g[k + 1] - g[k];
            EXPECT_GT(before, 0.0) << c.line << " second " << k;
            if (c.steady) {
                EXPECT_GT(rise, 3.0) << "second " << k;
                EXPECT_NEAR(rise, before, 0.1 * before) << "second " << k;
            } else {
                EXPECT_LT(rise, 0.6 * before) << "second " << k;
            }
        }
    }
}

// The legacy AGC's drive, target, gate, band speeds and loudness weightings
// reach its records (the speeds in the engines' units), and come back from
// them.
TEST(LegacyAgc, ItsLevelsAndSpeedsReachItsRecordsAndComeBack) {
    Fixture f;
    const std::string path = f.home.file("agc.qks");
    std::ofstream(path) << "[Pre Compressor]\nAGC Type=AGC 1\nEnabled=1\nDrive=2\n"
                           "Maximum volume - Band 1=16384\nGating level=1024\n"
                           "Gating based on volume before Pre Amp=0\n"
                           "Attack speed - Band 1=4.192e-06\nDecay speed - Band 3=0.00013411\n"
                           "Use ITU-BS.1770 Bass=1\n";
    ASSERT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    const chain::ChainSettings& live = *f.common->chainSettings;
    EXPECT_FLOAT_EQ(live.agcLevels.inputGain, 2.0f);
    EXPECT_FLOAT_EQ(live.agcLevels.targetLevel, 16384.0f);
    EXPECT_FLOAT_EQ(live.agc.speedLevelRef, 1024.0f);
    EXPECT_EQ(live.agc.useChainSpeedFactor, 0);
    EXPECT_NEAR(live.agc.speedA[1], 0.0003f, 1e-7f); // twice the factory rise
    EXPECT_NEAR(live.agc.speedB[2], 0.0075f, 1e-6f); // half the factory fall
    EXPECT_NEAR(live.agc.speedA[2], 0.00015f, 1e-8f);
    EXPECT_NEAR(live.agc.speedB[1], 0.015f, 1e-7f);
    EXPECT_EQ(live.agcLevels.bassWeighting, 1);
    EXPECT_EQ(live.agcLevels.headWeighting, 0);

    f.put(PARAM_Dualband_ITU1770, 1);
    f.put(PARAM_Dualband_ITU1770Bass, 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.staged().agcLevels.headWeighting, 1);
    EXPECT_EQ(f.staged().agcLevels.bassWeighting, 0);

    f.staged().agc.speedA[1] = 0.00075f;
    f.staged().agc.speedLevelRef = 2048.0f;
    modelToParams(*f.set, *f.common);
    EXPECT_NEAR(f.value(PARAM_DualbandAtt1), 1.048e-05, 1e-9);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_Dualband_GatingLevel)), 2048.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_DualbandDrive)), 2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_DualbandVol1)), 16384.0f);
}

// The side chain reaches the record the AGC's detector measures through:
// its switch, the drawn points with their version, and the parametric
// values as that curve's band settings (the slope shelf's slope included).
TEST(LegacyAgc, TheSideChainReachesTheDetectorsRecord) {
    Fixture f;
    const std::string path = f.home.file("sidechain.qks");
    std::ofstream(path) << "[Pre Compressor]\nAGC Type=AGC 1\nPeq On=1\n"
                           "Use parametric equalizer=1\n"
                           "Parametric equalizer LF slope gain=-12\n"
                           "Parametric equalizer LF slope frequency=150\n"
                           "Parametric equalizer LF slope=24\n"
                           "Parametric equalizer LF gain=-6\n"
                           "Parametric equalizer gain 2=3\n"
                           "Parametric equalizer frequency 2=2500\n"
                           "Parametric equalizer Q 2=2\n";
    ASSERT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
    auto* curve = dynamic_cast<PPeq*>(f.param(PARAM_Dualband_peq));
    ASSERT_NE(curve, nullptr);
    curve->setPoint(3, -9.0f, true, true);
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    ASSERT_TRUE(f.common->latchChainSettings(0));
    const chain::ChainSettings& live = *f.common->chainSettings;
    ASSERT_EQ(live.agc.emphasisSettings, &live.agcEmphasis);
    EXPECT_EQ(live.agcEmphasis.eqOn, 1);
    EXPECT_EQ(live.agcEmphasis.curve.curve[3], -9.0f);
    EXPECT_EQ(live.agcEmphasis.curve.externalVersion, curve->value->curveVersion);
    const EqBandSettings& bands = *live.agcEmphasis.curve.bandSettings;
    EXPECT_EQ(bands.curveEnabled, 1);
    EXPECT_FLOAT_EQ(bands.bandGains[12], -12.0f);
    EXPECT_FLOAT_EQ(bands.bandFrequencies[12], 150.0f);
    EXPECT_FLOAT_EQ(bands.band13WidthTimesSix, 24.0f);
    EXPECT_FLOAT_EQ(bands.bandGains[10], -6.0f);
    EXPECT_FLOAT_EQ(bands.bandGains[1], 3.0f);
    EXPECT_FLOAT_EQ(bands.bandFrequencies[1], 2500.0f);
    EXPECT_FLOAT_EQ(bands.bandWidths[1], 2.0f);

    f.staged().agcEmphasis.eqOn = 0;
    f.staged().agcEmphasis.curve.bandSettings->bandGains[12] = -3.0f;
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_Dualband_peq_on), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_AGC2_PEQ_Gain_LF_DIRAV)), -3.0f);
}

} // namespace
