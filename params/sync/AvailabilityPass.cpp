/*
 * Decides whether elements can act in the current processing state and stores each answer on the
 * element itself. The entry point at the end runs nine group passes in a fixed order; the first
 * two are written out here as one large rule each, picked by element id. The shared state is the
 * parameter set: a rule reads the availability that other rows hold, which is this run's for rows
 * already walked and the previous run's for rows still to come. Some rules also set visibility or
 * box width, publish a flag or take over pending changes, so skipping a row skips that work too.
 */
#include "params/sync/AvailabilityPass.h"

#include "audio_io/InstanceIo.h"
#include "engine/Common.h"
#include "params/CpuPreferences.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "params/options/StartupFlags.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/HearPlaces.h"
#include "params/sync/InputOutputRows.h"
#include "params/sync/SettingsPasses.h"

namespace {

// Reads the number without looking at availability, so an unavailable parameter still counts with
// its setting; a missing one gives 0. Rules that must treat unavailable as off use availableAndOn
// instead.
double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
/// The other parameter is available and on (an unavailable one counts as off).
bool availableAndOn(ParSet& set, int id) { return paramAvailableAndOn(set.param(id)); }
// Not the negation of availableAndOn: a missing or unavailable parameter makes both of them false.
// Swapping one for the negated other would open rows whose switch cannot act.
bool availableAndOff(ParSet& set, int id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && paramNumberOr(p, 0.0) == 0.0;
}
// A missing parameter, one that is no PString, a null text and a zero-length text all count as
// empty. Nothing is trimmed, so a single space counts as text.
bool textEmpty(ParSet& set, int id) {
    auto* text = dynamic_cast<PString*>(set.param(id));
    return text == nullptr || text->value == nullptr || text->value[0] == '\0';
}

/// Pages (and the codec's error list) take no part in availability.
bool getsNoCall(const Param* p) { return p->type == TYPE_SUBLEVEL || p->id == ID_KORVAN_KOEK_ERRORS; }

/// Walks group `group` and hands each element the availability `rule` gives.
template <typename Rule>
void walkAvailability(ParSet& set, ParamCursor& cursor, int group, Rule&& rule) {
    // The result is stored as soon as the rule returns, so rows further on in the same walk
    // already read it. That makes the tree order part of the logic: a switch placed after its
    // dependents reaches them one run later.
    walkGroup(set, cursor, group, [&](Param* p) {
        // A page keeps the availability it had, and its rule is not called either, so a side
        // effect placed in a rule for a page id would not run.
        if (!getsNoCall(p))
            p->setAvailable(rule(p));
        return RowStep::Next;
    });
}

/// The state of the outputs the input/output rules read.
struct Outputs {
    bool input2; ///< input 2 in use
    bool normal; ///< N: the normal output in use
    bool fm;     ///< F: the FM output in use
    // Concerns the separate LQLL output only; it does not count towards any.
    bool lowLatency;
    bool any; ///< outputs in use
};

// Taken once before a walk, so that all rows of the walk judge by the same outputs even when the
// walk itself changes the availability of an output switch.
Outputs outputsOf(ParSet& set, const Common& instance) {
    const InstanceIo* io = instance.io;
    // Without a sound-card layer there is no published switch, and the parameter alone decides
    // whether the normal output is in use.
    const bool publishedNormal = io != nullptr && io->syncSwitch[InstanceIo::kNormalOutputSwitch].load();
    const bool hvd = hvdMode.load() != 0;
    Outputs o{};
    o.input2 = secondInputInUse(set, instance);
    o.normal = availableAndOn(set, PARAM_NORMALOUTPUT_Enabled) || publishedNormal;
    o.fm = fmOutputActive(set, instance);
    o.lowLatency = lowLatencyOutputInUse(set, instance);
    // In hvd mode the normal output does not count here: with hvdMode 1, the normal output on and
    // FM off, normal is true but any is false.
    o.any = o.fm || (!hvd && o.normal);
    return o;
}

bool aoipInput(ParSet& set) { return livewireDevicesVisible(set); }

} // namespace

// The thread counts and the schedule switch are copied before the walk. Whatever the change
// handlers called inside the walk do to the settings, these copies stay as they are until the next
// run.
void updateAvailabilityConfiguration(ParSet& set, Common& instance, ParamCursor& cursor) {
    const bool lowLatency = lowLatencyOutputInUse(set, instance);
    const double threads = chosenChainThreads(set);
    const double lowLatencyThreads = value(set, PARAM_cpu_nof_threads_LQLL);
    const bool schedule = availableAndOn(set, PARAM_PollQksTimeSchedule);
    walkAvailability(set, cursor, 0, [&](Param* p) {
        const int id = p->id;
        // Row k needs more than k threads: with 3 chosen, rows 0 to 2 are available and rows 3 to
        // 6 are not. The subtraction relies on the ids being consecutive.
        if (id >= ID_CPU_ACTUAL_INTERNAL_THREAD_0 && id <= ID_CPU_ACTUAL_INTERNAL_THREAD_6)
            return threads > id - ID_CPU_ACTUAL_INTERNAL_THREAD_0;
        // A row beyond the thread count is hidden, while a row within it stays visible and only
        // goes inactive when the low-latency output is not in use. With 2 threads, rows 0 and 1
        // show and row 2 is hidden.
        if (id >= ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL && id <= ID_CPU_ACTUAL_INTERNAL_THREAD_2_LQLL) {
            const bool running = lowLatencyThreads > id - ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL;
            p->setVisibleFlag(running);
            return running && lowLatency;
        }
        // Each of the four schedule families has twelve consecutive ids, tested as a half-open
        // range, so offsets 0 to 11 belong to it and offset 12 does not.
        if (id >= NOSAVEPARAM_PollQksTimeScheduleTime_0 && id < NOSAVEPARAM_PollQksTimeScheduleTime_0 + 12)
            return schedule;
        if (id >= NOSAVEPARAM_PollQksTimeScheduleFile_0 && id < NOSAVEPARAM_PollQksTimeScheduleFile_0 + 12)
            return schedule;
        if (id >= NOSAVEPARAM_PollQksTimeSchedule_Test_0 && id < NOSAVEPARAM_PollQksTimeSchedule_Test_0 + 12)
            return schedule;
        // At most one of the twelve is available, the one whose offset equals the loaded index:
        // with index 4 loaded, only offset 4. A load result of 0 or a missing instance leaves all
        // twelve unavailable.
        if (id >= NOSAVEPARAM_PollQksTimeSchedule_Active_0 && id < NOSAVEPARAM_PollQksTimeSchedule_Active_0 + 12)
            return schedule && set.instance != nullptr && set.instance->schedule.loadResult != 0 &&
                   set.instance->schedule.loadedIndex == id - NOSAVEPARAM_PollQksTimeSchedule_Active_0;
        switch (id) {
        case PARAM_INPUT_WAVE:
            // The span of the root of its chain of master waves.
            return paramNumberOr(p, 0.0) > kWaveSpanThreshold;
        case PARAM_GUI_show_tooltips:
            return value(set, PARAM_Language) == 0;
        case PARAM_ALL_RESETMEDIAN:
            return availableAndOff(set, PARAM_ALL_HIDEMEDIAN);
        case PARAM_PASSWORD_PROTECTIONON:
            // The protection switch stays inactive until a password text exists.
            return !textEmpty(set, PARAM_PASSWORD);
        case NOSAVEPARAM_PASSWORD_PROTECTION_LOGIN:
        case NOSAVEPARAM_PASSWORD_PROTECTION_LOGOUT:
            return !textEmpty(set, NOSAVEPARAM_PASSWORD_LOGIN);
        case PARAM_CPUFEATURES_TARGET_AVX2:
            return false;
        case ID_OPEN_QKX_IO_LATENCY_LQLL:
        case ID_OPEN_QKX_IO_LATENCY_MENU_LQLL:
        case ID_OPEN_QKX_IO_QUALITY_MENU_LQLL:
        case ID_OPEN_QKX_RESOURCES_CPU_LQLL:
        case ID_OPEN_QKX_IO_CPU_MENU_LQLL:
        case ID_OPEN_THREADS_LQLL:
        case PARAM_cpu_nof_threads_LQLL:
        case ID_OPEN_AFFINITY_LQLL:
        case ID_OPEN_CPU_AND_LATENCY_VIEW_LQLL:
        case ID_CPU_ACTUAL_LQLL:
            return lowLatency;
        case PARAM_CPU_OPT_THRGHPT:
            return value(set, PARAM_CPU_PREFERENCES) == 1;
        case PARAM_CPU_OPT_LATENCY:
            // Must come before the read below, so that this row judges by the preference as it
            // stands after the call. It runs only when the walk reaches this row.
            applyCpuPreferenceChanges(set);
            return value(set, PARAM_CPU_PREFERENCES) == 2;
        case PARAM_PROCESS_PRIORITY_RT_VALUE:
            return availableAndOn(set, PARAM_PROCESS_PRIORITY_RT);
        case PARAM_process_at_38K_auto_target:
            p->webBoxWidth = 100;
            return availableAndOn(set, PARAM_process_at_38K);
        case PARAM_process_at_38K_target:
            // The first test is needed although the automatic choice depends on the same switch:
            // with the switch off, the automatic choice becomes unavailable, reads as off, and
            // would open this row on its own.
            return availableAndOn(set, PARAM_process_at_38K) &&
                   !availableAndOn(set, PARAM_process_at_38K_auto_target);
        case PARAM_ScreenUpdate:
            p->webBoxWidth = 100;
            return true;
        case PARAM_OVERRULE_GUI_BEHAVIOR_LINES_PER_STEP:
            return availableAndOn(set, PARAM_OVERRULE_GUI_BEHAVIOR);
        case PARAM_ALLOW_MULTICORE_new:
            // The row itself is always available; it serves as the place where thread choices are
            // taken over once per walk.
            applyThreadChoiceChanges(set);
            return true;
        case ID_OPEN_PER_THREAD_SETTINGS_ALWAYS:
        case ID_OPEN_PER_THREAD_SETTINGS:
            // Only visibility is decided here. Both headers stay available, so one that does not
            // apply is hidden instead of drawn inactive.
            p->setVisibleFlag(perThreadHeaderVisible(set, id));
            return true;
        case NOSAVEPARAM_PollQksFileName:
        case NOSAVEPARAM_PollQksFileLoadAll:
            return availableAndOn(set, NOSAVEPARAM_PollQksFileEnabled);
        case ID_OPEN_SCHEDULED_POLLING_MODAL:
        case ID_OPEN_SCHEDULE2:
        case PARAM_PollQksTimeScheduleLoadAll:
        case PARAM_LISTMANAGER_TIMESCHEDULE:
            return schedule;
        default:
            return true;
        }
    });
}

// Output state, internal rate and the main switches are read once up front, while the lambdas read
// their parameter at each use and so see what this walk has already decided.
void updateAvailabilityInputOutput(ParSet& set, Common& instance, ParamCursor& cursor) {
    const Outputs out = outputsOf(set, instance);
    const bool fullRate = !instance.reducedInternalRate.load(std::memory_order_relaxed);
    // A copy from before the walk. If the encoder switch becomes unavailable during this run,
    // because FM was turned off, the codec rows still follow the old state and change in the next
    // run.
    const bool codec = availableAndOn(set, PARAM_QDRL_Encoder_Enabled);
    const bool gps = availableAndOn(set, PARAM_QDRL_gps_stamping_enabled);
    // The GPS device choice as the rows after it read it, with the
    // availability this run gave it (an unavailable choice reads as none).
    auto gpsDevice = [&] {
        Param* device = set.param(PARAM_QDRL_GpsNmeaDeviceSelection);
        return device != nullptr && device->available ? paramNumberOr(device, 0.0) : 0.0;
    };
    // Whether the sound-card layer's drift control of the main input, input 2
    // and the normal output ran in its last cycle: their finer settings act
    // only then.
    bool following[3] = {};
    // Without a sound-card layer all three flags stay false, and the finer drift settings are
    // unavailable. The relaxed loads may see a slightly old state, which a later run replaces.
    if (const InstanceIo* io = instance.io)
        for (int k = 0; k < 3; ++k)
            following[k] = io->followRunning[k].load(std::memory_order_relaxed);
    // The second input's tilt correction serves the FM analyser's second input.
    auto analysesInput2 = [&] {
        Param* select = set.param(PARAM_FmAnalyser_SelectInput);
        return select != nullptr && select->available && paramNumberOr(select, 0.0) == 2.0;
    };
    walkAvailability(set, cursor, 1, [&](Param* p) {
        const int id = p->id;
        // The calibration bands: volume rows always while calibration is on,
        // phase rows only for the bands that have a phase correction.
        if ((id >= PARAM_FM_Calibrate_Freq_band0 && id <= PARAM_FM_Calibrate_Freq_band18) ||
            (id >= PARAM_FM_Calibrate_Volume_0 && id <= PARAM_FM_Calibrate_Volume_18) ||
            (id >= PARAM_FM_Calibrate_VolTone_0 && id <= PARAM_FM_Calibrate_VolTone_18) ||
            (id >= PARAM_FM_Calibrate_StereoTest_0 && id <= PARAM_FM_Calibrate_StereoTest_2))
            return availableAndOn(set, PARAM_FM_Calibrate_Enabled);
        if ((id >= PARAM_FM_Calibrate_Phase_0 && id <= PARAM_FM_Calibrate_Phase_18) ||
            (id >= PARAM_FM_Calibrate_PhaseTone_0 && id <= PARAM_FM_Calibrate_PhaseTone_18)) {
            // Picks the family by comparing with the first PhaseTone id, which therefore has to
            // lie above all Phase ids; otherwise the band number would be taken from the wrong
            // base.
            const int band = id >= PARAM_FM_Calibrate_PhaseTone_0 ? id - PARAM_FM_Calibrate_PhaseTone_0
                                                                    : id - PARAM_FM_Calibrate_Phase_0;
            // Leaves out bands 11, 14, 17 and 18: offset 16 of either family is available while
            // calibration is on, offset 17 is not.
            return availableAndOn(set, PARAM_FM_Calibrate_Enabled) && band <= 16 && band != 11 && band != 14;
        }
        if (id >= PARAM_QDRL_Enabled_0 && id < PARAM_QDRL_Enabled_0 + 100)
            return codec;
        // Each slot row follows the switch with the same offset, so the port at offset 7 reads the
        // enable switch at offset 7. The codec is tested as well, because that switch may still
        // hold the previous run's availability if it comes later in the tree.
        for (int first : {PARAM_QDRL_IP_0, PARAM_QDRL_Port_0, PARAM_QDRL_Interface_0, PARAM_QDRL_NAME_0})
            if (id >= first && id < first + 100)
                return codec && availableAndOn(set, PARAM_QDRL_Enabled_0 + (id - first));
        switch (id) {
        case PARAM_WebserverPort:
        case PARAM_WebServer_Whitelist:
        case PARAM_web_interface_small_buttons:
            return availableAndOn(set, PARAM_WebserverEnable);
        case ID_OPEN_INPUT_PA_BLOCKSIZE:
        case PARAM_INPUT1_Overrule_default_blocksize:
        case PARAM_INPUT1_Blocksize_samples:
        case ID_OPEN_NORMAL_OUTPUT_PA_BLOCKSIZE:
        case PARAM_NORMALOUTPUT_Overrule_default_blocksize:
        case PARAM_NORMALOUTPUT_Blocksize_samples:
        case ID_OPEN_OUTPUT_FM_PA_BLOCKSIZE:
        case PARAM_DSO_Overrule_default_blocksize:
        case PARAM_DSO_Blocksize_samples:
            return false;
        // A LiveWire+ stream on the main input fixes the rate at 48 kHz.
        case PARAM_INPUT_SampleRate:
            return instance.io == nullptr ||
                   !instance.io->livewireMainInput.load(std::memory_order_relaxed);
        case PARAM_Input1_LiveWire_SubIP:
            return value(set, NOSAVEPARAM_INPUT1_Device) == -299999;
        case PARAM_Input1_LiveWIre_NIC:
        case PARAM_Input1_LiveWire_MaxDelay:
            return aoipInput(set);
        case PARAM_Input1_LiveWire_LiveWireDevices:
            // Hidden rather than drawn inactive when the device list does not apply. Visibility is
            // worked out before the device change is taken over, so an effect of that change on it
            // shows in the next run.
            p->setVisibleFlag(aoipInput(set));
            takeLivewireDeviceChange(set);
            return true;
        case PARAM_Input1_LiveWire_Port:
            takeLivewirePortChange(set);
            // The device number is counted up from -299999: device -299899 gives 100, and the port
            // is then unavailable. The port change is taken over first, so the test sees the state
            // after it.
            return aoipInput(set) && value(set, NOSAVEPARAM_INPUT1_Device) + 299999 != 100;
        case PARAM_sample_rate_follow_enabled:
            return out.any;
        case PARAM_inputtilt_rc:
            p->webBoxWidth = 100;
            return availableAndOn(set, PARAM_inputtilt_on);
        case PARAM_inputtilt_fadespeed:
        case INPUT_WAVE2:
        case INPUT_WAVE_DETILTED:
            return availableAndOn(set, PARAM_inputtilt_on);
        case PARAM_inputtilt_rc2_link_to_rc:
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_inputtilt_on, id, PARAM_inputtilt_rc2));
            return availableAndOn(set, PARAM_inputtilt_on);
        case PARAM_inputtilt_rc2:
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_inputtilt_on, PARAM_inputtilt_rc2_link_to_rc,
                                                     PARAM_inputtilt_rc2));
            // As an unavailable link switch reads as off, the tilt switch has to be tested too, or
            // turning the tilt off would open this row.
            return availableAndOn(set, PARAM_inputtilt_on) && !availableAndOn(set, PARAM_inputtilt_rc2_link_to_rc);
        case ID_ADVANCED_SYNC_INPUT_TO_OUTPUTS:
        case PARAM_sample_rate_follow_speed:
        case PARAM_resample_view:
        case PARAM_sample_rate_follow_resample_quality:
            return out.any && following[InstanceIo::kFollowMainInput];
        case PARAM_sample_rate_follow_maxchange:
        case PARAM_sample_rate_follow_maxchange_CONST:
        case PARAM_sample_rate_follow_turbo:
        case PARAM_sample_rate_follow_extraoffset:
            // Unlike the rows above, these do not ask for an output in use; it is enough that the
            // main input's drift control ran.
            return following[InstanceIo::kFollowMainInput];
        case ID_INPUT2_ADVANCED_SYNC_INPUT_TO_OUTPUTS:
        case PARAM_input2_sample_rate_follow_speed:
        case PARAM_input2_resample_view:
        case PARAM_input2_sample_rate_follow_resample_quality:
            return out.any && following[InstanceIo::kFollowInput2];
        case ID_ADVANCED_SYNC_NO_TO_OTHER_IO:
        case PARAM_sample_rate_follow_speed_NORMAL:
        case PARAM_sample_rate_follow_maxchange_NORMAL:
        case PARAM_sample_rate_follow_maxchange_NORMAL_CONST:
        case PARAM_sample_rate_follow_turbo_NORMAL:
        case PARAM_resample_view_NORMAL:
        case PARAM_sample_rate_follow_resample_quality_NORMAL:
        case PARAM_sample_rate_follow_extraoffset_NORMAL:
            // Needs both outputs as well as the running control, since these settings relate the
            // normal output to the FM side.
            return out.normal && out.fm && following[InstanceIo::kFollowNormalOutput];
        // The header goes with the switch as the previous run left it.
        case ID_OPEN_INPUTSOUNDCARDTILT_2: {
            const Param* on = set.param(PARAM_inputtilt2_on);
            return on != nullptr && on->available;
        }
        case PARAM_inputtilt2_on:
            dependents::setVisible(p, analysesInput2());
            return analysesInput2();
        case PARAM_inputtilt2_rc:
            dependents::setVisible(p, analysesInput2());
            return availableAndOn(set, PARAM_inputtilt2_on);
        case ID_OPEN_INPUT2SOUNDCARDTILT2:
        case INPUT2_WAVE2:
        case INPUT2_WAVE_DETILTED:
            return availableAndOn(set, PARAM_inputtilt2_on);
        // The second input can carry the RDS only beside a multiplex input
        // and an RDS encoder, and not while it is mixed into the first.
        case PARAM_INPUT2_ExternalRDS:
            // The rate must exceed 120000: a card at 96000 or at exactly 120000 leaves the row
            // unavailable, one at 192000 passes.
            return out.input2 && availableAndOn(set, PARAM_FM_RdsEncoder) &&
                   instance.soundCardSampleRate.load(std::memory_order_relaxed) >= 120001 &&
                   !availableAndOn(set, PARAM_INPUT2_AddToInput1);
        // What the normal output plays counts only while it runs beside an
        // FM-side consumer (the FM output, the high-rate encoding or the
        // stream encoder): the paths are separate then, and the per-sample
        // processing plays the choice on the same condition.
        case PARAM_DSO_WinampOutput: {
            const bool separate =
                out.normal &&
                (out.fm || availableAndOn(set, PARAM_always_encode_for_high_sample_rate) ||
                 availableAndOn(set, PARAM_QDRL_Encoder_Enabled));
            // Published each time the walk reaches this row, so the row must stay in the walk for
            // the flag to follow the outputs. With the normal output on but FM and both encoding
            // switches off, false is stored. The relaxed store orders no other data.
            instance.overrideSetting.store(separate, std::memory_order_relaxed);
            return separate;
        }
        case NOSAVEPARAM_DSO_SeparateProcessing:
            return separateProcessingPaths(set);
        case NOSAVEPARAM_INPUT2_Device:
        case ID_Sc_Input2:
        case PARAM_AsioInput2_1:
        case PARAM_AsioInput2_2:
        case PARAM_INPUT2_MODE_RIVU:
        case PARAM_INPUT2_AddToInput1:
        case PARAM_INPUT2_Mode:
            return out.input2;
        case PARAM_INPUT2_AddToInput1_AsBackup:
            // Taken over before the switch is read below, so this row already follows the new
            // state of the input 2 switches.
            takeInput2SwitchChanges(set);
            return availableAndOn(set, PARAM_INPUT2_AddToInput1);
        case PARAM_INPUT2_AddToInput1_AsBackup_Level:
        case PARAM_INPUT2_AddToInput1_AsBackup_Time:
            return availableAndOn(set, PARAM_INPUT2_AddToInput1_AsBackup);
        case PARAM_INPUT2_Gain:
            // Forces the gain to show in each run, so without input 2 it is drawn inactive instead
            // of disappearing.
            p->setVisibleFlag(true);
            return out.input2;
        case PARAM_input2_sample_rate_follow_enabled:
            return out.any;
        case NOSAVEPARAM_NORMALOUTPUT_Device:
        case PARAM_NORMALOUTPUT_Volume:
        case PARAM_NORMALOUTPUT_BufferSize:
        case ID_Sc_Normal:
        case PARAM_AsioNormOut1:
        case PARAM_AsioNormOut2:
        case PARAM_NORMALOUTPUT_AutoRestart:
            return out.normal;
        case PARAM_NORMALOUTPUT_AutoRestart_Below:
        case PARAM_NORMALOUTPUT_AutoRestart_Above:
            // The output itself need not be tested: when it is not in use, the restart switch is
            // unavailable and reads as off, which closes both limits.
            return availableAndOn(set, PARAM_NORMALOUTPUT_AutoRestart);
        case PARAM_sample_rate_follow_enabled2_NORMAL:
            return out.normal && out.fm;
        case NOSAVEPARAM_DSO_Device:
        case ID_Sc_Fm:
        case PARAM_DSO_Volume:
        case PARAM_DSO_Volume2_Separate:
        case PARAM_DSO_BufferSize:
        case PARAM_fmoutputtilt_tone_on:
        case ID_OPEN_SCFMTILT:
        case PARAM_fmoutputtilt_on:
        case PARAM_fm_mpx12_sync_on:
        case PARAM_FMOUTPUT_AutoRestart:
        case PARAM_fm_sampleReadPosOffset:
            return out.fm;
        case PARAM_DSO_Volume2:
            return availableAndOn(set, PARAM_DSO_Volume2_Separate);
        case PARAM_fmoutputtilt_tone_square:
            p->setVisibleFlag(out.fm);
            return availableAndOn(set, PARAM_fmoutputtilt_tone_on);
        case PARAM_fmoutputtilt_tone_freq: {
            const double square = value(set, PARAM_fmoutputtilt_tone_square);
            // Of the choices of the square parameter, only 0, 1, 9 and 10 use the frequency row; a
            // choice of 5 leaves it inactive even with the tone on.
            return availableAndOn(set, PARAM_fmoutputtilt_tone_on) &&
                   (square == 0 || square == 1 || square == 9 || square == 10);
        }
        case PARAM_fmoutputtilt_rc:
            // Visibility and availability are separate here: the helper decides whether the row
            // shows, the tilt switch whether it can act.
            p->setVisibleFlag(fmOutputTiltShown(set, instance));
            p->webBoxWidth = 100;
            return availableAndOn(set, PARAM_fmoutputtilt_on);
        case PARAM_fmoutputtilt_fadespeed:
        case ID_OPEN_FM_TILT:
            return availableAndOn(set, PARAM_fmoutputtilt_on);
        case PARAM_fmoutputtilt_rc2_link_to_rc:
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_fmoutputtilt_on, id, PARAM_fmoutputtilt_rc));
            return availableAndOn(set, PARAM_fmoutputtilt_on);
        case PARAM_fmoutputtilt_rc2:
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_fmoutputtilt_on, PARAM_fmoutputtilt_rc2_link_to_rc,
                                                     PARAM_fmoutputtilt_rc));
            return availableAndOn(set, PARAM_fmoutputtilt_on) &&
                   !availableAndOn(set, PARAM_fmoutputtilt_rc2_link_to_rc);
        case PARAM_fm_calibrate_hightilt_on:
            return out.fm && fullRate;
        case PARAM_fm_calibrate_hightilt_rc:
            p->setVisibleFlag(fmHighTiltShown(set, instance));
            return availableAndOn(set, PARAM_fm_calibrate_hightilt_on);
        case FMOUTPUT_WAVE2:
        case FMOUTPUT_WAVE_DETILTED:
            // Either of the two corrections is enough to make both waves available.
            return availableAndOn(set, PARAM_fmoutputtilt_on) || availableAndOn(set, PARAM_fm_calibrate_hightilt_on);
        case PARAM_fm_mpx12_sync_channel:
        case PARAM_fm_mpx12_invert:
        case PARAM_fm_mpx12_sync_delay:
            return availableAndOn(set, PARAM_fm_mpx12_sync_on);
        case PARAM_FMOUTPUT_AutoRestart_Below:
        case PARAM_FMOUTPUT_AutoRestart_Above:
            return availableAndOn(set, PARAM_FMOUTPUT_AutoRestart);
        case PARAM_FM_Calibrate_Enabled:
            return out.fm && fullRate;
        case ID_OPEN_FMCALIBBANDS:
        case ID_FM_Calibrate_Frequency:
            return availableAndOn(set, PARAM_FM_Calibrate_Enabled);
        case NOSAVEPARAM_LQLLOUTPUT_Device:
        case PARAM_LQLL_Volume:
        case PARAM_QualityLatency_BlockSize_LQLL:
        case PARAM_QualityLatency_Quality2_LQLL:
        case PARAM_LQLL_BufferSize:
        case ID_Sc_Lqll:
            return out.lowLatency;
        case PARAM_QDRL_Encoder_Enabled:
            // When FM is switched off, this run makes the encoder switch unavailable, and from the
            // next run on the codec copy taken before the walk is false as well.
            return availableAndOn(set, PARAM_FM_Enabled);
        case ID_SUBLEVEL_QDRL_PHR_STREAM:
        case ID_SUBLEVEL_QDRL_PHR_TOP:
        case ID_SUBLEVEL_QDRL_PHR:
        case ID_OPEN_QDRL_SECURITY:
        case ID_OPEN_QDRL_SECURITY_TOP:
        case NOSAVEPARAM_QDRL_NOHASH:
        case ID_OPEN_QDRL_STATIC:
        case PARAM_QDRL_Version:
        case PARAM_QDRL_ResetInterval:
        case ID_OPEN_QDRL_SETTINGS_SENDTOWINAMP:
        case ID_SUBLEVEL_QDRL_PHR_RECOVERY:
        case PARAM_QDRL_RedundancyPacketDelay:
        case PARAM_QDRL_RedundancyPacketOverhead:
        case PARAM_QDRL_PasswordProtectStream:
        case ID_OPEN_QDRL:
        case PARAM_QDRL_OUTPUTCOUNT:
        case ID_OPEN_QDRL_GPS_SFN:
        case ID_OPEN_QDRL_GPS:
        case ID_OPEN_QDRL_SETTINGS_GPS:
        case PARAM_QDRL_gps_stamping_enabled:
            return codec;
        case NOSAVEPARAM_QDRL_STATS_AVG_BITRATE: {
            // The page follows the stream's rate frame by frame.
            char text[31];
            // The text is formatted and set in every run, even while the codec is off. The size
            // passed includes room for the terminator, and the buffer ends with this case.
            averageBitrateText(set.hooks.averageBitrate(), text, sizeof text);
            setParamText(p, text);
            return codec;
        }
        case PARAM_QDRL_Bitrate_V0:
            // With the codec on, exactly one of the two bitrate rows is available: version 0 opens
            // this one, any other version the next.
            return codec && value(set, PARAM_QDRL_Version) == 0;
        case PARAM_QDRL_Bitrate_V1:
            return codec && value(set, PARAM_QDRL_Version) != 0;
        case PARAM_QDRL_TRPMaxBytesPerSecond:
        case NOSAVEPARAM_QDRL_FEC_INFO:
            // Both factors have to be above 0, so a delay of 2 with an overhead of 0 leaves the
            // rows unavailable.
            return codec && value(set, PARAM_QDRL_RedundancyPacketDelay) > 0 &&
                   value(set, PARAM_QDRL_RedundancyPacketOverhead) > 0;
        case PARAM_QDRL_Key:
            return availableAndOn(set, PARAM_QDRL_PasswordProtectStream);
        case NOSAVEPARAM_QDRL_Password_Apply:
            return !textEmpty(set, NOSAVEPARAM_QDRL_Password);
        case NOSAVEPARAM_QDRL_Hash_Apply:
            return !textEmpty(set, NOSAVEPARAM_QDRL_Hash);
        case ID_OPEN_QDRL_GPS_NMEA_PPS:
        case ID_OPEN_QDRL_GPS_STATUS:
        case PARAM_QDRL_GpsNmeaDeviceSelection:
        case PARAM_QDRL_GpsNmeaDeviceBaudrate:
        case PARAM_QDRL_GpsStampingDelay:
            return gps;
        case PARAM_QDRL_GpsNmeaDeviceName:
            // At most one of this row and the next is available: choice -1 opens the name, -2 the
            // clock offset, any other neither. With time stamping off, the device choice is
            // unavailable and reads as 0, so both close.
            return gpsDevice() == -1;
        case PARAM_QDRL_GpsSystemClockOffset:
            return gpsDevice() == -2;
        case NOSAVEPARAM_has_gps_lock:
        case NOSAVEPARAM_has_nmea_timestamps:
            // These two are indicators: shown while time stamping is on, yet unavailable in every
            // state, so they cannot be operated.
            p->setVisibleFlag(gps);
            return false;
        // What the time stamps carry, while they come.
        case NOSAVEPARAM_has_nmea_timestamps_timestamp:
        case NOSAVEPARAM_has_gps_encoderOffset:
        case NOSAVEPARAM_gpsStatus_stamperSampleRate:
            // Reads the plain number on purpose of the rule above: the time stamp indicator is
            // itself always unavailable, so availableAndOn would be false here even while stamps
            // come.
            return value(set, NOSAVEPARAM_has_nmea_timestamps) != 0.0;
        default:
            return true;
        }
    });
}


// Entry point for a full run; the group functions rely on the scope object set up here and do not
// create it themselves.
void updateAvailability(ParSet& set, Common& instance) {
    using Group = void (*)(ParSet&, Common&, ParamCursor&);
    // The position in this table is the group number handed over by the walk, so an entry may not
    // be moved or left out without changing the group numbering.
    static constexpr Group kGroups[9] = {
        updateAvailabilityConfiguration,     updateAvailabilityInputOutput,
        updateAvailabilityFmAndAm,           updateAvailabilityMicrophoneChain,
        updateAvailabilityRepairAndProcessingStart, updateAvailabilityPhaseAgcStereo,
        updateAvailabilityEqualizerMultiband, updateAvailabilityHighsBassClippers,
        updateAvailabilityButtonsAndBottomBar};
    // The blocks behind a heard one stand aside in the chain: every group's
    // rule for their settings reads as unavailable for this walk.
    const HeardAwayScope heardAway(set, instance);
    // The scope object above is never mentioned again but has to be a named variable: it lives
    // until the function returns and so covers all nine groups, where an unnamed temporary would
    // be gone before the walk began.
    walkAllGroups(set, [&](int g, ParamCursor& cursor) { kGroups[g](set, instance, cursor); });
}
