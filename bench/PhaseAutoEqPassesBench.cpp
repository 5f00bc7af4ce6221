// The to-settings, dependents, availability and visibility walks over group 6
// (the phase, auto EQ, low level boost, AGC, post-AGC compressor and stereo
// pages: 928 elements), each timed in the same iteration as the same walk
// over groups 1 and 2. Aims: at most 1.5x their time per element (a run
// above is reported as an error), and below 100 ns per element. (That none
// allocates is a unit test.)

#include "PassBenchSupport.h"

#include "params/ParamValues.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

using passbench::againstFirstTwo;

namespace {

constexpr int kGroup = 5; // group 6's index among the builders

struct PhaseBenchSet : passbench::PassBenchSet {
    PhaseBenchSet() : PassBenchSet("phase") {
        // The auto EQ on air with four bands: hidden bands are walked too.
        setParamNumber(set->param(PARAM_NCME_on), 1);
        setParamNumber(set->param(PARAM_NCME_Bands), 4);
        paramsToModel(*set, *common);
        updateDependents(*set, *common);
    }
};

} // namespace

static void BM_ToSettingsOfGroup6AgainstGroups1And2(benchmark::State& state) {
    PhaseBenchSet b;
    againstFirstTwo(state, "group 6's to-settings pass",
                    b.firstTwoWalk(paramsToModelConfiguration, paramsToModelInputOutput),
                    b.groupWalk(kGroup, paramsToModelPhaseAgcStereo));
}
BENCHMARK(BM_ToSettingsOfGroup6AgainstGroups1And2);

static void BM_DependentsOfGroup6AgainstGroups1And2(benchmark::State& state) {
    PhaseBenchSet b;
    againstFirstTwo(state, "group 6's dependents pass",
                    b.firstTwoWalk(updateDependentsConfiguration, updateDependentsInputOutput),
                    b.groupWalk(kGroup, updateDependentsPhaseAgcStereo));
}
BENCHMARK(BM_DependentsOfGroup6AgainstGroups1And2);

// Runs every frame.
static void BM_AvailabilityOfGroup6AgainstGroups1And2(benchmark::State& state) {
    PhaseBenchSet b;
    againstFirstTwo(state, "group 6's availability pass",
                    b.firstTwoWalk(updateAvailabilityConfiguration, updateAvailabilityInputOutput),
                    b.groupWalk(kGroup, updateAvailabilityPhaseAgcStereo));
}
BENCHMARK(BM_AvailabilityOfGroup6AgainstGroups1And2);

static void BM_VisibilityOfGroup6AgainstGroups1And2(benchmark::State& state) {
    PhaseBenchSet b;
    // The walk over groups 1 and 2 starts after the root and overview.
    const auto from = static_cast<std::size_t>(b.set->orderOf(ID_BEGIN_ALLSETTINGS_START));
    againstFirstTwo(state, "group 6's visibility pass",
                    b.firstTwoWalk(applyLevelVisibility, applyLevelVisibilityInputOutput, from),
                    b.groupWalk(kGroup, applyLevelVisibilityPhaseAgcStereo));
}
BENCHMARK(BM_VisibilityOfGroup6AgainstGroups1And2);
