// The to-settings, dependents, availability and visibility walks over group 6
// (the phase, auto EQ, low level boost, AGC, post-AGC compressor and stereo
// pages: 928 elements) against the same walks over groups 1 and 2, in the
// same run. Aims: at most 1.5x their time per element, and below 100 ns per
// element. (That none allocates is a unit test.)

#include "PassBenchSupport.h"

#include "params/ParamValues.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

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

static void BM_AvailabilityOfGroups1And2ForThePhasePages(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(0);
        updateAvailabilityConfiguration(*b.set, *b.common, cursor);
        updateAvailabilityInputOutput(*b.set, *b.common, cursor);
    }
    perElement(state, b.firstTwo());
}
BENCHMARK(BM_AvailabilityOfGroups1And2ForThePhasePages);

// Runs every frame.
static void BM_AvailabilityOfGroup6(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.phaseStart());
        updateAvailabilityPhaseAgcStereo(*b.set, *b.common, cursor);
    }
    perElement(state, b.phaseLength());
}
BENCHMARK(BM_AvailabilityOfGroup6);

static void BM_VisibilityOfGroups1And2ForThePhasePages(benchmark::State& state) {
    PhaseBenchSet b;
    // The walk starts after the root and overview.
    const auto from = static_cast<std::size_t>(b.set->orderOf(ID_BEGIN_ALLSETTINGS_START));
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(from);
        applyLevelVisibility(*b.set, cursor);
        applyLevelVisibilityInputOutput(*b.set, cursor);
    }
    perElement(state, b.firstTwo() - from);
}
BENCHMARK(BM_VisibilityOfGroups1And2ForThePhasePages);

static void BM_VisibilityOfGroup6(benchmark::State& state) {
    PhaseBenchSet b;
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.phaseStart());
        applyLevelVisibilityPhaseAgcStereo(*b.set, cursor);
    }
    perElement(state, b.phaseLength());
}
BENCHMARK(BM_VisibilityOfGroup6);
