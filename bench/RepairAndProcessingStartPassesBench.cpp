// The availability pass and the parameters-to-settings pass over the repair
// pages, the processing start, speech detection and Natural Dynamics (629
// elements, with their blocks switched on), each timed in the same iteration
// as the same pass over the first two groups: the time per element of the
// group may be at most 1.5x theirs (aim: below 100 ns per element). A run
// above the limit is reported as an error.

#include "PassBenchSupport.h"

#include <chrono>
#include <string>

#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/SettingsPasses.h"

namespace {

constexpr double kLimit = 1.5;

/// A parameter set over a fresh instance, with the repair blocks, speech
/// detection and Natural Dynamics on, so every rule of the group acts.
struct RepairBench : passbench::PassBenchSet {
    RepairBench() : PassBenchSet("repair") {
        // The first two groups as the other pass benchmarks measure them: a
        // station on air (FM, stereo, RDS and the BS.412 limiter on).
        for (const int id :
             {PARAM_FM_Enabled, PARAM_FM_StereoEncoder, PARAM_FM_RdsEncoder, PARAM_bs412_on})
            setParamNumber(set->param(id), 1);
        for (const int id :
             {PARAM_pnr_on, PARAM_declipper_on, PARAM_declipper_mp3, PARAM_tilt_level_detection,
              PARAM_dequantizer_on, PARAM_DelossifierEnabled, PARAM_Delossifier_SpectralHole_On,
              PARAM_DeReverb_Enabled, PARAM_NoiseEnabled, PARAM_FmHiss_on, PARAM_VoiceDetection_On,
              PARAM_VoiceDetection_VoiceMonoOn, PARAM_VoiceDetection_VoiceSibilanceOn,
              PARAM_NATURALDYNAMICS_On})
            setParamNumber(set->param(id), 1);
        paramsToModel(*set, *common);
        updateAvailability(*set, *common);
    }
    /// One slider move between two passes, as an operator makes it.
    void moveSlider(int step) {
        setParamNumber(set->param(PARAM_NoiseLevel), 0.5 + 0.05 * (step & 7));
    }
    /// The repair and processing-start group.
    std::size_t start() const { return groupStart(4); }
    std::size_t group() const { return groupLength(4); }
};

/// Times `firstTwo` over the first two groups and `repair` over group 5 in
/// every iteration, and reports both per element and their ratio.
template <typename FirstTwo, typename Repair>
void compare(benchmark::State& state, RepairBench& b, FirstTwo&& firstTwo, Repair&& repair) {
    using Clock = std::chrono::steady_clock;
    double firstSeconds = 0.0, repairSeconds = 0.0;
    int step = 0;
    // Warm: the first walks look up the ids of later groups and set texts.
    for (int k = 0; k < 8; ++k) {
        b.moveSlider(++step);
        ParamCursor first = b.cursorAt(0);
        firstTwo(first);
        ParamCursor cursor = b.cursorAt(b.start());
        repair(cursor);
    }
    for (auto _ : state) {
        b.moveSlider(++step);
        const auto t0 = Clock::now();
        ParamCursor first = b.cursorAt(0);
        firstTwo(first);
        const auto t1 = Clock::now();
        ParamCursor cursor = b.cursorAt(b.start());
        repair(cursor);
        const auto t2 = Clock::now();
        firstSeconds += std::chrono::duration<double>(t1 - t0).count();
        repairSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    const double firstNs = firstSeconds / n / static_cast<double>(b.firstTwo()) * 1e9;
    const double repairNs = repairSeconds / n / static_cast<double>(b.group()) * 1e9;
    const double ratio = firstNs > 0.0 ? repairNs / firstNs : 0.0;
    state.counters["groups_1_2_ns_per_element"] = firstNs;
    state.counters["group_5_ns_per_element"] = repairNs;
    state.counters["ratio"] = ratio;
    state.counters["elements"] = static_cast<double>(b.group());
    // The first, short runs only size the measured one.
    if (ratio > kLimit && state.iterations() >= 100) {
        const std::string why = "group 5 takes " + std::to_string(repairNs) +
                                " ns per element, more than 1.5x the " + std::to_string(firstNs) +
                                " ns of groups 1 and 2";
        state.SkipWithError(why.c_str());
    }
}

} // namespace

static void BM_AvailabilityOfGroup5AgainstGroups1And2(benchmark::State& state) {
    RepairBench b;
    compare(
        state, b,
        [&](ParamCursor& cursor) {
            updateAvailabilityConfiguration(*b.set, *b.common, cursor);
            updateAvailabilityInputOutput(*b.set, *b.common, cursor);
        },
        [&](ParamCursor& cursor) {
            updateAvailabilityRepairAndProcessingStart(*b.set, *b.common, cursor);
        });
}
BENCHMARK(BM_AvailabilityOfGroup5AgainstGroups1And2)->MinTime(1.0);

static void BM_SettingsPassOfGroup5AgainstGroups1And2(benchmark::State& state) {
    RepairBench b;
    compare(
        state, b,
        [&](ParamCursor& cursor) {
            paramsToModelConfiguration(*b.set, *b.common, cursor);
            paramsToModelInputOutput(*b.set, *b.common, cursor);
        },
        [&](ParamCursor& cursor) {
            paramsToModelRepairAndProcessingStart(*b.set, *b.common, cursor);
        });
}
BENCHMARK(BM_SettingsPassOfGroup5AgainstGroups1And2)->MinTime(1.0);
