// Group 6's legacy AGC general page and the current AGC's pre-AGC page: what
// each AGC type shows in the builder and the passes, the BS412 preparation
// switch that also needs the limiter on and the matrix off, and the values
// a fresh instance gives them.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"

#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using group6::Fixture;

const int kGeneral[] = {ID_SUBLEVEL_AGC_BEHAVIOR,   ID_OPEN_AGCGATE,         PARAM_Agc_gating_no_preamp,
                        PARAM_Dualband_GatingLevel, ID_OPEN_AGCSPIKES,       PARAM_agc_rms_jump_threshold,
                        PARAM_agc_rms_jump_steepness, ID_OPEN_AGCSETT,       PARAM_agc_reduce_loud_freqs,
                        ID_OPEN_AGCBS412,           ID_OPEN_AGCSTART,        PARAM_agc_startup_input_level,
                        PARAM_Dualband_UpPush};
const int kPre[] = {ID_SUBLEVEL_AGC_PRE,      ID_OPEN_AGC_PRE,          PARAM_DualbandEnabled_PRE,
                    PARAM_DualbandHear_PRE,   ID_OPEN_AGC2_SPEEDS3_PRE, PARAM_DualbandVol1_PRE,
                    ID_OPEN_AGC2_ATTACK3_PRE, PARAM_AGC2_downspeed_PRE, ID_OPEN_AGC2_RELEASE3_PRE,
                    PARAM_AGC2_upspeed_PRE};

void expectPages(Fixture& f, int type, bool bs412, bool matrix, const std::string& stage) {
    const std::string name = stage + " T " + std::to_string(type) + (bs412 ? " BS412" : "") +
                             (matrix ? " matrix" : "");
    for (int id : kGeneral) {
        EXPECT_EQ(f.shown(id), type == 1) << name << " " << id;
        EXPECT_EQ(f.visible(id), type == 1) << name << " " << id;
    }
    const bool prepare = type == 1 && bs412 && !matrix;
    EXPECT_EQ(f.shown(PARAM_agc_bs412_prepare_on), prepare) << name;
    EXPECT_EQ(f.visible(PARAM_agc_bs412_prepare_on), prepare) << name;
    for (int id : kPre) {
        EXPECT_EQ(f.shown(id), type == 2) << name << " " << id;
        EXPECT_EQ(f.visible(id), type == 2) << name << " " << id;
    }
}

// The general page follows type 1, the pre-AGC type 2, a type that is
// neither hides both; the BS412 preparation also needs the limiter on and
// the matrix off.
TEST(AgcGeneralPreAgc, TheTypeTheLimiterAndTheMatrixPickWhatShows) {
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> passes = {
        {"to settings", [](Fixture& f) { paramsToModel(*f.set, *f.common); }},
        {"dependents", [](Fixture& f) { updateDependents(*f.set, *f.common); }}};
    for (int type : {1, 2, 3}) {
        Fixture built([type](ProcessingSettings& s) { s.agcSelection.type = type; });
        expectPages(built, type, built.value(PARAM_bs412_on) != 0,
                    built.value(PARAM_multibandAgc_matrix) != 0, "builder");
        for (bool bs412 : {false, true})
            for (bool matrix : {false, true})
                for (const auto& [name, pass] : passes) {
                    Fixture f;
                    f.put(PARAM_Agc_Type12, type);
                    f.put(PARAM_bs412_on, bs412);
                    f.put(PARAM_multibandAgc_matrix, matrix);
                    pass(f);
                    // A type that is no option is refused: the switch keeps its type.
                    const int held = static_cast<int>(f.value(PARAM_Agc_Type12));
                    EXPECT_EQ(held, type == 3 ? 2 : type);
                    expectPages(f, held, bs412, matrix, name);
                }
    }
}

// A fresh instance's values, the pages in the group and the identifiers
// other code looks up.
TEST(AgcGeneralPreAgc, FreshValuesAndLookups) {
    Fixture f;
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_agc_rms_jump_threshold)),
                    f.staged().agc.fallKneeStart);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_agc_rms_jump_steepness)),
                    f.staged().agc.fallKneeWidth);
    EXPECT_NE(f.text(PARAM_DualbandVol1_PRE).find("+29.5 dB"), std::string::npos)
        << f.text(PARAM_DualbandVol1_PRE);
    EXPECT_EQ(f.value(PARAM_DualbandEnabled_PRE), 0);
    EXPECT_EQ(f.value(PARAM_AGC2_downspeed_PRE), 20);
    EXPECT_EQ(f.value(PARAM_AGC2_upspeed_PRE), 4);
    EXPECT_FALSE(f.param(PARAM_DualbandHear_PRE)->isSaved()); // listening never reaches a file
    // The jump protection reaches the legacy AGC's record.
    f.put(PARAM_agc_rms_jump_threshold, 3);
    paramsToModel(*f.set, *f.common);
    EXPECT_FLOAT_EQ(f.staged().agc.fallKneeStart, 3.0f);

    const ParSet& set = *f.set;
    int first = 0;
    for (int g = 0; g < 5; ++g)
        first += set.groupLengths[g];
    EXPECT_EQ(set.orderOf(ID_SUBLEVEL_AGC_BEHAVIOR), first + 527);
    EXPECT_EQ(set.orderOf(PARAM_AGC2_upspeed_PRE), first + 550);
    for (const char* identifier :
         {"ID_SUBLEVEL_AGC_BEHAVIOR", "ID_SUBLEVEL_AGC_PRE", "PARAM_DualbandEnabled_PRE"}) {
        const Param* p = set.paramNamed(identifier);
        ASSERT_NE(p, nullptr) << identifier;
        const int at = set.orderOf(p->id);
        EXPECT_TRUE(at >= first && at < first + set.groupLengths[5]) << identifier;
    }
}

} // namespace
