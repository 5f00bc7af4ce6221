// The visibility, availability, dependents and settings-to-parameters (C)
// passes over group 7 as far as it is built (the equaliser, the bass
// equaliser, multiband compressor 1's pages, the old compressor and
// compressor 2's pages), each timed in the same iteration as the same pass
// over groups 1 and 2; and each pass's step over compressor 1's band
// layout, coupling and detection pages and the old compressor alone. Aims:
// at most 1.5x their time per element (a run above is reported as an
// error), and below 100 ns per element. (That none allocates is a unit
// test.)

#include "PassBenchSupport.h"

#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/RuleTable.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

using passbench::againstFirstTwo;
using passbench::perElement;

namespace {

constexpr int kGroup = 6; // group 7's index among the builders

/// The root and overview rows the visibility pass walks before group 1.
constexpr std::size_t kRootRows = 19;

struct GroupSevenBenchSet : passbench::PassBenchSet {
    GroupSevenBenchSet() : PassBenchSet("group7") {
        // Compressor 1 on air at the second-generation type with five bands:
        // hidden bands are walked too.
        setParamNumber(set->param(PARAM_multiband3_on), 1);
        setParamNumber(set->param(PARAM_Multiband34_Type12), 2);
        setParamNumber(set->param(PARAM_Multiband3_Bands), 5);
        // Compressor 2 on with four bands.
        setParamNumber(set->param(PARAM_multiband5_on), 1);
        setParamNumber(set->param(PARAM_Multiband5_Bands), 4);
        paramsToModel(*set, *common);
        updateAvailability(*set, *common);
        updateDependents(*set, *common);
    }
};

} // namespace

static void BM_VisibilityOfGroup7AgainstGroups1And2(benchmark::State& state) {
    GroupSevenBenchSet b;
    againstFirstTwo(
        state, "group 7's visibility pass",
        b.firstTwoWalk(applyLevelVisibility, applyLevelVisibilityInputOutput, kRootRows),
        b.groupWalk(kGroup, applyLevelVisibilityEqualizerMultiband));
}
BENCHMARK(BM_VisibilityOfGroup7AgainstGroups1And2);

static void BM_AvailabilityOfGroup7AgainstGroups1And2(benchmark::State& state) {
    GroupSevenBenchSet b;
    againstFirstTwo(state, "group 7's availability pass",
                    b.firstTwoWalk(updateAvailabilityConfiguration, updateAvailabilityInputOutput),
                    b.groupWalk(kGroup, updateAvailabilityEqualizerMultiband));
}
BENCHMARK(BM_AvailabilityOfGroup7AgainstGroups1And2);

static void BM_DependentsOfGroup7AgainstGroups1And2(benchmark::State& state) {
    GroupSevenBenchSet b;
    againstFirstTwo(state, "group 7's dependents pass",
                    b.firstTwoWalk(updateDependentsConfiguration, updateDependentsInputOutput),
                    b.groupWalk(kGroup, updateDependentsEqualizerMultiband));
}
BENCHMARK(BM_DependentsOfGroup7AgainstGroups1And2);

static void BM_SettingsToParametersOfGroup7AgainstGroups1And2(benchmark::State& state) {
    GroupSevenBenchSet b;
    againstFirstTwo(state, "group 7's settings-to-parameters pass",
                    b.firstTwoWalk(modelToParamsConfiguration, modelToParamsInputOutput),
                    b.groupWalk(kGroup, modelToParamsEqualizerMultiband));
}
BENCHMARK(BM_SettingsToParametersOfGroup7AgainstGroups1And2);

/// Compressor 1's band layout, coupling and detection pages and the old
/// compressor (group positions 1019 to 1400), walked by one pass's element
/// step with each element's role from the walks' table. The compressor's
/// walk state is read where the pass reaches the compressor's first page,
/// so outside this stretch.
template <typename Step>
void multiband1BandsStretch(benchmark::State& state, Step&& step) {
    GroupSevenBenchSet b;
    const std::size_t first = b.groupStart(kGroup) + 1019;
    const std::size_t elements = 382;
    const auto& steps = equalizerMultibandSteps(*b.set, b.groupStart(kGroup));
    Multiband1BandsWalk start;
    start.compressor = multiband1WalkOf(*b.set, *b.common);
    for (auto _ : state) {
        Multiband1BandsWalk w = start;
        for (std::size_t i = first; i < first + elements; ++i)
            step(*b.set, *b.common, b.set->ordered()[i], steps.at(i).bands, w);
    }
    perElement(state, elements);
}

static void BM_AvailabilityOfMultiband1BandsAndOldMultiband(benchmark::State& state) {
    multiband1BandsStretch(state, [](ParSet& set, Common& common, Param* p,
                                     const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
        availabilityStepMultiband1Bands(set, common, p, role, w);
    });
}
BENCHMARK(BM_AvailabilityOfMultiband1BandsAndOldMultiband);

static void BM_DependentsOfMultiband1BandsAndOldMultiband(benchmark::State& state) {
    multiband1BandsStretch(state, [](ParSet& set, Common& common, Param* p,
                                     const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
        dependentsStepMultiband1Bands(set, common, p, role, w);
    });
}
BENCHMARK(BM_DependentsOfMultiband1BandsAndOldMultiband);

static void BM_VisibilityOfMultiband1BandsAndOldMultiband(benchmark::State& state) {
    multiband1BandsStretch(state, [](ParSet& set, Common& common, Param* p,
                                     const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
        visibilityStepMultiband1Bands(set, common, p, role, w);
    });
}
BENCHMARK(BM_VisibilityOfMultiband1BandsAndOldMultiband);

/// Pass C's copies of these pages come ahead of its walk: timed with it.
static void BM_SettingsToParametersOfMultiband1BandsAndOldMultiband(benchmark::State& state) {
    multiband1BandsStretch(state, [](ParSet& set, Common& common, Param* p,
                                     const Multiband1BandsStep& role, Multiband1BandsWalk& w) {
        if (p->id == kMultiband1BandsFirstId)
            copyMultiband1BandsToParams(set, common);
        settingsBackStepMultiband1Bands(set, common, p, role, w);
    });
}
BENCHMARK(BM_SettingsToParametersOfMultiband1BandsAndOldMultiband);
