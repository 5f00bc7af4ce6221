// The to-settings and dependents passes over group 6 as far as it is built
// (the phase and auto EQ pages with nine bands, the low level boost with its
// side chain and the AGC main page: 420 elements) against the same passes
// over groups 1 and 2, in the same run. Aims: at most 1.5x their time per element, and
// below 100 ns per element. (That neither allocates is a unit test.)

#include "PassBenchSupport.h"

#include "params/ParamValues.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"

using passbench::perElement;

namespace {

struct PhaseBenchSet : passbench::PassBenchSet {
    PhaseBenchSet() : PassBenchSet("phase") {
        // The auto EQ on air with four bands: hidden bands are walked too.
        setParamNumber(set->param(PARAM_NCME_on), 1);
        setParamNumber(set->param(PARAM_NCME_Bands), 4);
        paramsToModel(*set, *common);
        updateDependents(*set, *common);
    }
    std::size_t phaseStart() const { return static_cast<std::size_t>(set->orderOf(ID_OPEN_PHASE_EFFECTS)); }
    std::size_t phaseLength() const { return groupLength(5); }
};

} // namespace

static void BM_ToSettingsOfGroups1And2(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(0);
        paramsToModelConfiguration(*b.set, *b.common, cursor);
        paramsToModelInputOutput(*b.set, *b.common, cursor);
    }
    perElement(state, b.firstTwo());
}
BENCHMARK(BM_ToSettingsOfGroups1And2);

static void BM_ToSettingsOfThePhaseAndAutoEqPages(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.phaseStart());
        paramsToModelPhaseAgcStereo(*b.set, *b.common, cursor);
    }
    perElement(state, b.phaseLength());
}
BENCHMARK(BM_ToSettingsOfThePhaseAndAutoEqPages);

static void BM_DependentsOfGroups1And2ForThePhasePages(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(0);
        updateDependentsConfiguration(*b.set, *b.common, cursor);
        updateDependentsInputOutput(*b.set, *b.common, cursor);
    }
    perElement(state, b.firstTwo());
}
BENCHMARK(BM_DependentsOfGroups1And2ForThePhasePages);

static void BM_DependentsOfThePhaseAndAutoEqPages(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.phaseStart());
        updateDependentsPhaseAgcStereo(*b.set, *b.common, cursor);
    }
    perElement(state, b.phaseLength());
}
BENCHMARK(BM_DependentsOfThePhaseAndAutoEqPages);
