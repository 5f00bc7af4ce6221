// Group 7 in the visibility pass: every element of the equaliser, bass
// equaliser and multiband compressor pages gets the required operating level
// its row gives and then the same page rules the other passes apply, so the
// flags the construction leaves are the ones every later pass keeps.

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionContext.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/Multiband2Rows.h"
#include "params/sync/RuleTable.h"
#include "params/sync/VisibilityPass.h"
#include "params/sync/VisibilityStep.h"

#include <array>
#include <memory>

namespace {

constexpr int kGroup = 6; ///< group 7's index in the pass frame

constexpr std::int16_t kNoLevel = -2;

/// Records the user level each row of the group gives, by id.
class LevelRecorder : public DefinitionTarget {
public:
    LevelRecorder() { levels.fill(kNoLevel); }
    void addElement(const ElementSpec& spec, std::int32_t& counter) override {
        if (spec.id >= 0 && spec.id < kParamIdCount)
            levels[static_cast<std::size_t>(spec.id)] = static_cast<std::int16_t>(spec.row->level);
        ++counter;
    }
    std::array<std::int16_t, kParamIdCount> levels;
};

} // namespace

int equalizerMultibandLevelOf(int id) {
    static const auto table = [] {
        auto recorder = std::make_unique<LevelRecorder>();
        const ConfigurationDefaults defaults;
        std::int32_t counter = 0;
        DefinitionContext context(*recorder, counter, defaults);
        defineEqualizerMultiband(context);
        return recorder;
    }();
    if (id < 0 || id >= kParamIdCount)
        return kNoLevel;
    return table->levels[static_cast<std::size_t>(id)];
}

void applyLevelVisibilityEqualizerMultiband(ParSet& set, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    const Common* instance = set.instance;
    BassBandRule rule = bassBandRuleOf(set);
    bool compressor = false;
    Multiband1Walk m;
    bool bands = false;
    Multiband1BandsWalk bw;
    Multiband2Stage second;
    const auto& steps = equalizerMultibandSteps(set, cursor.position());
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        const EqualizerMultibandStep& s = steps.at(cursor.position());
        takeRowLevelStep(set, cursor, kProcessingCategoryBit);
        if (instance == nullptr)
            return RowStep::Moved;
        if (second.reachedBands(set, *instance, p)) {
            visibilityStepMultiband1Bands(set, *instance, p, s.bands, second.bandsWalk);
            return RowStep::Moved;
        }
        if (second.reached(set, *instance, p)) {
            applyMultiband2Rule(set, *instance, p, s.role, s.own, second.walk);
            return RowStep::Moved;
        }
        if (p->id == kMultiband1FirstId) {
            compressor = true;
            m = multiband1WalkOf(set, *instance);
        }
        if (p->id == kMultiband1BandsFirstId) {
            bands = true;
            bw.compressor = m;
        }
        if (bands)
            visibilityStepMultiband1Bands(set, *instance, p, s.bands, bw);
        else if (compressor) {
            applyMultiband1Rule(set, *instance, p, s.role, m);
            // The derived sudden-drop speed-up factors start in the edited settings.
            if (p->id >= PARAM_Multiband4_sdp_speedup_band0 &&
                p->id < PARAM_Multiband4_sdp_speedup_band0 + kMultiband1Bands)
                writeSuddenDropSpeedup(set, p, *set.instance);
        } else
            finishEqualizerStep(set, *instance, p, s.equalizer, rule);
        return RowStep::Moved;
    });
    expectEqualizerMultibandEnd(set, cursor);
}
