/*
 * Copies settings between the parameter set and the processing instance, in both directions, one
 * group of the parameter tree after another. paramsToModel runs nine group passes that write
 * parameters into the instance's records and atomics, and modelToParams runs nine that write the
 * held values back. Each pass takes its group's elements from a cursor in tree order and runs a
 * row's extra rule at that row. What has to be remembered between passes lives in the set's
 * SyncState. Edits are found through change marks that reading consumes, so a rule that sets
 * another parameter also takes that parameter's mark, or the next pass would treat it as an edit.
 */
#include "params/sync/SettingsPasses.h"

#include "params/PasswordLock.h"

#include "audio_io/InstanceIo.h"
#include "dsp/SelfTest.h"
#include "dsp/Tilt.h"
#include "dsp/VectorPaths.h"
#include "engine/CodecGlue.h"
#include "engine/Common.h"
#include "engine/DownsampleBlock.h"
#include "engine/Framework.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PEnum.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/ParamOwner.h"
#include "params/PresetEntry.h"
#include "params/PresetStore.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/options/StartupFlags.h"
#include "params/LanguageTable.h"
#include "params/ListParams.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/sync/ConfigurationRows.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/InputOutputRows.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsWalk.h"
#include "params/sync/SyncState.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The fallback 0.0 carries through the two helpers below: a parameter that yields no number reads
// as 0 in integer and as off in flag.
double number(Param* p) { return paramNumberOr(p, 0.0); }
// Rounds to the nearest whole number, halves away from zero: 2.9999 gives 3 where a plain cast
// would give 2, and -2.5 gives -3.
int integer(Param* p) { return static_cast<int>(std::lround(number(p))); }
bool flag(Param* p) { return number(p) != 0.0; }

// Asking consumes the mark, so a second call for the same edit answers false. Code that needs the
// answer twice has to keep it in a variable, and code that must consume several marks has to call
// this for each one outside a short-circuiting expression.
bool changed(Param* p) { return p != nullptr && p->takeChanged(kChangeMarkView); }

/// The main framework's self-test record (none before the framework exists).
SelfTestSettings* selfTestSettingsOf(Common& instance) {
    return instance.mainFramework != nullptr ? instance.mainFramework->selfTestSettings : nullptr;
}

/// Copies a text parameter's text into `out` (`size` bytes) when its text
/// changed since the last copy; true when it copied.
bool copyTextWhenChanged(Param* p, char* out, std::size_t size) {
    // A null pointer or a parameter that is not a PString ends here with false. This function
    // looks only at the text's own textChanged flag and leaves the view mark read by changed() in
    // place, which is why the schedule can copy a slot's text first and still detect the edit
    // afterwards.
    auto* text = dynamic_cast<PString*>(p);
    if (text == nullptr || !text->textChanged)
        return false;
    const char* value = text->getValue(5);
    // snprintf cuts the text to size - 1 characters and terminates it, so `size` must be the full
    // size of the buffer. A null text is stored as an empty string.
    std::snprintf(out, size, "%s", value != nullptr ? value : "");
    text->textChanged = false;
    return true;
}

// Gives the set's state, made on the first call and owned by the set. The processor is probed on
// that first call too and the answer kept, so later calls cost two tests. Group passes fetch the
// state at their start and hold the reference through the walk.
SyncState& syncState(ParSet& set) {
    if (!set.sync)
        set.sync = std::make_unique<SyncState>();
    SyncState& s = *set.sync;
    if (!s.cpuSupportProbed) {
        s.cpuSupport = cpuPresetSupport(
            buildDetectedCpuTable(platform::probeCpu().logicalProcessors, false));
        s.cpuSupportProbed = true;
    }
    return s;
}

/// The calibration record the settings side writes (the staged copy of its
/// published versions); null without the output stage.
CalibrateSettings* stagedCalibration(Common& instance) {
    Framework* fw = instance.mainFramework;
    return fw != nullptr && fw->calibration != nullptr ? &fw->calibration->staged() : nullptr;
}

/// Sets every calibration test button from the selector, so at most one is on.
void showCalibrationTests(ParSet& set, const CalibrateSettings& c) {
    // Sets one button from the selector and then takes its mark. Without that, the next pass would
    // see the value set here as a press and move the selector again.
    auto show = [&](int id) {
        Param* button = set.param(id);
        setParamNumber(button, calibrationTestOn(calibrationElementOf(id), c.mode, c.testFrequencyIndex));
        if (button != nullptr)
            button->takeChanged(kChangeMarkView);
    };
    // Button ids are formed by adding k to the first id of a run, so the nineteen volume tones,
    // the nineteen phase tones and the three stereo tests each need consecutive ids in the
    // definitions.
    for (int k = 0; k < 19; ++k) {
        show(PARAM_FM_Calibrate_VolTone_0 + k);
        show(PARAM_FM_Calibrate_PhaseTone_0 + k);
    }
    for (int t = 0; t < 3; ++t)
        show(PARAM_FM_Calibrate_StereoTest_0 + t);
}

// ---- Group 1 ----------------------------------------------------------------

/// The twelve schedule slots: four elements each (time, file, test, active).
void scheduleSlotsToModel(ParSet& set, Common& instance, ParamCursor& cursor) {
    // Handles a slot's four elements together. The order of the take() calls has to match the
    // tree, because the cursor hands out elements by position, while takeScheduleSlotEdit finds
    // the same parameters by id.
    ScheduleSettings& schedule = instance.schedule;
    bool any = false;
    for (int k = 0; k < kScheduleEntries && k < 12; ++k) {
        cursor.expect(NOSAVEPARAM_PollQksTimeScheduleTime_0 + k, "a schedule slot");
        Param* time = cursor.take();
        copyTextWhenChanged(time, schedule.times[k], sizeof schedule.times[k]);
        Param* file = cursor.take();
        copyTextWhenChanged(file, schedule.files[k], sizeof schedule.files[k]);
        Param* test = cursor.take();
        // Consumes the slot's marks and, when its test was just switched on, sets the test
        // parameters of all twelve slots. If slots 3 and 7 were both switched on before this pass,
        // slot 3 switches 7 off and takes its mark, so the lower slot wins.
        const ScheduleSlotEdit edit = takeScheduleSlotEdit(set, k);
        schedule.tests[k] = flag(test) ? 1 : 0;
        // Goes over all twelve entries because the slots before k have already been written. With
        // test 2 on and test 5 newly chosen, entry 2 was stored as 1 when k was 2 and has to be
        // cleared now that k is 5.
        if (edit.testChosen)
            for (int j = 0; j < 12; ++j)
                schedule.tests[j] = j == k ? 1 : 0;
        Param* active = cursor.take();
        // The active element only displays: it is overwritten from currentIndex on each pass, so a
        // value entered on the page has no effect. An index that matches no slot leaves all of
        // them off.
        setParamNumber(active, k == schedule.currentIndex ? 1.0 : 0.0);
        // An edited slot is in use: the list keeps showing it.
        if (edit.edited)
            if (auto* list = dynamic_cast<PListManager*>(set.param(PARAM_LISTMANAGER_TIMESCHEDULE)))
                list->markItemInUse(k);
        any = any || edit.edited;
    }
    // Raised only when a time, a file or a test of some slot was edited. A pass without edits
    // leaves the flag as it is and does not clear it.
    if (any)
        set.timeScheduleChanged = 1;
}

void scheduleSlotsToParams(ParSet& set, Common& instance, ParamCursor& cursor) {
    (void)set;
    // Writes the slots back in the order scheduleSlotsToModel takes them: time, file, test,
    // active. A change to the layout of a slot has to be made in both functions, or the values
    // land in the wrong elements.
    const ScheduleSettings& schedule = instance.schedule;
    for (int k = 0; k < 12; ++k) {
        cursor.expect(NOSAVEPARAM_PollQksTimeScheduleTime_0 + k, "a schedule slot");
        setParamText(cursor.take(), schedule.times[k]);
        setParamText(cursor.take(), schedule.files[k]);
        setParamNumber(cursor.take(), schedule.tests[k] != 0 ? 1.0 : 0.0);
        setParamNumber(cursor.take(), k == schedule.currentIndex ? 1.0 : 0.0);
    }
}

/// Steps 1 to 4 of the CPU preferences, after the four CPU choices.
void cpuPreferenceChanges(ParSet& set, SyncState& state) {
    // The four choices are looked up by id, so this gives the same result from whichever row it is
    // called. They are copied into state.cpu before the preset is examined, because the conversion
    // of a legacy preset is handed that record.
    Param* presets = set.param(PARAM_CPU_PRESETS);
    Param* preference = set.param(PARAM_CPU_PREFERENCES);
    Param* throughput = set.param(PARAM_CPU_OPT_THRGHPT);
    Param* latency = set.param(PARAM_CPU_OPT_LATENCY);
    state.cpu.preset = integer(presets);
    state.cpu.preference = integer(preference);
    state.cpu.throughputOption = integer(throughput);
    state.cpu.latencyOption = integer(latency);
    if (changed(presets))
        convertLegacyCpuPreset(set, state.cpu);
    // Read from the parameter again instead of from state.cpu: the conversion just above is handed
    // the set and may have moved the preference since the copy was made.
    const int p = integer(preference);
    // Both options' flags are taken whatever the preference: a change made
    // under another preference is consumed, not acted on later.
    const bool throughputChanged = changed(throughput);
    const bool latencyChanged = changed(latency);
    // The throughput option counts only under preference 1 and the latency option only under
    // preference 2. For example, with preference 2 and the latency option newly set to 1, l is
    // true, the preference goes to 0, its mark is taken below and applyCpuPreferences runs once.
    const bool t = p == 1 && throughputChanged;
    const bool l = p == 2 && latencyChanged;
    if ((l && integer(latency) == 1) || (t && integer(throughput) == 1))
        setParamNumber(preference, 0); // one core, nothing to optimise
    // The preference's flag is taken whatever else changed: a reset to "None"
    // just above is applied here once, not again by the next pass.
    const bool preferenceChanged = changed(preference);
    if (t || l || preferenceChanged)
        applyCpuPreferences(set, state.cpuSupport, state.cpu);
}

/// The version line of the configuration page, set on every pass (the
/// uptime line is cleared; the status refresh writes it).
void showVersionTexts(ParSet& set) {
    // Built on the first call and kept, so the version text is put together once although it is
    // shown on every pass.
    static const ConfigurationDefaults defaults;
    setParamText(set.param(NOSAVEPARAM_SWVERSION), defaults.versionText.c_str());
    setParamText(set.param(NOSAVEPARAM_SWUPTIME), "");
}

/// Loads the translation of a newly chosen language: none for the first
/// (standard) option, else the one the option names. A change away from the
/// standard language warns that translations come from users; the language
/// the settings start with warns of nothing.
void applyLanguageChange(ParSet& set, SyncState& state, Param* p) {
    // Compares with the language in effect instead of asking for a change mark, so a new value is
    // noticed however it reached the parameter, and passes with the same language load nothing.
    const int language = integer(p);
    if (language == state.languageInEffect)
        return;
    const char* name = nullptr;
    if (language > 0) {
        // The value is turned into an option index first, since the two need not be equal. A value
        // that matches no option falls back to the key the parameter keeps for an unknown choice,
        // so a translation outside the list can still be asked for by name.
        auto* choice = dynamic_cast<PEnum*>(p);
        const int index = choice != nullptr ? choice->indexOfValue(language) : -1;
        if (choice != nullptr && !choice->isIndexOutOfRange(index))
            name = choice->options[index].label;
        else if (choice != nullptr)
            name = choice->unknownKey;
    }
    // Runs for a return to the standard language too, with a null name. The warning after it
    // depends on the old language still being held: going from 0 to 3 warns, from 3 to 5 or back
    // to 0 does not. languageInEffect must therefore be updated last.
    loadLanguage(set, "", name);
    if (state.languageInEffect == 0 && language != 0 && set.model != nullptr)
        set.model->showPopup(PARAM_WARNING_TRANSLA, 1);
    state.languageInEffect = language;
}

/// The preset list's active-preset path that parameter `id` shows (null:
/// not an active-preset parameter, or no preset list).
char* activePresetPath(ParSet& set, int id) {
    // The test takes the ids from the configuration preset to the transmitter preset as one
    // unbroken range. The returned path is the store's own buffer: pass D writes up to
    // kPresetPathSize bytes into it, and pass C reads it.
    if (id < ID_PRESETVELTA_ACTIVE_CONFIG || id > ID_PRESETVELTA_ACTIVE_TRANSMITTER || set.model == nullptr)
        return nullptr;
    PresetStore* presets = set.model->presetStore();
    return presets != nullptr ? presets->activePath(id) : nullptr;
}

/// A window and interface setting of the application settings record.
bool appSettingToModel(Common& instance, Param* p) {
    // True means the row belongs to the application settings, not that something was written. A
    // text that did not change still answers true, which keeps the caller from trying the general
    // settings for the same row.
    const CodecRow field = appSettingsFieldOf(p->id);
    if (field.kind == CodecRow::None)
        return false;
    // Texts are copied only after a change, while numbers are written on each pass.
    if (field.kind == CodecRow::Text)
        copyTextWhenChanged(p, recordText(&instance.appSettings, field), field.size);
    else
        writeRecordNumber(&instance.appSettings, field, number(p));
    return true;
}

// The way back uses the same id-to-field mapping as appSettingToModel, so a field added there
// works in both directions. True ends the row's handling in pass C.
bool appSettingToParams(Common& instance, Param* p) {
    const CodecRow field = appSettingsFieldOf(p->id);
    if (field.kind == CodecRow::None)
        return false;
    if (field.kind == CodecRow::Text)
        setParamText(p, recordText(&instance.appSettings, field));
    else
        setParamNumber(p, readRecordNumber(&instance.appSettings, field));
    return true;
}

} // namespace

// ---- Shared rules -------------------------------------------------------------

void stageThreadCounts(Common& instance, std::int32_t main, std::int32_t second) {
    // Packs both counts into one atomic so that a reader gets a matching pair: main 4 and second 2
    // are stored as 0x0000000200000004. The casts through uint32_t matter for negative counts. A
    // main count of -1 sign-extended to 64 bits would overwrite the upper half with ones.
    instance.chainThreadSetting.store(main, std::memory_order_relaxed);
    const std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(second)) << 32) |
                                 static_cast<std::uint32_t>(main);
    instance.pendingThreadCounts.store(packed, std::memory_order_relaxed);
}

// Takes the upper half of the packed pair, the inverse of stageThreadCounts: 0x0000000200000004
// gives 2. The final cast restores the sign of a negative count.
std::int32_t secondThreads(const Common& instance) {
    return static_cast<std::int32_t>(instance.pendingThreadCounts.load(std::memory_order_relaxed) >> 32);
}

SyncState& syncStateOf(ParSet& set) { return syncState(set); }

void applyCpuPreferenceChanges(ParSet& set) { cpuPreferenceChanges(set, syncState(set)); }

// A change of either zoom or compactness hands on both values, since the hook takes them together.
// If both change in one pass it is called once for each, and the later call carries the final pair
// when `app` is null or already holds both.
void applyZoomChange(ParSet& set, Param* p, const AppSettings* app) {
    if (!changed(p))
        return;
    // The instance's copy once the pass has written it, else the pages'.
    if (app != nullptr)
        set.hooks.applyZoom(app->zoom, app->compactness);
    else
        set.hooks.applyZoom(static_cast<float>(number(set.param(PARAM_Zoom))),
                            static_cast<float>(number(set.param(PARAM_Compact))));
}

// Takes the edit marks of slot k and says what was edited. A second call in the same pass would
// find nothing, so the caller has to act on the returned value.
ScheduleSlotEdit takeScheduleSlotEdit(ParSet& set, int k) {
    ScheduleSlotEdit edit;
    // Each mark is taken into its own variable. Written as one expression with ||, a changed time
    // would leave the marks of the file and the test behind, and the next pass would report the
    // same edit again.
    const bool time = changed(set.param(NOSAVEPARAM_PollQksTimeScheduleTime_0 + k));
    const bool file = changed(set.param(NOSAVEPARAM_PollQksTimeScheduleFile_0 + k));
    Param* test = set.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + k);
    const bool testChanged = changed(test);
    edit.edited = time || file || testChanged;
    // Switching a test off counts as an edit of the slot but chooses nothing, so testChosen stays
    // false and the other slots keep their state.
    if (testChanged && flag(test)) {
        // One test at a time: the others go off in the same pass.
        edit.testChosen = true;
        for (int j = 0; j < 12; ++j) {
            Param* other = set.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + j);
            setParamNumber(other, j == k ? 1.0 : 0.0);
            // The tests switched off here must not count as edits of their own slots. Slot k needs
            // no such step because its mark was taken above.
            if (j != k && other != nullptr)
                other->takeChanged(kChangeMarkView);
        }
    }
    return edit;
}

// The address is kept as a number in host order and handed over in network byte order: 0x01020304
// then lies in memory as the bytes 01 02 03 04. The mark is taken even without hooks, so the
// change is not held back for a later pass.
void takeNetworkInterfaceChange(ParSet& set, Param* p) {
    // A new interface restarts a running listener there before the switches
    // of the same pass are applied.
    if (changed(p) && set.ioHooks != nullptr)
        set.ioHooks->restartAnnouncementListener(htonl(static_cast<std::uint32_t>(integer(p))));
}

// The row is checked before the mark: this is called for nearly every codec row, and asking
// changed() first would consume marks of rows that choose no interface. The stored text is cut to
// the size of interfaceName, and a missing key stores an empty one.
void takeDestinationInterfaceChange(Common& instance, Param* p) {
    const CodecRow codec = codecRowOf(p->id);
    if (!codec.interfaceChoice || !changed(p))
        return;
    const char* key = p->getSaveText(0);
    std::snprintf(codecInterfaceName(instance.codecSettings, codec),
                  sizeof(CodecDestinationSettings::interfaceName), "%s", key != nullptr ? key : "");
}

// True while either side says so: the page's switch, or the switch the sound-card connection
// holds. The two can differ for a time because a staged switch reaches the connection only at a
// publishing step.
bool fmOutputActive(ParSet& set, const Common& instance) {
    const InstanceIo* io = instance.io;
    return paramAvailableAndOn(set.param(PARAM_DSO_Enabled)) ||
           (io != nullptr && io->syncSwitch[InstanceIo::kFmOutputSwitch].load(std::memory_order_relaxed));
}

// A nonzero hvdMode rules the second input out whatever the switches say. Otherwise the page's
// switch or the published state of the connection is enough.
bool secondInputInUse(ParSet& set, const Common& instance) {
    if (hvdMode.load() != 0)
        return false;
    const InstanceIo* io = instance.io;
    return paramAvailableAndOn(set.param(PARAM_INPUT2_Enabled)) ||
           (io != nullptr && io->secondInputPublished.load(std::memory_order_relaxed));
}

bool lowLatencyOutputInUse(ParSet& set, const Common& instance) {
    const InstanceIo* io = instance.io;
    return paramAvailableAndOn(set.param(PARAM_LQLL_Enabled)) ||
           (io != nullptr &&
            io->syncSwitch[Common::kLowLatencyOutputSwitch].load(std::memory_order_relaxed));
}

// settingsPublished becomes true at the end of the first paramsToModel, so the tilt stays hidden
// until the settings have gone through once, even if the output is already switched on.
bool fmOutputTiltShown(ParSet& set, const Common& instance) {
    return fmOutputActive(set, instance) && syncState(set).settingsPublished;
}

bool fmHighTiltShown(ParSet& set, const Common& instance) {
    return fmOutputTiltShown(set, instance) && !instance.reducedInternalRate.load(std::memory_order_relaxed);
}

// Two headers stand for the same settings and exactly one of them shows: the ALWAYS header under
// preference 3, the other under any other preference. An id other than the ALWAYS one is treated
// as the second header.
bool perThreadHeaderVisible(ParSet& set, int id) {
    const bool manual = integer(set.param(PARAM_CPU_PREFERENCES)) == 3;
    return id == ID_OPEN_PER_THREAD_SETTINGS_ALWAYS ? manual : !manual;
}

bool livewireDevicesVisible(ParSet& set) {
    const std::int32_t device = integer(set.param(NOSAVEPARAM_INPUT1_Device));
    return device >= -300000 && device < -200000;
}

// The second stage shows only while its tilt is available and on. Then either the deprecated
// settings are shown, or the link is available and off and the compared value is not 5. With the
// link off, a value of 12 shows the row and a value of 5 hides it.
bool secondTiltStageVisible(ParSet& set, int on, int link, int compared) {
    if (!paramAvailableAndOn(set.param(on)))
        return false;
    const bool showAll = flag(set.param(PARAM_Force_show_deprecated_settings));
    Param* l = set.param(link);
    const bool linkOff = l != nullptr && l->available && !flag(l);
    return (linkOff && number(set.param(compared)) != 5.0) || showAll;
}

// Together with takeLivewirePortChange this keeps the device list and the port number equal. Each
// sets the other parameter and takes its mark, so a change does not bounce back. If both were
// edited before one pass, the one handled first wins, unless it is a device without a channel
// number.
void takeLivewireDeviceChange(ParSet& set) {
    Param* devices = set.param(PARAM_Input1_LiveWire_LiveWireDevices);
    if (!changed(devices))
        return;
    const char* text = devices->getSaveText(0);
    // atoi reads the leading digits of the saved text, so "1203 Studio" gives channel 1203. A text
    // without a leading number gives 0 and leaves the port alone.
    const int channel = text != nullptr ? std::atoi(text) : 0;
    if (channel > 0) {
        Param* port = set.param(PARAM_Input1_LiveWire_Port);
        setParamNumber(port, channel);
        changed(port);
    }
}

// The reverse of takeLivewireDeviceChange: a port typed in selects the matching entry of the
// device list.
void takeLivewirePortChange(ParSet& set) {
    Param* port = set.param(PARAM_Input1_LiveWire_Port);
    if (!changed(port))
        return;
    Param* devices = set.param(PARAM_Input1_LiveWire_LiveWireDevices);
    setParamNumber(devices, number(port));
    changed(devices);
}

// Works out the mode from the four switches when one of them was changed, and says whether it did.
// The mode's own mark is not taken here, so the mode row that calls this can see the new mode as a
// change and bring the switches in line with it.
bool takeInput2SwitchChanges(ParSet& set) {
    Param* rivu = set.param(PARAM_INPUT2_MODE_RIVU);
    Param* add = set.param(PARAM_INPUT2_AddToInput1);
    Param* backup = set.param(PARAM_INPUT2_AddToInput1_AsBackup);
    Param* rds = set.param(PARAM_INPUT2_ExternalRDS);
    // All four flags are taken, whichever changed.
    const bool c1 = changed(rivu), c2 = changed(add), c3 = changed(backup), c4 = changed(rds);
    if (!(c1 || c2 || c3 || c4))
        return false;
    setParamNumber(set.param(PARAM_INPUT2_Mode),
                   input2ModeOf(flag(rivu), flag(add), flag(backup), flag(rds)));
    return true;
}

std::int32_t deviceKindOf(std::int32_t selection) { return InstanceIo::kindOfSelection(selection); }

// Maps a stream selection to a small index: -299999 gives 0, -299998 gives 1, -299997 gives 2.
// Selections outside the range give -1, and so does its lowest value, -300000.
std::int32_t streamIndexOf(std::int32_t selection) {
    return selection >= -300000 && selection < -200000 ? selection + 299999 : -1;
}

// Selection -299998 has index 1 and gets scheme 1, and -299997 has index 2 and gets scheme 2.
// Every other selection, ordinary sound cards with index -1 included, gets the generic scheme 0.
std::int32_t addressSchemeOf(std::int32_t selection) {
    switch (streamIndexOf(selection)) {
    case 1:
        return 1; // LiveWire+: 239.192.hi.lo
    case 2:
        return 2; // Dante: 239.69.hi.lo
    default:
        return 0; // generic: 239.subrange.hi.lo
    }
}

// The switches have an order of rank: rivu beats adding to input 1, which beats external RDS.
// Adding with backup gives 2, external RDS alone gives 3 and no switch gives 4. Backup without
// adding is ignored.
int input2ModeOf(bool rivu, bool addToInput1, bool asBackup, bool externalRds) {
    if (rivu)
        return 0;
    if (addToInput1)
        return 1 + (asBackup ? 1 : 0);
    return 4 - (externalRds ? 1 : 0);
}

// The inverse of input2ModeOf for modes 0 to 4: feeding the result of an enabled mode back gives
// the same mode. Mode 2 needs two switches. Mode 4 and unknown modes switch nothing on, and
// neither does any mode when `enabled` is false.
Input2Switches input2SwitchesOf(int mode, bool enabled) {
    Input2Switches s{false, false, false, false};
    switch (mode) {
    case 0:
        s.rivu = enabled;
        break;
    case 1:
        s.addToInput1 = enabled;
        break;
    case 2:
        s.addToInput1 = s.asBackup = enabled;
        break;
    case 3:
        s.externalRds = enabled;
        break;
    default:
        break;
    }
    return s;
}

// Brings one shared listener in line with three wanted kinds of discovery. The listener runs while
// at least one kind is wanted, and `state` remembers what was applied last, so a call with
// unchanged switches does nothing.
void controlAnnouncementListener(InputOutputHooks& hooks, DiscoveryState& state,
                                 const DiscoverySwitches& wanted) {
    const bool any = wanted.livewire || wanted.dante || wanted.ravenna;
    if (any != state.running) {
        state.running = any;
        // The last kind went off: the listener stops as a whole and the kinds are marked off
        // directly. The return skips the loop, so no socket is closed one by one and no reopen
        // mark is set.
        if (!any) {
            hooks.stopAnnouncementListener();
            state.livewire = state.dante = state.ravenna = false;
            return;
        }
        // Starts only what is not running: after an interface change the
        // restart already runs a listener, and a second start would orphan it.
        hooks.startAnnouncementListener();
    } else if (!any) {
        return;
    }
    // Ties each wanted switch to its fields in `state` and to the hook that closes its socket. The
    // members are references, so the loop below writes straight into `state`.
    struct Kind {
        bool want;
        bool& enabled;
        bool& reopen;
        void (InputOutputHooks::*close)();
    };
    Kind kinds[] = {{wanted.livewire, state.livewire, state.livewireReopen, &InputOutputHooks::closeLivewireSocket},
                    {wanted.dante, state.dante, state.danteReopen, &InputOutputHooks::closeMdnsSocket},
                    {wanted.ravenna, state.ravenna, state.ravennaReopen, &InputOutputHooks::closeSapSocket}};
    for (Kind& k : kinds) {
        // Only a kind whose switch differs is touched. With livewire already running and dante
        // newly wanted, only dante is marked on and for reopening, and closeMdnsSocket is called.
        // A kind going off gets the reopen mark without a close.
        if (k.want == k.enabled)
            continue;
        const bool wasOn = k.enabled;
        k.enabled = k.want;
        k.reopen = true;
        if (!wasOn)
            (hooks.*k.close)();
    }
}

// ---- Pass D -------------------------------------------------------------------

void paramsToModelConfiguration(ParSet& set, Common& instance, ParamCursor& cursor) {
    // Handles group 0. The function given to walkSettings runs for a row and answers Next for one
    // element handled, or Moved when it advanced the cursor itself.
    SyncState& state = syncState(set);
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Uncarried};
    walkSettings(set, instance, cursor, 0, how, [&](Param* p) {
        // The records are written before the switch below, and several cases rely on it: they read
        // the fresh value from instance.general instead of from the parameter. An application
        // setting is not offered to the general settings as well.
        if (!appSettingToModel(instance, p))
            generalSettingToModel(instance.general, p);
        if (char* path = activePresetPath(set, p->id))
            copyTextWhenChanged(p, path, kPresetPathSize);
        switch (p->id) {
        case PARAM_Zoom:
        case PARAM_Compact:
            applyZoomChange(set, p, &instance.appSettings);
            break;
        case OUTPUT_FM_RF_On:
            // The CPU-heavy monitoring includes the RF analyser of the
            // multiplex (the instance's RF switch).
            instance.rfDisplayOn.store(flag(p), std::memory_order_relaxed);
            break;
        case PARAM_DISPLAY_DI_0:
        case PARAM_DISPLAY_DI_1:
            state.displayIntervals[p->id == PARAM_DISPLAY_DI_1 ? 1 : 0] = integer(p);
            break;
        case NOSAVEPARAM_SWVERSION:
            showVersionTexts(set);
            break;
        case PARAM_Language:
            applyLanguageChange(set, state, p);
            break;
        case PARAM_CPUFEATURES_TARGET_SSE2:
            applyVectorSetting(flag(p));
            break;
        case PARAM_CPUFEATURES_TARGET_AVX2:
            applyAvx2Setting(flag(p));
            break;
        case PARAM_Force_show_deprecated_settings:
            state.showDeprecatedSettings = flag(p);
            break;
        case PARAM_Force_keep_deprecated_settings:
            state.keepDeprecatedSettings = flag(p);
            break;
        case PARAM_GUI_oldmouse:
            // Uses the choice held in `state`, which is updated at the row of
            // PARAM_Force_show_deprecated_settings. A row visited before that one sees a new
            // choice only in the next pass.
            dependents::setHideAtDefault(p, !state.showDeprecatedSettings);
            break;
        case PARAM_PASSWORD_PROTECTIONON: {
            const int on = flag(p) ? 1 : 0;
            // -1 stands for no value seen yet. The first pass only notes how the protection is
            // set, and the lock is applied when a later pass finds it different, in either
            // direction.
            if (state.passwordProtection != -1 && on != state.passwordProtection)
                ::applyPasswordLock(set, true);
            state.passwordProtection = on;
            break;
        }
        case PARAM_CPU_OPT_LATENCY:
            cpuPreferenceChanges(set, state);
            break;
        // "Temporarily block processing chain": the stages whose settings
        // need a long recalculation (the reverb's room, the highs' and the
        // bass exciter's shapes) do it inside one call, and the chain waits
        // for it. A change of it sets the reverb's and the highs' own
        // switches, which stay free to be set on their own afterwards; the
        // bass exciter has no switch of its own and follows it.
        case PARAM_ALL_collect_immediately: {
            const bool on = instance.general.collectImmediately.load(std::memory_order_relaxed) != 0;
            // The two switches are set only when the common one moves. Setting them on every pass
            // would undo whatever the user chose for the reverb or the highs afterwards.
            if (on != state.collectImmediately) {
                state.collectImmediately = on;
                for (int id : {PARAM_stereo_reverb_collect_immediately,
                               PARAM_hiyf_shape_collect_immediately})
                    setParamNumber(set.param(id), state.collectImmediately ? 1.0 : 0.0);
            }
            if (ProcessingSettings* s = instance.processingSettings)
                s->endHighs.blockDuringShapeCollection = on ? 1 : 0;
            break;
        }
        // "Show median levels" is one switch for the median markers of
        // all five multiband displays.
        case PARAM_ALL_HIDEMEDIAN:
            if (ProcessingSettings* s = instance.processingSettings)
                for (Multiband3Settings* m : {&s->multiband3, &s->lateMultiband3, &s->peMultiband,
                                              &s->agcSectionMultiband, &s->micMultiband})
                    m->hideMedian = instance.general.hideMedian.load(std::memory_order_relaxed) != 0;
            break;
        // Ignore high frequencies: the chain runs at the lowest internal rate
        // that carries the audio band, the band following the low-pass
        // (automatic) or the frequency given.
        case PARAM_process_at_38K:
            instance.reducedInternalRate.store(
                instance.general.processAt38k.load(std::memory_order_relaxed) != 0,
                std::memory_order_relaxed);
            break;
        case PARAM_process_at_38K_auto_target:
            instance.automaticBandwidth.store(
                instance.general.processAt38kAuto.load(std::memory_order_relaxed) != 0,
                std::memory_order_relaxed);
            break;
        case PARAM_process_at_38K_target:
            instance.fixedBandwidth.store(
                instance.general.processAt38kTarget.load(std::memory_order_relaxed),
                std::memory_order_relaxed);
            break;
        case PARAM_ALLOW_MULTICORE_new:
            state.cpu.multiCore = flag(p) ? 1 : 0;
            applyThreadChoiceChanges(set);
            break;
        case ID_OPEN_PER_THREAD_SETTINGS_ALWAYS:
        case ID_OPEN_PER_THREAD_SETTINGS:
            p->setVisibleFlag(perThreadHeaderVisible(set, p->id));
            break;
        case PARAM_cpu_nof_threads_LQLL:
            // The main count is passed through as it stands, because stageThreadCounts always
            // replaces the whole pair.
            stageThreadCounts(instance, instance.chainThreadSetting.load(std::memory_order_relaxed),
                              integer(p));
            break;
        case NOSAVEPARAM_PollQksFileName:
            copyTextWhenChanged(p, instance.schedule.fileName, sizeof instance.schedule.fileName);
            break;
        case NOSAVEPARAM_PollQksTimeScheduleTime_0:
            // The first slot's time row stands for the whole block: the call takes four elements
            // for each slot. Moved tells the walk that the cursor already stands behind them.
            // Answering Next would step over one element too many.
            scheduleSlotsToModel(set, instance, cursor);
            return RowStep::Moved;
        default:
            break;
        }
        return RowStep::Next;
    });
}

void paramsToModelInputOutput(ParSet& set, Common& instance, ParamCursor& cursor) {
    // The locals below collect switches from several rows and are used at a later one. The
    // discovery switches are applied at the Ravenna row and the input 2 switches at the mode row,
    // so the rows that feed them have to come earlier in the tree.
    InstanceIo* io = instance.io;
    CalibrateSettings* calibration = stagedCalibration(instance);
    DiscoverySwitches discovery;
    bool input2Enabled = false;
    Input2Switches input2{};
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Uncarried};
    walkSettings(set, instance, cursor, 1, how, [&](Param* p) {
        const int id = p->id;
        switch (id) {
        case PARAM_WebServer_Whitelist: {
            char text[Common::kWhitelistBytes];
            // The text goes through a local buffer so that setWhitelist is called only after an
            // edit, not on every pass.
            if (copyTextWhenChanged(p, text, sizeof text))
                instance.setWhitelist(text);
            return RowStep::Next;
        }
        case PARAM_RUNSELFTEST_DIRECTORY:
            if (SelfTestSettings* test = selfTestSettingsOf(instance)) {
                char folder[sizeof test->directory];
                if (copyTextWhenChanged(p, folder, sizeof folder)) {
                    // The pass cannot tell who named the folder (the window,
                    // a web view, a loaded or uploaded settings file): every
                    // report folder has to lie inside the instance's home.
                    test->directoryFromRemoteView = 1;
                    std::memcpy(test->directory, folder, sizeof folder);
                }
            }
            return RowStep::Next;
        // The FM output tilt feeds only the collect's Tilt; the output stage's
        // correction has the high tilt switch and time constant of its own.
        case PARAM_fmoutputtilt_rc:
            // Index 2 is the FM output's analyser, 0 the main input's and 1 the second input's. An
            // analyser that does not exist is skipped and the parameter keeps its value.
            if (Tilt* tilt = instance.tiltAnalysers[2])
                tilt->rc.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_fmoutputtilt_rc2_link_to_rc:
            if (Tilt* tilt = instance.tiltAnalysers[2])
                tilt->useRcForRc2.store(flag(p), std::memory_order_relaxed);
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_fmoutputtilt_on, p->id, PARAM_fmoutputtilt_rc));
            return RowStep::Next;
        case PARAM_fmoutputtilt_rc2:
            if (Tilt* tilt = instance.tiltAnalysers[2])
                tilt->rc2.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_fmoutputtilt_on,
                                                     PARAM_fmoutputtilt_rc2_link_to_rc, PARAM_fmoutputtilt_rc));
            return RowStep::Next;
        // The main input's tilt correction (the instance's per-sample entry,
        // and the analyser's main multiplex) and the second input's.
        case PARAM_inputtilt_rc:
            if (Tilt* tilt = instance.tiltAnalysers[0])
                tilt->rc.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_inputtilt_rc2_link_to_rc:
            if (Tilt* tilt = instance.tiltAnalysers[0])
                tilt->useRcForRc2.store(flag(p), std::memory_order_relaxed);
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_inputtilt_on, p->id, PARAM_inputtilt_rc2));
            return RowStep::Next;
        case PARAM_inputtilt_rc2:
            if (Tilt* tilt = instance.tiltAnalysers[0])
                tilt->rc2.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_inputtilt_on, PARAM_inputtilt_rc2_link_to_rc,
                                                     PARAM_inputtilt_rc2));
            return RowStep::Next;
        case PARAM_inputtilt_fadespeed:
            if (Tilt* tilt = instance.tiltAnalysers[0])
                tilt->fadeSpeed.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_inputtilt2_rc:
            if (Tilt* tilt = instance.tiltAnalysers[1])
                tilt->rc.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_fmoutputtilt_fadespeed:
            if (Tilt* tilt = instance.tiltAnalysers[2])
                tilt->fadeSpeed.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_fm_calibrate_hightilt_rc:
            instance.highTiltRc.store(static_cast<float>(number(p)), std::memory_order_relaxed);
            return RowStep::Next;
        // A display row filled during pass D: its text is worked out from three other parameters
        // found by id, so it follows them on each pass without a mark of its own.
        case NOSAVEPARAM_QDRL_FEC_INFO: {
            char text[96];
            redundancyText(paramAvailableAndOn(set.param(PARAM_QDRL_Encoder_Enabled)),
                           integer(set.param(PARAM_QDRL_RedundancyPacketDelay)),
                           integer(set.param(PARAM_QDRL_RedundancyPacketOverhead)), text, sizeof text);
            setParamText(p, text);
            return RowStep::Next;
        }
        case NOSAVEPARAM_QDRL_STATS_AVG_BITRATE: {
            char text[31];
            averageBitrateText(set.hooks.averageBitrate(), text, sizeof text);
            setParamText(p, text);
            return RowStep::Next;
        }
        case PARAM_LQLL_Enabled:
            // The next publishing step hands it to the sound-card connection.
            instance.stagedSyncSwitch[Common::kLowLatencyOutputSwitch].store(flag(p),
                                                                   std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_Input1_LiveWIre_NIC:
            takeNetworkInterfaceChange(set, p);
            if (io != nullptr)
                writeRouteValue(*io, routeRowOf(id), number(p));
            return RowStep::Next;
        case PARAM_Input1_Livewire_Discovery_Enabled:
            discovery.livewire = flag(p);
            return RowStep::Next;
        case PARAM_Input1_LiveWire_LiveWireDevices:
            p->setVisibleFlag(livewireDevicesVisible(set));
            takeLivewireDeviceChange(set);
            return RowStep::Next;
        case PARAM_Input1_LiveWire_Port:
            // Comes before the write, so an edited port reaches the device list first. The number
            // written afterwards is the parameter's current one, which may have been set by a
            // device choice.
            takeLivewirePortChange(set);
            if (io != nullptr)
                writeRouteValue(*io, routeRowOf(id), number(p));
            return RowStep::Next;
        case PARAM_Input1_Dante_Discovery_Enabled:
            discovery.dante = flag(p);
            return RowStep::Next;
        case PARAM_Input1_Ravenna_Discovery_Enabled:
            discovery.ravenna = flag(p);
            if (set.ioHooks != nullptr && set.discovery)
                controlAnnouncementListener(*set.ioHooks, *set.discovery, discovery);
            return RowStep::Next;
        // What the normal output plays (the processed signal, the streaming
        // or a left/right FM signal, or the input as it arrives). The choice
        // counts while the normal output runs beside the FM output or the
        // stream encoder (below, after the walk).
        case PARAM_DSO_WinampOutput:
            instance.overrideMode.store(integer(p), std::memory_order_relaxed);
            return RowStep::Next;
        case PARAM_INPUT2_Enabled:
            input2Enabled = flag(p);
            return RowStep::Next;
        case PARAM_INPUT2_MODE_RIVU:
            input2.rivu = flag(p);
            return RowStep::Next;
        case PARAM_INPUT2_ExternalRDS:
            input2.externalRds = flag(p);
            return RowStep::Next;
        case PARAM_INPUT2_AddToInput1:
            input2.addToInput1 = flag(p);
            return RowStep::Next;
        case PARAM_INPUT2_AddToInput1_AsBackup:
            input2.asBackup = flag(p);
            return RowStep::Next;
        case PARAM_INPUT2_Mode: {
            // Has to run before the mode is read, since an edited switch rewrites this very
            // parameter.
            takeInput2SwitchChanges(set);
            const int mode = integer(p);
            Param* enabled = set.param(PARAM_INPUT2_Enabled);
            // Taken on its own line so that the mark of the input's switch is consumed even when
            // the mode changed too. Inside the || below it would then be skipped and trigger the
            // branch again in the next pass.
            const bool e = changed(enabled);
            if ((changed(p) || e) && mode <= 4) {
                // The page's switches are set as if the input were on, so the choice stays visible
                // while it is off. The values for the instance follow the real switch: mode 2 with
                // the input off shows adding and backup as on, but hands the instance false for
                // both.
                const Input2Switches on = input2SwitchesOf(mode, true);
                setParamNumber(set.param(PARAM_INPUT2_MODE_RIVU), on.rivu);
                setParamNumber(set.param(PARAM_INPUT2_AddToInput1), on.addToInput1);
                setParamNumber(set.param(PARAM_INPUT2_AddToInput1_AsBackup), on.asBackup);
                setParamNumber(set.param(PARAM_INPUT2_ExternalRDS), on.externalRds);
                // These switches were set by the rule, not by the user. With their marks left in
                // place, takeInput2SwitchChanges would work out the mode again in the next pass.
                for (int sw : {PARAM_INPUT2_MODE_RIVU, PARAM_INPUT2_AddToInput1,
                               PARAM_INPUT2_AddToInput1_AsBackup, PARAM_INPUT2_ExternalRDS})
                    if (Param* s = set.param(sw))
                        s->takeChanged(kChangeMarkView);
                input2 = input2SwitchesOf(mode, input2Enabled);
            } else {
                // Nothing changed, or the mode is above 4: the switches collected from the rows
                // above are used, but none of them counts while the input is off.
                input2.rivu = input2.rivu && input2Enabled;
                input2.addToInput1 = input2.addToInput1 && input2Enabled;
                input2.asBackup = input2.asBackup && input2Enabled;
                input2.externalRds = input2.externalRds && input2Enabled;
            }
            instance.microphoneInputMode.store(input2.rivu, std::memory_order_relaxed);
            instance.externalRdsInput.store(input2.externalRds, std::memory_order_relaxed);
            // Mode 4 is the one without a switch of its own (input2SwitchesOf leaves all four
            // off), so it is told from the mode directly.
            instance.scaInputMode.store(input2Enabled && mode == 4, std::memory_order_relaxed);
            instance.secondInputOn.store(input2Enabled, std::memory_order_relaxed);
            instance.secondInputAdded.store(input2.addToInput1, std::memory_order_relaxed);
            instance.secondInputBackup.store(input2.asBackup, std::memory_order_relaxed);
            // Input 2's route opens only while the input is switched on.
            if (io != nullptr)
                io->routeEnabled[routecode::kInput2].store(input2Enabled, std::memory_order_relaxed);
            return RowStep::Next;
        }
        default:
            break;
        }
        const int code = deviceRouteCode(id);
        if (code >= 0 && io != nullptr) {
            const std::int32_t v = integer(p);
            // A device the device list does not hold (one a settings file
            // names, or none) leaves the device the sound-card layer opened
            // in its place: writing the unknown value back would close it.
            const std::int32_t held = io->deviceSelection[code].load(std::memory_order_relaxed);
            if (v == kUnknownOptionValue && !InstanceIo::notChosen(held))
                return RowStep::Next;
            // The selection's kind, and for input 1 also its address scheme, are derived from the
            // same value and stored with it. Writing the selection alone would leave them
            // describing the previous device.
            io->deviceSelection[code].store(v, std::memory_order_relaxed);
            io->deviceKind[code].store(deviceKindOf(v), std::memory_order_relaxed);
            if (code == routecode::kInput1)
                io->addressScheme[code].store(addressSchemeOf(v), std::memory_order_relaxed);
            return RowStep::Next;
        }
        if (const RouteRow route = routeRowOf(id); route.field != RouteRow::None) {
            if (io != nullptr)
                writeRouteValue(*io, route, number(p));
            return RowStep::Next;
        }
        if (const CodecRow codec = codecRowOf(id); codec.kind != CodecRow::None) {
            CodecSettingsRecord& record = instance.codecSettings;
            if (id == PARAM_QDRL_Key) {
                // A stream key that comes from a file or the page becomes
                // the codec's own.
                char before[sizeof record.key];
                // The old key is kept so that the codec is told only of a real difference.
                // Entering the same key again marks the text as changed but does not set the
                // protection again.
                std::memcpy(before, record.key, sizeof before);
                copyTextWhenChanged(p, record.key, sizeof record.key);
                if (std::strncmp(before, record.key, 32) != 0 && instance.codecGlue != nullptr)
                    instance.codecGlue->settingsSync().setProtectionKey(record.key);
                record.key[32] = '\0';
                return RowStep::Next;
            }
            if (codec.kind == CodecRow::Text)
                copyTextWhenChanged(p, codecText(record, codec), codec.size);
            else
                writeCodecNumber(record, codec, number(p));
            // A destination keeps the chosen interface's key text as well.
            takeDestinationInterfaceChange(instance, p);
            return RowStep::Next;
        }
        const CalibrationElement e = calibrationElementOf(id);
        if (e.kind == CalibrationElement::None || calibration == nullptr)
            return RowStep::Next;
        switch (e.kind) {
        case CalibrationElement::Volume:
            // Volume and phase elements count from 1 and the arrays from 0. The stereo tests count
            // from 0, which is why the last of the three is tested as 2 below.
            calibration->volume[e.k - 1] = static_cast<float>(number(p));
            break;
        case CalibrationElement::Phase:
            calibration->phase[e.k - 1] = static_cast<float>(number(p));
            break;
        default:
            // Only a button with a mark reaches the selector, so one that is merely still on from
            // before does not reselect itself. The display waits for the last stereo test because
            // showCalibrationTests takes the marks of all buttons. Run earlier, it would swallow a
            // press on a button not yet visited.
            if (changed(p))
                calibrationTestChanged(e, flag(p), calibration->mode, calibration->testFrequencyIndex);
            // After the last stereo test every button shows the selector.
            if (e.kind == CalibrationElement::StereoTest && e.k == 2)
                showCalibrationTests(set, *calibration);
            break;
        }
        return RowStep::Next;
    });
    // Evaluated after the walk from the parameters themselves, so the result does not depend on
    // which of these rows comes first. The normal output alone gives false, and together with the
    // stream encoder it gives true.
    const auto on = [&set](int id) {
        Param* p = set.param(id);
        return p != nullptr && flag(p);
    };
    instance.overrideSetting.store(on(PARAM_NORMALOUTPUT_Enabled) &&
                                       (on(PARAM_DSO_Enabled) ||
                                        on(PARAM_always_encode_for_high_sample_rate) ||
                                        on(PARAM_QDRL_Encoder_Enabled)),
                                   std::memory_order_relaxed);
}


namespace {

using GroupFunction = void (*)(ParSet&, Common&, ParamCursor&);

// The position in the table is the group number walkAllGroups passes, so the order has to follow
// the groups in the tree. A function in the wrong place would be handed another group's elements.
constexpr GroupFunction kPassD[9] = {
    paramsToModelConfiguration,     paramsToModelInputOutput,
    paramsToModelFmAndAm,           paramsToModelMicrophoneChain,
    paramsToModelRepairAndProcessingStart, paramsToModelPhaseAgcStereo,
    paramsToModelEqualizerMultiband, paramsToModelHighsBassClippers,
    paramsToModelButtonsAndBottomBar};

// Has the same order as kPassD: entry g of both tables handles the same group, once in each
// direction.
constexpr GroupFunction kPassC[9] = {
    modelToParamsConfiguration,     modelToParamsInputOutput,
    modelToParamsFmAndAm,           modelToParamsMicrophoneChain,
    modelToParamsRepair,            modelToParamsPhaseAgcStereo,
    modelToParamsEqualizerMultiband, modelToParamsHighsBassClippers,
    modelToParamsButtonsAndBottomBar};

} // namespace

// Runs the whole pass D. The published flag is set only after the last group, so rules that ask
// fmOutputTiltShown during the very first run still get false.
void paramsToModel(ParSet& set, Common& instance) {
    walkAllGroups(set, [&](int g, ParamCursor& cursor) { kPassD[g](set, instance, cursor); });
    // Every run of this pass is followed by the publish.
    syncState(set).settingsPublished = true;
}

// ---- Pass C -------------------------------------------------------------------

void modelToParamsConfiguration(ParSet& set, Common& instance, ParamCursor& cursor) {
    // The record rows are tried first and end the row at once, so an extra rule for a general
    // setting has to sit inside its branch, as the box width does here. In the switch below it
    // would not be reached.
    SyncState& state = syncState(set);
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Uncarried};
    walkSettings(set, instance, cursor, 0, how, [&](Param* p) {
        if (appSettingToParams(instance, p))
            return RowStep::Next;
        if (generalSettingToParams(instance.general, p)) {
            if (p->id == PARAM_process_at_38K_auto_target)
                p->webBoxWidth = 100;
            return RowStep::Next;
        }
        if (const char* path = activePresetPath(set, p->id)) {
            setParamText(p, path);
            return RowStep::Next;
        }
        switch (p->id) {
        // Kept by their parameters alone: only their page rules run here.
        case PARAM_Language:
            p->setStoredState(0);
            p->webBoxWidth = 100;
            break;
        case PARAM_GUI_oldmouse:
            dependents::setHideAtDefault(p, !state.showDeprecatedSettings);
            break;
        case PARAM_ScreenUpdate:
            p->webBoxWidth = 100;
            break;
        case PARAM_DISPLAY_DI_0:
        case PARAM_DISPLAY_DI_1:
            // The intervals are held only in the set's state, where pass D put them, so they are
            // shown from there and not from the instance.
            setParamNumber(p, state.displayIntervals[p->id == PARAM_DISPLAY_DI_1 ? 1 : 0]);
            break;
        case NOSAVEPARAM_SWVERSION:
            showVersionTexts(set);
            break;
        case PARAM_CPUFEATURES_TARGET_SSE2: {
            // Shows the setting in force and applies it again. Whatever the parameter held before
            // is replaced, so changes travel the other way only through pass D.
            const bool on = vectorSettingOn.load(std::memory_order_relaxed) != 0;
            setParamNumber(p, on ? 1 : 0);
            applyVectorSetting(on);
            break;
        }
        case PARAM_CPUFEATURES_TARGET_AVX2: {
            const bool on = avx2SettingOn.load(std::memory_order_relaxed) != 0;
            setParamNumber(p, on ? 1 : 0);
            applyAvx2Setting(on);
            break;
        }
        case PARAM_PROCESS_PRIORITY_RT:
        case PARAM_PROCESS_PRIORITY_RT_VALUE:
            setParamNumber(p, 0); // real-time scheduling is always shown off
            break;
        case PARAM_cpu_nof_threads_LQLL:
            // A count of 0 or less in the upper half means that no second count has been staged.
            // The parameter then keeps its own value instead of being shown as 0.
            if (secondThreads(instance) > 0)
                setParamNumber(p, secondThreads(instance));
            break;
        case NOSAVEPARAM_PollQksFileName:
            setParamText(p, instance.schedule.fileName);
            break;
        case NOSAVEPARAM_PollQksTimeScheduleTime_0:
            // Takes the four elements of all twelve slots, so the walk is told that the cursor has
            // moved, as in pass D.
            scheduleSlotsToParams(set, instance, cursor);
            return RowStep::Moved;
        default:
            break;
        }
        return RowStep::Next;
    });
}

void modelToParamsInputOutput(ParSet& set, Common& instance, ParamCursor& cursor) {
    InstanceIo* io = instance.io;
    // Read from the staged copy, the one pass D writes, so a value just entered comes back
    // unchanged even before it is published.
    const CalibrateSettings* calibration = stagedCalibration(instance);
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Uncarried};
    walkSettings(set, instance, cursor, 1, how, [&](Param* p) {
        switch (p->id) {
        case PARAM_WebServer_Whitelist: {
            char text[Common::kWhitelistBytes];
            instance.copyWhitelist(text, sizeof text);
            setParamText(p, text);
            return RowStep::Next;
        }
        case PARAM_RUNSELFTEST_DIRECTORY:
            // strnlen bounds the read to the field's size, so a folder name that fills the field
            // without a terminator is not read past its end. The temporary string supplies the
            // terminator. Without a self-test record the parameter keeps its text.
            if (const SelfTestSettings* test = selfTestSettingsOf(instance))
                setParamText(p, std::string(test->directory,
                                            strnlen(test->directory, sizeof test->directory))
                                    .c_str());
            return RowStep::Next;
        default:
            break;
        }
        const int code = deviceRouteCode(p->id);
        if (code >= 0 && io != nullptr) {
            // A device the settings named that the device list does not hold
            // stays named: the stand-in the sound-card layer opened in its
            // place (the default device) is not written back over it.
            auto* choice = dynamic_cast<PEnum*>(p);
            // unknownActive marks a choice the device list does not hold. A parameter that is not
            // a PEnum has no such state and takes the opened device.
            if (choice == nullptr || !choice->unknownActive)
                setParamNumber(p, io->deviceSelection[code].load(std::memory_order_relaxed));
            return RowStep::Next;
        }
        if (const RouteRow route = routeRowOf(p->id); route.field != RouteRow::None) {
            if (io != nullptr)
                setParamNumber(p, readRouteValue(*io, route));
            return RowStep::Next;
        }
        if (const CodecRow codec = codecRowOf(p->id); codec.kind != CodecRow::None) {
            CodecSettingsRecord& record = instance.codecSettings;
            if (codec.kind == CodecRow::Text)
                setParamText(p, codecText(record, codec));
            else
                setParamNumber(p, readCodecNumber(record, codec));
            return RowStep::Next;
        }
        const CalibrationElement e = calibrationElementOf(p->id);
        if (e.kind == CalibrationElement::None || calibration == nullptr)
            return RowStep::Next;
        switch (e.kind) {
        case CalibrationElement::Volume:
            setParamNumber(p, calibration->volume[e.k - 1]);
            break;
        case CalibrationElement::Phase:
            setParamNumber(p, calibration->phase[e.k - 1]);
            break;
        default:
            // The buttons hold no state of their own: each is worked out from the selector, so
            // they agree with each other however the selector was last moved.
            setParamNumber(p, calibrationTestOn(e, calibration->mode, calibration->testFrequencyIndex));
            break;
        }
        return RowStep::Next;
    });
}


// Runs the whole pass C. It leaves settingsPublished alone, so showing values on the page does not
// count as having published them.
void modelToParams(ParSet& set, Common& instance) {
    walkAllGroups(set, [&](int g, ParamCursor& cursor) { kPassC[g](set, instance, cursor); });
}
