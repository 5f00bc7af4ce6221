// The availability pass and the parameters-to-settings pass over the repair
// pages, the processing start, speech detection and Natural Dynamics (629
// elements, with their blocks switched on), each timed in the same iteration
// as the same pass over the first two groups: the time per element of the
// group may be at most 1.5x theirs (aim: below 100 ns per element). A run
// above the limit is reported as an error.

#include "PassBenchSupport.h"

#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/SettingsPasses.h"

using passbench::againstFirstTwo;

namespace {

constexpr int kGroup = 4; // group 5's index among the builders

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
    auto sliderMoves() {
        return [this, step = 0]() mutable {
            ++step;
            setParamNumber(set->param(PARAM_NoiseLevel), 0.5 + 0.05 * (step & 7));
        };
    }
};

} // namespace

static void BM_AvailabilityOfGroup5AgainstGroups1And2(benchmark::State& state) {
    RepairBench b;
    againstFirstTwo(state, "group 5's availability pass", b.sliderMoves(),
                    b.firstTwoWalk(updateAvailabilityConfiguration, updateAvailabilityInputOutput),
                    b.groupWalk(kGroup, updateAvailabilityRepairAndProcessingStart));
}
BENCHMARK(BM_AvailabilityOfGroup5AgainstGroups1And2)->MinTime(1.0);

static void BM_SettingsPassOfGroup5AgainstGroups1And2(benchmark::State& state) {
    RepairBench b;
    againstFirstTwo(state, "group 5's settings pass", b.sliderMoves(),
                    b.firstTwoWalk(paramsToModelConfiguration, paramsToModelInputOutput),
                    b.groupWalk(kGroup, paramsToModelRepairAndProcessingStart));
}
BENCHMARK(BM_SettingsPassOfGroup5AgainstGroups1And2)->MinTime(1.0);
