// The synchronisation passes over the configuration and input/output
// stretches (about 1,080 elements) after one slider move, against a bare walk
// of the same elements that reads each value once, in the same run; the
// availability pass as every frame runs it; the publish of the staged
// calibration record; the level refresh after an operating-mode change.
// Aims: each pass within 5x of the bare walk and below 100 ns per element.
// The availability and dependents passes over group 3 (the FM and AM pages),
// group 4 (the microphone chain), group 7 (the equaliser, bass equaliser
// and multiband compressor pages), group 8 (highs, bandpass, wideband
// compressor, bass and clipper pages, with the compressor's analog type and
// every bass block on, so most rules apply) and group 9 (the buttons and
// bars), and both settings passes over group 8, each timed in the same
// iteration as the same pass over the first two groups: at most 1.5x their
// time per element (a run above is reported as an error).
// The whole commit of the Model's update (the dependents pass, the settings
// pass, the availability pass and the publish) after one slider move: within
// 20x of the bare walk, with the publish alone measured apart.

#include "PassBenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "engine/Common.h"
#include "engine/DownsampleBlock.h"
#include "engine/Framework.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/HighsBassClippersLimiting.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"

using passbench::againstFirstTwo;
using passbench::Pass;
using passbench::perElement;

namespace {

struct BenchSet : passbench::PassBenchSet {
    BenchSet() : PassBenchSet("passes") {
        paramsToModel(*set, *common);
        modelToParams(*set, *common);
    }
    std::size_t elements() const { return firstTwo(); }
    /// FM, stereo, RDS and the BS.412 limiter on, as a station on air has them.
    void putStationOnAir() {
        for (const int id : {PARAM_FM_Enabled, PARAM_FM_StereoEncoder, PARAM_FM_RdsEncoder, PARAM_bs412_on})
            setParamNumber(set->param(id), 1);
        paramsToModel(*set, *common);
        updateAvailability(*set, *common);
    }
    /// The wideband compressor, the highs and the bass blocks on, walked as the
    /// group's passes run.
    void switchOnTheWidebandCompressor() {
        for (const int id : {PARAM_Singleband2_on, PARAM_hiyf_on, PARAM_LowpassFilterEnabled,
                             PARAM_BassKestris_Enabled, PARAM_biyf_on, PARAM_biyf_equalizer_on,
                             PARAM_BassBoost_Enabled, PARAM_BE_on, PARAM_BassClipper_Enabled})
            setParamNumber(set->param(id), 1);
        updateDependents(*set, *common);
        updateAvailability(*set, *common);
    }
    /// The first element of group 8.
    std::size_t group8() const { return groupStart(7); }
    /// A cursor on element `position` of the tree.
    ParamCursor cursorAt(std::size_t position) const { return PassBenchSet::cursorAt(position, true); }
    /// One slider move, as the operator makes between two passes.
    void moveSlider(int step) { setParamNumber(set->param(PARAM_INPUT1_Gain), 1.0 + (step & 7)); }
};

} // namespace

static void BM_BareWalkOfTheFirstTwoGroups(benchmark::State& state) {
    BenchSet b;
    const std::size_t n = b.elements();
    int step = 0;
    for (auto _ : state) {
        b.moveSlider(++step);
        double sum = 0.0;
        const std::vector<Param*>& list = b.set->ordered();
        for (std::size_t i = 0; i < n; ++i)
            sum += paramNumberOr(list[i], 0.0);
        benchmark::DoNotOptimize(sum);
    }
    perElement(state, n);
}
BENCHMARK(BM_BareWalkOfTheFirstTwoGroups);

static void BM_PassDAfterASliderMove(benchmark::State& state) {
    BenchSet b;
    int step = 0;
    for (auto _ : state) {
        b.moveSlider(++step);
        paramsToModel(*b.set, *b.common);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_PassDAfterASliderMove);

static void BM_PassCAfterASliderMove(benchmark::State& state) {
    BenchSet b;
    int step = 0;
    for (auto _ : state) {
        b.moveSlider(++step);
        modelToParams(*b.set, *b.common);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_PassCAfterASliderMove);

static void BM_AvailabilityAfterASliderMove(benchmark::State& state) {
    BenchSet b;
    int step = 0;
    for (auto _ : state) {
        b.moveSlider(++step);
        updateAvailability(*b.set, *b.common);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_AvailabilityAfterASliderMove);

static void BM_PublishTheStagedCalibration(benchmark::State& state) {
    BenchSet b;
    Framework::CalibrationVersions& versions = *b.common->mainFramework->calibration;
    for (auto _ : state) {
        versions.staged().volume[3] += 1e-6f;
        benchmark::DoNotOptimize(versions.publish());
    }
}
BENCHMARK(BM_PublishTheStagedCalibration);

// One publish of the staged processing settings block (the settings side's
// copy into a free version) and one latch of it into the main chain's
// records (the audio worker's copy at a block start, band records included).
static void BM_PublishTheStagedProcessingSettings(benchmark::State& state) {
    BenchSet b;
    Common& c = *b.common;
    for (auto _ : state) {
        c.processingSettings->lowpass.mainCutoff += 1e-3f;
        benchmark::DoNotOptimize(c.settingsVersions->publish());
    }
    state.counters["bytes"] = static_cast<double>(sizeof(ProcessingSettings));
}
BENCHMARK(BM_PublishTheStagedProcessingSettings);

static void BM_LatchANewVersionIntoTheChain(benchmark::State& state) {
    BenchSet b;
    Common& c = *b.common;
    for (auto _ : state) {
        state.PauseTiming();
        c.processingSettings->lowpass.mainCutoff += 1e-3f;
        c.settingsVersions->publish();
        state.ResumeTiming();
        benchmark::DoNotOptimize(c.latchChainSettings(0));
    }
}
BENCHMARK(BM_LatchANewVersionIntoTheChain);

static void BM_LevelRefreshOnAnOperatingModeChange(benchmark::State& state) {
    BenchSet b;
    int level = 0;
    for (auto _ : state) {
        b.set->userLevel = (level++ & 1) != 0 ? 4 : 0;
        refreshLevelVisibility(*b.set);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_LevelRefreshOnAnOperatingModeChange);

static void BM_DependentsAfterASliderMove(benchmark::State& state) {
    BenchSet b;
    int step = 0;
    for (auto _ : state) {
        b.moveSlider(++step);
        updateDependents(*b.set, *b.common);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_DependentsAfterASliderMove);

namespace {

/// The Model over the real instance and parameter set, as the program runs it.
struct BenchModel {
    BenchModel() {
        platform::initFftSpecs();
        std::filesystem::create_directories(home);
        const char* old = std::getenv("HOME");
        if (old != nullptr)
            previousHome = old;
        setenv("HOME", home.c_str(), 1);
        model.factories.makeInstance = [](const InstanceSetup& setup) {
            return std::unique_ptr<ProcessingInstance>(std::make_unique<CommonInstance>(setup, false, false));
        };
        model.factories.makeParameterSet = [](ProcessingInstance& instance, Model& m) {
            return std::unique_ptr<ParameterSetAccess>(std::make_unique<ParSetAccess>(instance, m, nullptr));
        };
        model.initialize(InstanceSetup{}, nullptr);
        model.updateParSet();
    }
    ~BenchModel() {
        model.release();
        if (!previousHome.empty())
            setenv("HOME", previousHome.c_str(), 1);
        std::filesystem::remove_all(home);
    }
    std::size_t elements() const {
        return static_cast<std::size_t>(model.paramSet->groupLengths[0] + model.paramSet->groupLengths[1]);
    }
    std::string home = (std::filesystem::temp_directory_path() /
                        ("lumivox-bench-commit-" + std::to_string(::getpid())))
                           .string();
    std::string previousHome;
    Model model;
};

} // namespace

static void BM_CommitOfTheModelAfterASliderMove(benchmark::State& state) {
    BenchModel b;
    int step = 0;
    for (auto _ : state) {
        setParamNumber(b.model.paramSet->param(PARAM_INPUT1_Gain), 1.0 + (++step & 7));
        b.model.updateParSet();
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_CommitOfTheModelAfterASliderMove);

static void BM_PublishOfTheCommit(benchmark::State& state) {
    BenchModel b;
    for (auto _ : state)
        b.model.processing->applyInstanceSettings();
}
BENCHMARK(BM_PublishOfTheCommit);

namespace {

/// Switches the advanced clipper and the pages its rules test on (the
/// limiting and clipping stretch of group 8, positions 450 to 719, in play).
void switchOnTheClipperPages(BenchSet& b) {
    for (const int id :
         {PARAM_LoudnessOn, PARAM_HardLimit, PARAM_Loudness_PreLimiter_On, PARAM_MultipathStereo_on,
          PARAM_StreamingStereo_on, PARAM_ControlledDistortion, PARAM_stage1_clipper_lowbass_on,
          PARAM_Clipper_even_harmonics_on})
        setParamNumber(b.set->param(id), 1);
    updateAvailability(*b.set, *b.common);
}

/// The microphone chain's input and its blocks on, with a station on air.
void switchOnTheMicrophoneChain(BenchSet& b) {
    b.putStationOnAir();
    for (const int id : {PARAM_INPUT2_Enabled, PARAM_INPUT2_MODE_RIVU, PARAM_MIC_Virtual_0_on,
                         PARAM_pnr_on_MIC, PARAM_NoiseEnabled_MIC, PARAM_DualbandEnabled_MIC,
                         PARAM_MULTIBAND3_MIC_on, PARAM_Singleband2_on_MIC})
        setParamNumber(b.set->param(id), 1);
    paramsToModel(*b.set, *b.common);
    updateAvailability(*b.set, *b.common);
}

/// The equaliser, the bass equaliser and compressor 1 on with large band
/// counts, with a station on air.
void switchOnTheEqualizers(BenchSet& b) {
    for (const int id : {PARAM_equalizer_on, PARAM_NCME_BASS_on, PARAM_multiband3_on})
        setParamNumber(b.set->param(id), 1);
    setParamNumber(b.set->param(PARAM_NCME_BASS_Bands), 5);
    setParamNumber(b.set->param(PARAM_Multiband3_Bands), 9);
    b.putStationOnAir();
}

/// A pass over groups 1 and 2: its configuration and input/output calls.
struct FirstTwoPass {
    Pass configuration;
    Pass inputOutput;
};
constexpr FirstTwoPass kAvailability{updateAvailabilityConfiguration,
                                     updateAvailabilityInputOutput};
constexpr FirstTwoPass kDependents{updateDependentsConfiguration, updateDependentsInputOutput};

/// One group's pass against the same pass over groups 1 and 2, in the state
/// `setup` leaves.
struct GroupCase {
    const char* name;
    const char* what;
    void (*setup)(BenchSet&);
    int group; ///< 0-based
    FirstTwoPass reference;
    Pass pass;
};

const GroupCase kGroupCases[] = {
    {"BM_AvailabilityOfGroup3AgainstGroups1And2", "group 3's availability pass",
     [](BenchSet& b) { b.putStationOnAir(); }, 2, kAvailability, updateAvailabilityFmAndAm},
    {"BM_DependentsOfGroup3AgainstGroups1And2", "group 3's dependents pass",
     [](BenchSet& b) { b.putStationOnAir(); }, 2, kDependents, updateDependentsFmAndAm},
    // Runs every frame, as group 9's availability below.
    {"BM_AvailabilityOfGroup4AgainstGroups1And2", "group 4's availability pass",
     switchOnTheMicrophoneChain, 3, kAvailability, updateAvailabilityMicrophoneChain},
    {"BM_AvailabilityOfGroup7BassOnAgainstGroups1And2",
     "group 7's availability pass (bass equaliser on)", switchOnTheEqualizers, 6, kAvailability,
     updateAvailabilityEqualizerMultiband},
    {"BM_DependentsOfGroup7BassOnAgainstGroups1And2",
     "group 7's dependents pass (bass equaliser on)", switchOnTheEqualizers, 6, kDependents,
     updateDependentsEqualizerMultiband},
    {"BM_AvailabilityOfGroup8AgainstGroups1And2", "group 8's availability pass",
     [](BenchSet& b) { b.switchOnTheWidebandCompressor(); }, 7, kAvailability,
     updateAvailabilityHighsBassClippers},
    {"BM_DependentsOfGroup8AgainstGroups1And2", "group 8's dependents pass",
     [](BenchSet& b) { b.switchOnTheWidebandCompressor(); }, 7, kDependents,
     updateDependentsHighsBassClippers},
    {"BM_AvailabilityOfGroup8ClipperOnAgainstGroups1And2",
     "group 8's availability pass (clipper on)", switchOnTheClipperPages, 7, kAvailability,
     updateAvailabilityHighsBassClippers},
    {"BM_DependentsOfGroup8ClipperOnAgainstGroups1And2", "group 8's dependents pass (clipper on)",
     switchOnTheClipperPages, 7, kDependents, updateDependentsHighsBassClippers},
    // Both settings passes over group 8 with the clipper pages in play.
    {"BM_ParamsToModelOfGroup8AgainstGroups1And2",
     "group 8's pass D",
     switchOnTheClipperPages,
     7,
     {paramsToModelConfiguration, paramsToModelInputOutput},
     paramsToModelHighsBassClippers},
    {"BM_ModelToParamsOfGroup8AgainstGroups1And2",
     "group 8's pass C",
     switchOnTheClipperPages,
     7,
     {modelToParamsConfiguration, modelToParamsInputOutput},
     modelToParamsHighsBassClippers},
    {"BM_AvailabilityOfGroup9AgainstGroups1And2", "group 9's availability pass",
     [](BenchSet& b) { b.putStationOnAir(); }, 8, kAvailability,
     updateAvailabilityButtonsAndBottomBar},
};

const bool groupCasesRegistered = [] {
    for (const GroupCase& c : kGroupCases)
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
            BenchSet b;
            c.setup(b);
            againstFirstTwo(state, c.what,
                            b.firstTwoWalk(c.reference.configuration, c.reference.inputOutput),
                            b.groupWalk(c.group, c.pass));
        });
    return true;
}();

} // namespace

// The clipper pages alone (positions 450 to 719 of group 8), each element's
// availability and the rules every pass shares, as the group's walk runs
// them, against the same pass over groups 1 and 2.
static void clipperStretch(benchmark::State& state, bool availability) {
    BenchSet b;
    switchOnTheClipperPages(b);
    const std::size_t first = static_cast<std::size_t>(b.set->orderOf(ID_SUBLEVEL_LIMITINGCLIPPING));
    const std::size_t end = b.group8() + static_cast<std::size_t>(b.set->groupLengths[7]);
    // Each element's step, worked out ahead as the group's table holds it.
    std::vector<LimitingStep> steps;
    for (std::size_t i = first; i < end; ++i)
        steps.push_back(limitingStepOf(b.set->ordered()[i]->id));
    const passbench::Timed stretch{end - first, [&b, &steps, first, end, availability] {
                                       LimitingWalk w = limitingWalkOf(*b.set, *b.common);
                                       for (std::size_t i = first; i < end; ++i) {
                                           Param* p = b.set->ordered()[i];
                                           const LimitingStep& step = steps[i - first];
                                           if (availability)
                                               limitingAvailability(*b.set, *b.common, p, w, step);
                                           else
                                               applyLimitingRow(*b.set, *b.common, p, w, step);
                                       }
                                   }};
    if (availability)
        againstFirstTwo(
            state, "the clipper pages' availability",
            b.firstTwoWalk(updateAvailabilityConfiguration, updateAvailabilityInputOutput),
            stretch);
    else
        againstFirstTwo(state, "the clipper pages' dependents",
                        b.firstTwoWalk(updateDependentsConfiguration, updateDependentsInputOutput),
                        stretch);
}

static void BM_AvailabilityOfTheClipperPagesAgainstGroups1And2(benchmark::State& state) {
    clipperStretch(state, true);
}
BENCHMARK(BM_AvailabilityOfTheClipperPagesAgainstGroups1And2);

static void BM_DependentsOfTheClipperPagesAgainstGroups1And2(benchmark::State& state) {
    clipperStretch(state, false);
}
BENCHMARK(BM_DependentsOfTheClipperPagesAgainstGroups1And2);
