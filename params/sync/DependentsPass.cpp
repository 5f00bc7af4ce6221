/*
 * Brings derived state in line with the current parameters: visibility, texts that show another
 * element's value, the list of announced streams, and choices handed on to the listener and the
 * processor settings. updateDependents gives walkAllGroups a table of nine group functions, of
 * which the first two are defined here. Such a function visits its elements in one walk and acts
 * on their identifiers; some rows leave results for later rows, so element order counts. SyncState
 * keeps what must outlast a run. Edits are found by taking change marks, which a second look no
 * longer finds.
 */
#include "params/sync/DependentsPass.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/StreamAnnouncementListener.h"
#include "dsp/VectorPaths.h"
#include "engine/Common.h"
#include "params/CpuPreferences.h"
#include "params/HeaderWidths.h"
#include "params/ListParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/options/StartupFlags.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/InputOutputRows.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace dependents;

namespace {

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
// Rounds instead of truncating, so a choice held as 1.9999 still compares equal to 2.
int integer(Param* p) {
    return static_cast<int>(std::lround(number(p)));
}
bool flag(Param* p) {
    return number(p) != 0.0;
}

/// A setting of another group, looked up by identifier (once per set: `id`
/// caches it, -2 before the first look-up); one the tree lacks reads as 0
/// (off).
double lookedUpValue(ParSet& set, std::int32_t& id, const char* identifier, bool needAvailable) {
    if (id == -2)
        id = set.idOf(identifier);
    Param* p = set.param(id);
    // With needAvailable set, a switch that is on but currently unavailable counts as off.
    if (p == nullptr || (needAvailable && !p->available))
        return 0.0;
    return number(p);
}

/// The device choice of the main input as a kind filter of announced
/// streams: -300000 .. -200001 name them (filter = value + 299999).
int streamFilterOf(std::int32_t device) {
    // The unsigned cast tests both bounds at once. Device -299998 gives 2, which is in range, and
    // so filter 1; device -300001 gives -1, which wraps to a huge number and yields no filter.
    return static_cast<std::uint32_t>(device + 300000) < 100000u ? device + 299999 : -1;
}

/// The larger of the turbo's own value and the speed's, through the
/// turbo's snap (a turbo never below the relative adjustment).
void raiseTurboToSpeed(ParSet& set, int turbo, int speed) {
    Param* t = set.param(turbo);
    const double own = number(t);
    const double s = number(set.param(speed));
    // With the turbo at 2 and the speed at 3 the turbo becomes 3. With the turbo at 5 it is
    // written back as 5 and moves only if that lies past a labelled end's threshold.
    setSnapped(t, own > s ? own : s);
}

/// Whether the drift control that mode setting `mode` chooses can run: the
/// setting is in the tree (HVD mode builds none for the main input) and not
/// "Off" (2). Its finer settings show only then.
bool followOffered(ParSet& set, int mode) {
    Param* p = set.param(mode);
    return p != nullptr && integer(p) != 2;
}

} // namespace

// ---- Group 1: configuration -------------------------------------------------

void updateDependentsConfiguration(ParSet& set, Common& instance, ParamCursor& cursor) {
    SyncState& state = syncStateOf(set);
    auto* schedule = set.paramAs<PListManager>(PARAM_LISTMANAGER_TIMESCHEDULE);
    // Read once before the walk, so the three thread rows are compared with the same count.
    const double lowLatencyThreads = number(set.param(PARAM_cpu_nof_threads_LQLL));
    bool scheduleEdited = false;
    walkGroup(set, cursor, 0, [&](Param* p) {
        const int id = p->id;
        // Every registered slot of the schedule, not only the listed ones.
        if (id >= NOSAVEPARAM_PollQksTimeSchedule_Test_0 &&
            id < NOSAVEPARAM_PollQksTimeSchedule_Test_0 + 12) {
            const int k = id - NOSAVEPARAM_PollQksTimeSchedule_Test_0;
            if (takeScheduleSlotEdit(set, k).edited) {
                scheduleEdited = true;
                // An edited slot is marked in use so that the list manager counts it even if it
                // was not listed before.
                if (schedule != nullptr)
                    schedule->markItemInUse(k);
            }
            return RowStep::Next;
        }
        if (id >= NOSAVEPARAM_PollQksTimeSchedule_Active_0 &&
            id < NOSAVEPARAM_PollQksTimeSchedule_Active_0 + 12) {
            // The comparison gives 1 for the slot the schedule currently runs and 0 for the
            // others. An index outside 0 to 11 therefore clears all twelve.
            setParamNumber(p, id - NOSAVEPARAM_PollQksTimeSchedule_Active_0 ==
                                  instance.schedule.currentIndex);
            return RowStep::Next;
        }
        if (id >= ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL &&
            id <= ID_CPU_ACTUAL_INTERNAL_THREAD_2_LQLL) {
            // Thread row k needs at least k + 1 threads. With a count of 2, rows 0 and 1 are
            // visible and row 2 is hidden.
            setVisible(p, lowLatencyThreads >= id - ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL + 1);
            return RowStep::Next;
        }
        switch (id) {
        case PARAM_Zoom:
        case PARAM_Compact:
            applyZoomChange(set, p);
            break;
        case PARAM_Language:
            p->setStoredState(0);
            break;
        case PARAM_GUI_oldmouse:
            // The old setting hides at its default unless deprecated settings are shown, so a user
            // who changed it can still find it.
            setHideAtDefault(p, !state.showDeprecatedSettings);
            break;
        case PARAM_CPUFEATURES_TARGET_SSE2:
            applyVectorSetting(flag(p));
            break;
        case PARAM_CPUFEATURES_TARGET_AVX2:
            applyAvx2Setting(flag(p));
            break;
        // This call and the one for the multicore row take the whole set, not the element; the row
        // merely fixes the point in the walk at which they run.
        case PARAM_CPU_OPT_LATENCY:
            applyCpuPreferenceChanges(set);
            break;
        case PARAM_ALLOW_MULTICORE_new:
            applyThreadChoiceChanges(set);
            break;
        case ID_OPEN_PER_THREAD_SETTINGS_ALWAYS:
        case ID_OPEN_PER_THREAD_SETTINGS:
            setVisible(p, perThreadHeaderVisible(set, id));
            break;
        default:
            break;
        }
        return RowStep::Next;
    });
    // Raised here, lowered by the commit once it parsed the schedule.
    if (scheduleEdited)
        set.timeScheduleChanged = 1;
}

// ---- Group 2: inputs, outputs and the codec pages ----------------------------

void rebuildAnnouncedStreams(ParSet& set, int filter) {
    SyncState& state = syncStateOf(set);
    InputOutputHooks* hooks = set.ioHooks;
    const std::uint32_t generation = hooks != nullptr ? hooks->announcedStreamGeneration() : 0;
    // Most runs should end here: the list is rebuilt when the listener's generation moved or
    // another filter was chosen. Without hooks the generation reads as 0, so only a filter change,
    // or a generation left over from earlier hooks, gets past this test.
    if (generation == state.streamGeneration && filter == state.streamFilter)
        return;
    state.streamGeneration = generation;
    // Kinds the listener keeps: 0 Livewire advertisements, 1 SAP announcements;
    // Dante's (2) it never keeps.
    const int kind = filter == 1 ? 0 : filter == 2 ? 2 : filter == 3 ? 1 : -1;
    auto* devices = set.paramAs<PEnum>(PARAM_Input1_LiveWire_LiveWireDevices);
    // The chosen key, copied while the old list still holds its text.
    char chosen[128] = {};
    if (devices != nullptr)
        std::snprintf(chosen, sizeof chosen, "%s",
                      devices->getSaveText(0) != nullptr ? devices->getSaveText(0) : "");
    OptionList& list = set.optionLists.aes67Streams;
    list.clear();
    if (kind >= 0 && hooks != nullptr) {
        // The buffer lives on the heap until the end of this block, so a rebuild allocates while a
        // run that returned above does not.
        auto streams =
            std::make_unique<DiscoveredStream[]>(StreamAnnouncementListener::kMaxStreams);
        // The stored generation is passed by address, so the copy can report the generation it
        // belongs to if announcements arrived after the check above.
        const int n = hooks->copyAnnouncedStreams(
            streams.get(), StreamAnnouncementListener::kMaxStreams, &state.streamGeneration);
        for (int i = 0; i < n; ++i) {
            const DiscoveredStream& s = streams[static_cast<std::size_t>(i)];
            if (s.kind != kind)
                continue;
            // The name field may be filled to its last byte without a terminator. The precision
            // stops the read at the field's size, and the extra byte here leaves room for the
            // terminator.
            char name[sizeof s.name + 1];
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof s.name), s.name);
            char key[40], label[40];
            // Stream 7 named Studio has the key "7: Studio" and, once stale, the label "7 Studio
            // (offline?)". The key leaves the stale note out, so a stream that goes offline can
            // still be matched with the remembered choice. Longer texts are cut to 39 characters.
            std::snprintf(key, sizeof key, "%d: %s", s.streamNumber, name);
            std::snprintf(label, sizeof label, "%d %s%s", s.streamNumber, name,
                          s.stale != 0 ? " (offline?)" : "");
            // The running count serves as the option's value, so the kept streams are numbered 0,
            // 1, 2 without gaps even when streams of another kind were skipped between them.
            list.add(list.count(), key, label);
        }
    }
    // Points the choice at the new list, selects the remembered key again
    // and takes its change mark: a rebuild is no choice of the operator's.
    if (devices != nullptr)
        devices->setOptions(list.count() > 0 ? list.data() : nullptr, list.count(), chosen);
    // Stored together with the generation as the key of the finished list, so the next run with
    // the same pair returns early.
    state.streamFilter = filter;
}

void updateDependentsInputOutput(ParSet& set, Common& instance, ParamCursor& cursor) {
    SyncState& state = syncStateOf(set);
    const InstanceIo* io = instance.io;
    const bool fmActive = fmOutputActive(set, instance);
    // What the I/O currently has switched on, which may differ from the parameter. Without an I/O
    // object it counts as off.
    const bool normalApplied =
        io != nullptr &&
        io->syncSwitch[InstanceIo::kNormalOutputSwitch].load(std::memory_order_relaxed);
    // These locals carry findings from one row to a later one. The device row must come before the
    // stream rows that use the filter, the Livewire and Dante switches before the Ravenna row that
    // hands all three on, and a destination's switch, address and port before its interface.
    int filter = -1;
    DiscoverySwitches discovery;
    bool destinationEdited = false;
    auto* destinations = set.paramAs<PListManager>(PARAM_QDRL_OUTPUTCOUNT);
    walkGroup(set, cursor, 1, [&](Param* p) {
        const int id = p->id;
        // Codec destinations: an edit of the switch, address, port or
        // interface keeps the item in the list; a new name alone is no edit.
        if (id >= PARAM_QDRL_Enabled_0 && id < PARAM_QDRL_Enabled_0 + kCodecDestinationCount) {
            // Assigned, not combined with the old value: the switch opens a destination's rows,
            // and nothing found for another destination may carry over.
            destinationEdited = takeChanged(p);
            return RowStep::Next;
        }
        if ((id >= PARAM_QDRL_IP_0 && id < PARAM_QDRL_IP_0 + kCodecDestinationCount) ||
            (id >= PARAM_QDRL_Port_0 && id < PARAM_QDRL_Port_0 + kCodecDestinationCount)) {
            // The mark is taken before the earlier finding is tested. In the other order a known
            // edit would skip the call and leave this mark to be seen as a new edit on the next
            // run.
            destinationEdited = takeChanged(p) || destinationEdited;
            return RowStep::Next;
        }
        if (id >= PARAM_QDRL_Interface_0 && id < PARAM_QDRL_Interface_0 + kCodecDestinationCount) {
            // The mark is read without taking it, and before the call below, which handles the
            // interface change and may take the mark itself.
            const bool interfaceChanged = p->valueChanged[kChangeMarkView] != 0;
            takeDestinationInterfaceChange(instance, p);
            // The interface row closes the destination. If the port of destination 2 was edited,
            // the flag is still set when interface row 2 arrives, and item 2 is marked in use.
            if ((interfaceChanged || destinationEdited) && destinations != nullptr)
                destinations->markItemInUse(id - PARAM_QDRL_Interface_0);
            destinationEdited = false;
            return RowStep::Next;
        }
        switch (id) {
        // Inputs (the real I/O is always there in this program).
        case ID_OPEN_SC_INPUTS:
        case ID_SUBLEVEL_SOUNDCARDS_SCAINPUT:
        case PARAM_INPUT2_Gain:
        case ID_SUBLEVEL_SOUNDCARDS_LQLL:
            setVisible(p, true);
            break;
        case ID_SUBLEVEL_SOUNDCARDS_NORMAL: {
            // Either source is enough, so the paths stay separate while the I/O still has the
            // normal output on, even if the parameter was just switched off.
            setVisible(p, true);
            // Separate FM and non-FM paths: the normal output beside an FM-side consumer.
            const bool normal =
                paramAvailableAndOn(set.param(PARAM_NORMALOUTPUT_Enabled)) || normalApplied;
            const bool fmSide =
                fmActive ||
                lookedUpValue(set, state.alwaysEncodeId, "PARAM_always_encode_for_high_sample_rate",
                              true) != 0.0 ||
                paramAvailableAndOn(set.param(PARAM_QDRL_Encoder_Enabled));
            // Kept in the shared state for separateProcessingPaths. It changes only when this row
            // is walked, so a reader gets the answer of the last walk.
            state.separateProcessingPaths = normal && fmSide;
            break;
        }
        case NOSAVEPARAM_INPUT1_Device:
            filter = streamFilterOf(integer(p));
            break;
        case PARAM_Input1_LiveWIre_NIC:
            takeNetworkInterfaceChange(set, p);
            break;
        case PARAM_Input1_Livewire_Discovery_Enabled:
            discovery.livewire = flag(p);
            break;
        case PARAM_Input1_Dante_Discovery_Enabled:
            discovery.dante = flag(p);
            break;
        case PARAM_Input1_Ravenna_Discovery_Enabled:
            // Read as the settings pass reads them, so the two passes hand the
            // listener the same switches and never start and stop it in turn.
            discovery.ravenna = flag(p);
            // Runs on the last of the three switch rows, when the other two have been gathered.
            // Calling it earlier would pass on switches that still hold their initial values.
            if (set.ioHooks != nullptr && set.discovery)
                controlAnnouncementListener(*set.ioHooks, *set.discovery, discovery);
            break;
        case PARAM_Input1_LiveWire_LiveWireDevices:
            setVisible(p, filter >= 0);
            // The operator's choice is taken here, ahead of the rebuild on the port row. The
            // rebuild takes the change mark of this element, so in the reverse order a fresh
            // choice could be lost.
            takeLivewireDeviceChange(set);
            break;
        case PARAM_Input1_LiveWire_Port:
            takeLivewirePortChange(set);
            rebuildAnnouncedStreams(set, filter);
            break;
        // Main input synchronisation (not in HVD mode).
        case ID_ADVANCED_SYNC_INPUT_TO_OUTPUTS:
        case PARAM_sample_rate_follow_speed:
        case PARAM_sample_rate_follow_resample_quality:
            setVisible(p, followOffered(set, PARAM_sample_rate_follow_enabled));
            break;
        case PARAM_resample_view:
            setVisible(p, followOffered(set, PARAM_sample_rate_follow_enabled));
            // The view's text depends on the speed, so an edit of the speed redraws it. Taking the
            // mark limits this to once per edit.
            if (takeChanged(set.param(PARAM_sample_rate_follow_speed)))
                fieldUpdate(p);
            break;
        // Input tilt.
        case PARAM_inputtilt_rc2_link_to_rc:
        case PARAM_inputtilt_rc2:
            setVisible(p,
                       secondTiltStageVisible(set, PARAM_inputtilt_on,
                                              PARAM_inputtilt_rc2_link_to_rc, PARAM_inputtilt_rc2));
            // The identifier is tested first because both rows share this branch. On the link row
            // the call would use up the mark, and the second stage would then miss its redraw.
            if (id == PARAM_inputtilt_rc2 && takeChanged(set.param(PARAM_inputtilt_rc)))
                fieldUpdate(p); // its text shows the first stage's value
            break;
        // Second input (not in HVD mode).
        case PARAM_INPUT2_Mode:
            takeInput2SwitchChanges(set);
            break;
        case ID_INPUT2_ADVANCED_SYNC_INPUT_TO_OUTPUTS:
        case PARAM_input2_sample_rate_follow_speed:
        case PARAM_input2_sample_rate_follow_resample_quality:
            setVisible(p, followOffered(set, PARAM_input2_sample_rate_follow_enabled));
            break;
        case PARAM_input2_resample_view:
            setVisible(p, followOffered(set, PARAM_input2_sample_rate_follow_enabled));
            if (takeChanged(set.param(PARAM_input2_sample_rate_follow_speed)))
                fieldUpdate(p);
            break;
        case PARAM_inputtilt2_on:
        case PARAM_inputtilt2_rc:
            // A missing or unavailable selector reads as 0 and so hides both rows.
            setVisible(p, lookedUpValue(set, state.fmAnalyserInputId,
                                        "PARAM_FmAnalyser_SelectInput", true) == 2.0);
            break;
        // Normal output synchronisation.
        case ID_ADVANCED_SYNC_NO_TO_OTHER_IO:
        case PARAM_sample_rate_follow_speed_NORMAL:
        case PARAM_sample_rate_follow_maxchange_NORMAL:
        case PARAM_sample_rate_follow_maxchange_NORMAL_CONST:
        case PARAM_sample_rate_follow_resample_quality_NORMAL:
        case PARAM_sample_rate_follow_extraoffset_NORMAL:
            setVisible(p, followOffered(set, PARAM_sample_rate_follow_enabled2_NORMAL));
            break;
        case PARAM_resample_view_NORMAL: {
            setVisible(p, followOffered(set, PARAM_sample_rate_follow_enabled2_NORMAL));
            // The speed's mark goes into a local so that both marks are taken in one run. A
            // short-circuited test would leave one behind and redraw the view again next time.
            const bool speed = takeChanged(set.param(PARAM_sample_rate_follow_speed_NORMAL));
            if (takeChanged(set.param(PARAM_sample_rate_follow_maxchange_NORMAL)) || speed)
                fieldUpdate(p);
            break;
        }
        case PARAM_sample_rate_follow_turbo_NORMAL:
            setVisible(p, followOffered(set, PARAM_sample_rate_follow_enabled2_NORMAL));
            // The raise does not depend on visibility, so the turbo keeps up with the speed while
            // its row is hidden and is right when the row returns.
            raiseTurboToSpeed(set, id, PARAM_sample_rate_follow_speed_NORMAL);
            break;
        case PARAM_sample_rate_follow_turbo:
            raiseTurboToSpeed(set, id, PARAM_sample_rate_follow_speed);
            break;
        // Buffers are held in seconds and shown in milliseconds.
        case PARAM_DSO_BufferSize:
        case PARAM_LQLL_BufferSize:
            // A buffer of 0.25 seconds is shown as 250. The factor is compared first, so the
            // redraw is raised on the first run and not again while the factor stays.
            if (auto* f = dynamic_cast<PFloat*>(p); f != nullptr && f->unitFactor != 1000.0f) {
                f->unitFactor = 1000.0f;
                fieldUpdate(p);
            }
            break;
        // FM output.
        case PARAM_fmoutputtilt_tone_square:
            setVisible(p, fmActive);
            break;
        case PARAM_fmoutputtilt_rc:
            setVisible(p, fmOutputTiltShown(set, instance));
            break;
        case PARAM_fmoutputtilt_rc2_link_to_rc:
        case PARAM_fmoutputtilt_rc2:
            setVisible(p, secondTiltStageVisible(set, PARAM_fmoutputtilt_on,
                                                 PARAM_fmoutputtilt_rc2_link_to_rc,
                                                 PARAM_fmoutputtilt_rc));
            if (id == PARAM_fmoutputtilt_rc2 && takeChanged(set.param(PARAM_fmoutputtilt_rc)))
                fieldUpdate(p);
            break;
        case PARAM_fm_calibrate_hightilt_rc:
            setVisible(p, fmHighTiltShown(set, instance));
            break;
        // Codec encoder page.
        case PARAM_QDRL_Bitrate_V0:
            // Version 0 shows this bitrate and any version above 0 shows the next one, so the two
            // are not shown together. A negative version would hide both.
            setShownAndVisible(p, integer(set.param(PARAM_QDRL_Version)) == 0);
            break;
        case PARAM_QDRL_Bitrate_V1:
            setShownAndVisible(p, integer(set.param(PARAM_QDRL_Version)) > 0);
            break;
        case PARAM_QDRL_TRPMaxBytesPerSecond:
            // The limit shows its margin on top of the total stream rate that
            // the codec's settings sync last worked out.
            if (auto* limit = dynamic_cast<PInt*>(p);
                limit != nullptr && limit->displayOffset != instance.codecSettings.totalRateKbps) {
                limit->displayOffset = instance.codecSettings.totalRateKbps;
                fieldUpdate(p);
            }
            break;
        case NOSAVEPARAM_QDRL_NOHASH: {
            auto* key = set.paramAs<PString>(PARAM_QDRL_Key);
            // A missing element, a null text and an empty text all count as no key. The notice
            // appears when protection is switched on and there is none.
            const bool noKey = key == nullptr || key->value == nullptr || key->value[0] == '\0';
            setVisible(p, flag(set.param(PARAM_QDRL_PasswordProtectStream)) && noKey);
            break;
        }
        // GPS.
        case PARAM_QDRL_GpsNmeaDeviceName:
            // The device selection decides three rows. With -1 the device name and the baud rate
            // are shown; with -2 the clock offset alone; with 0 or more the baud rate alone.
            setShownAndVisible(p, integer(set.param(PARAM_QDRL_GpsNmeaDeviceSelection)) == -1);
            break;
        case PARAM_QDRL_GpsSystemClockOffset:
            setShownAndVisible(p, integer(set.param(PARAM_QDRL_GpsNmeaDeviceSelection)) == -2);
            break;
        case PARAM_QDRL_GpsNmeaDeviceBaudrate:
            setShownAndVisible(p, integer(set.param(PARAM_QDRL_GpsNmeaDeviceSelection)) != -2);
            break;
        case NOSAVEPARAM_has_gps_lock:
        case NOSAVEPARAM_has_nmea_timestamps:
        case NOSAVEPARAM_has_nmea_timestamps_timestamp:
        case NOSAVEPARAM_has_gps_encoderOffset:
        case NOSAVEPARAM_gpsStatus_stamperSampleRate:
            // Stamping that is switched on but unavailable reads as 0, so the status rows
            // disappear together with the feature.
            setVisible(p, valueIfAvailable(set.param(PARAM_QDRL_gps_stamping_enabled)) != 0.0);
            break;
        case NOSAVEPARAM_QDRL_STATS_AVG_BITRATE: {
            char text[31];
            averageBitrateText(set.hooks.averageBitrate(), text, sizeof text);
            setParamText(p, text);
            break;
        }
        default:
            break;
        }
        return RowStep::Next;
    });
}

bool separateProcessingPaths(ParSet& set) {
    return syncStateOf(set).separateProcessingPaths;
}

void updateDependents(ParSet& set, Common& instance) {
    using Group = void (*)(ParSet&, Common&, ParamCursor&);
    // The position in this table is the group number handed to the lambda below. The first two
    // functions also name their group, 0 and 1, in their own walks, so reordering entries would
    // pair a function with another group's cursor.
    static constexpr Group kGroups[9] = {updateDependentsConfiguration,
                                         updateDependentsInputOutput,
                                         updateDependentsFmAndAm,
                                         updateDependentsMicrophoneChain,
                                         updateDependentsRepairAndProcessingStart,
                                         updateDependentsPhaseAgcStereo,
                                         updateDependentsEqualizerMultiband,
                                         updateDependentsHighsBassClippers,
                                         updateDependentsButtonsAndBottomBar};
    walkAllGroups(set, [&](int g, ParamCursor& cursor) { kGroups[g](set, instance, cursor); });
    // Comes after the group walks because the states they set should be final before widths are
    // stored.
    storeReservedWidths(set);
}
