// The synchronisation passes over the configuration and input/output
// stretches (about 1,080 elements) after one slider move, against a bare walk
// of the same elements that reads each value once, in the same run; the
// availability pass as every frame runs it; the publish of the staged
// calibration record; the level refresh after an operating-mode change.
// Aims: each pass within 5x of the bare walk and below 100 ns per element.
// The availability and dependents passes over group 3 (the FM and AM pages)
// against the same passes over the first two groups: at most 1.5x their time
// per element; the availability of group 4 (the microphone chain) and of
// group 9 (the buttons and bars) likewise, and both passes over group 7
// so far (the equaliser, bass equaliser and multiband compressor 1 pages).
// The same for group 8's highs, bandpass, wideband compressor and bass pages
// with the compressor (its analog type) and every bass block on: most rules
// apply.
// The whole commit of the Model's update (the dependents pass, the settings
// pass, the availability pass and the publish) after one slider move: within
// 20x of the bare walk, with the publish alone measured apart.

#include "PassBenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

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

static void BM_AvailabilityOfGroups1And2(benchmark::State& state) {
    BenchSet b;
    b.putStationOnAir();
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(0);
        updateAvailabilityConfiguration(*b.set, *b.common, cursor);
        updateAvailabilityInputOutput(*b.set, *b.common, cursor);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_AvailabilityOfGroups1And2);

static void BM_AvailabilityOfGroup3(benchmark::State& state) {
    BenchSet b;
    b.putStationOnAir();
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.elements());
        updateAvailabilityFmAndAm(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[2]));
}
BENCHMARK(BM_AvailabilityOfGroup3);

static void BM_DependentsOfGroups1And2(benchmark::State& state) {
    BenchSet b;
    b.putStationOnAir();
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(0);
        updateDependentsConfiguration(*b.set, *b.common, cursor);
        updateDependentsInputOutput(*b.set, *b.common, cursor);
    }
    perElement(state, b.elements());
}
BENCHMARK(BM_DependentsOfGroups1And2);

static void BM_DependentsOfGroup3(benchmark::State& state) {
    BenchSet b;
    b.putStationOnAir();
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.elements());
        updateDependentsFmAndAm(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[2]));
}
BENCHMARK(BM_DependentsOfGroup3);

// The availability of group 9 (the buttons, bars, status bar and popups), as
// every frame runs it: at most 1.5x the time per element of groups 1 and 2.
static void BM_AvailabilityOfGroup9(benchmark::State& state) {
    BenchSet b;
    b.putStationOnAir();
    const std::size_t start = static_cast<std::size_t>(b.set->orderOf(ID_SUBLEVEL_BUTTONS));
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(start);
        updateAvailabilityButtonsAndBottomBar(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[8]));
}
BENCHMARK(BM_AvailabilityOfGroup9);

// The availability pass over group 4 (the microphone chain's 600 elements)
// as every frame runs it, with the chain's input and its blocks on: at most
// 1.5x the time per element of the same pass over the first two groups.
static void BM_AvailabilityOfGroup4(benchmark::State& state) {
    BenchSet b;
    b.putStationOnAir();
    for (const int id : {PARAM_INPUT2_Enabled, PARAM_INPUT2_MODE_RIVU, PARAM_MIC_Virtual_0_on,
                         PARAM_pnr_on_MIC, PARAM_NoiseEnabled_MIC, PARAM_DualbandEnabled_MIC,
                         PARAM_MULTIBAND3_MIC_on, PARAM_Singleband2_on_MIC})
        setParamNumber(b.set->param(id), 1);
    paramsToModel(*b.set, *b.common);
    updateAvailability(*b.set, *b.common);
    const std::size_t first = static_cast<std::size_t>(b.set->orderOf(ID_SUBLEVEL_RIVU));
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(first);
        updateAvailabilityMicrophoneChain(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[3]));
}
BENCHMARK(BM_AvailabilityOfGroup4);

static void BM_AvailabilityOfGroup8(benchmark::State& state) {
    BenchSet b;
    b.switchOnTheWidebandCompressor();
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.group8());
        updateAvailabilityHighsBassClippers(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[7]));
}
BENCHMARK(BM_AvailabilityOfGroup8);

static void BM_DependentsOfGroup8(benchmark::State& state) {
    BenchSet b;
    b.switchOnTheWidebandCompressor();
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.group8());
        updateDependentsHighsBassClippers(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[7]));
}
BENCHMARK(BM_DependentsOfGroup8);

// The same passes over group 8 with the advanced clipper and the pages its
// rules test switched on (the limiting and clipping stretch, positions 450 to
// 719, in play): at most 1.5x the time per element of the passes over groups
// 1 and 2.
/// Switches the advanced clipper and the pages its rules test on.
static void switchOnTheClipperPages(BenchSet& b) {
    for (const int id : {PARAM_LoudnessOn, PARAM_HardLimit, PARAM_Loudness_PreLimiter_On,
                         PARAM_MultipathStereo_on, PARAM_StreamingStereo_on, PARAM_ControlledDistortion,
                         PARAM_stage1_clipper_lowbass_on, PARAM_Clipper_even_harmonics_on})
        setParamNumber(b.set->param(id), 1);
    updateAvailability(*b.set, *b.common);
}

static void clipperPagesPass(benchmark::State& state, void (*pass)(ParSet&, Common&, ParamCursor&)) {
    BenchSet b;
    switchOnTheClipperPages(b);
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(b.group8());
        pass(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[7]));
}

static void BM_AvailabilityOfGroup8ClipperOn(benchmark::State& state) {
    clipperPagesPass(state, updateAvailabilityHighsBassClippers);
}
BENCHMARK(BM_AvailabilityOfGroup8ClipperOn);

static void BM_DependentsOfGroup8ClipperOn(benchmark::State& state) {
    clipperPagesPass(state, updateDependentsHighsBassClippers);
}
BENCHMARK(BM_DependentsOfGroup8ClipperOn);

// Both settings passes over group 8's 720 elements with the clipper pages in
// play: at most 1.5x the time per element of passes D and C over groups 1
// and 2 (BM_PassDAfterASliderMove, BM_PassCAfterASliderMove).
static void BM_ParamsToModelOfGroup8(benchmark::State& state) {
    clipperPagesPass(state, paramsToModelHighsBassClippers);
}
BENCHMARK(BM_ParamsToModelOfGroup8);

static void BM_ModelToParamsOfGroup8(benchmark::State& state) {
    clipperPagesPass(state, modelToParamsHighsBassClippers);
}
BENCHMARK(BM_ModelToParamsOfGroup8);

// The clipper pages alone (positions 450 to 719 of group 8), each element's
// availability and the rules every pass shares, as the group's walk runs
// them: at most 1.5x the time per element of the passes over groups 1 and 2.
static void clipperStretch(benchmark::State& state, bool availability) {
    BenchSet b;
    switchOnTheClipperPages(b);
    const std::size_t first = static_cast<std::size_t>(b.set->orderOf(ID_SUBLEVEL_LIMITINGCLIPPING));
    const std::size_t end = b.group8() + static_cast<std::size_t>(b.set->groupLengths[7]);
    for (auto _ : state) {
        LimitingWalk w = limitingWalkOf(*b.set, *b.common);
        for (std::size_t i = first; i < end; ++i) {
            Param* p = b.set->ordered()[i];
            if (availability)
                limitingAvailability(*b.set, *b.common, p, w);
            else
                applyLimitingRow(*b.set, *b.common, p, w);
        }
    }
    perElement(state, end - first);
}

static void BM_AvailabilityOfTheClipperPages(benchmark::State& state) { clipperStretch(state, true); }
BENCHMARK(BM_AvailabilityOfTheClipperPages);

static void BM_DependentsOfTheClipperPages(benchmark::State& state) { clipperStretch(state, false); }
BENCHMARK(BM_DependentsOfTheClipperPages);

// The availability and dependents passes over group 7 so far (the equaliser,
// bass equaliser and multiband compressor 1 pages, positions 0 to 1018), the
// bass equaliser and the compressor on with large band counts: at most 1.5x
// the time per element of the same passes over groups 1 and 2.
static void equalizerGroupPass(benchmark::State& state,
                               void (*pass)(ParSet&, Common&, ParamCursor&)) {
    BenchSet b;
    for (const int id : {PARAM_equalizer_on, PARAM_NCME_BASS_on, PARAM_multiband3_on})
        setParamNumber(b.set->param(id), 1);
    setParamNumber(b.set->param(PARAM_NCME_BASS_Bands), 5);
    setParamNumber(b.set->param(PARAM_Multiband3_Bands), 9);
    b.putStationOnAir();
    std::size_t start = 0;
    for (int g = 0; g < 6; ++g)
        start += static_cast<std::size_t>(b.set->groupLengths[g]);
    for (auto _ : state) {
        ParamCursor cursor = b.cursorAt(start);
        pass(*b.set, *b.common, cursor);
    }
    perElement(state, static_cast<std::size_t>(b.set->groupLengths[6]));
}

static void BM_AvailabilityOfGroup7(benchmark::State& state) {
    equalizerGroupPass(state, updateAvailabilityEqualizerMultiband);
}
BENCHMARK(BM_AvailabilityOfGroup7);

static void BM_DependentsOfGroup7(benchmark::State& state) {
    equalizerGroupPass(state, updateDependentsEqualizerMultiband);
}
BENCHMARK(BM_DependentsOfGroup7);
