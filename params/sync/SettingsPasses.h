#pragma once
// The two synchronisation passes between the parameter set and the
// processing instance.
//
// paramsToModel (parameters to settings) copies every parameter's value into
// the instance's settings, with the side effects a changed setting needs;
// modelToParams (settings to parameters) shows in the parameters what the
// instance holds. Both walk ParSet::ordered() from its first element, one
// group function per definition builder, and check the element under the
// cursor at every group boundary. Within a group an element's row is chosen
// by the id of the element under the cursor, so an element a builder left
// out under a start-up condition simply never comes by.
//
// Threads: the callers hold ParSet::settingsLock (ParSet::runPass takes
// it). A pass never publishes: the caller's tail (applyInstanceSettings)
// does.

#include "params/sync/ParamCursor.h"

#include <cstdint>

struct AppSettings;

class Common;
class InputOutputHooks;
class Param;
class ParSet;
struct DiscoveryState;
struct SyncState;

/// Pass D: parameters to the processing settings.
void paramsToModel(ParSet& set, Common& instance);
/// Pass C: processing settings to the parameters.
void modelToParams(ParSet& set, Common& instance);

// Group functions, called by the heads in this order with the same cursor.
// Each leaves the cursor on the first element of the next group.
void paramsToModelConfiguration(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelInputOutput(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor);
void paramsToModelButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor);

void modelToParamsConfiguration(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsInputOutput(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsRepair(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor);
void modelToParamsButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor);

/// The device kind of a device parameter's value (-500000: 5, -400000: 4,
/// -300000 .. -200001: 3, -200000: 1, else 0).
std::int32_t deviceKindOf(std::int32_t selection);
/// The audio-over-IP stream index of input 1's device value (-1: none).
std::int32_t streamIndexOf(std::int32_t selection);
/// The multicast group form of an audio-over-IP input selection: 1 for
/// LiveWire+ (239.192.*.*), 2 for Dante (239.69.*.*), else 0 (239, the
/// subrange, then the stream number's two bytes).
std::int32_t addressSchemeOf(std::int32_t selection);

/// The input-2 mode the four input-2 switches stand for.
int input2ModeOf(bool rivu, bool addToInput1, bool asBackup, bool externalRds);
/// The switches of input-2 mode `mode` (0..4) with input 2 enabled or not:
/// rivu, addToInput1, asBackup, externalRds.
struct Input2Switches {
    bool rivu, addToInput1, asBackup, externalRds;
};
Input2Switches input2SwitchesOf(int mode, bool enabled);

// Reactions that several passes share: whichever pass takes a change flag
// (view 30) first runs the reaction, so each is one function.

/// What the passes remember between runs for `set` (made on first use).
SyncState& syncStateOf(ParSet& set);
/// A changed zoom or compactness (`p`, either of them) is handed to the window.
/// Applies the zoom and spacing when `p` (one of them) changed: from `app`
/// when given (the instance's copy the pass wrote), else from the pages.
void applyZoomChange(ParSet& set, Param* p, const AppSettings* app = nullptr);
/// Schedule slot `k` (0 .. 11): takes the change flags of its time, file and
/// test; a test switched on switches every other slot's test off.
struct ScheduleSlotEdit {
    bool edited = false;     ///< any of the three changed
    bool testChosen = false; ///< its test went on: the others went off
};
ScheduleSlotEdit takeScheduleSlotEdit(ParSet& set, int k);
/// A changed network interface of the audio-over-IP input restarts the
/// stream announcement listener on it.
void takeNetworkInterfaceChange(ParSet& set, Param* p);
/// A codec destination's changed interface choice `p` keeps the chosen
/// interface's key text (at most 64 characters) in the codec settings.
void takeDestinationInterfaceChange(Common& instance, Param* p);
/// The FM output is in use: switched on (and available) or published on.
bool fmOutputActive(ParSet& set, const Common& instance);
/// Input 2 is in use: switched on (and available) or published on; never in
/// HVD mode, which has no second input.
bool secondInputInUse(ParSet& set, const Common& instance);
/// The low-latency output is in use: switched on (and available), or the
/// output the instance last published is still open.
bool lowLatencyOutputInUse(ParSet& set, const Common& instance);
/// The FM output tilt's time constant is shown: the FM output in use and
/// settings published once. The high-tilt constant besides needs the full
/// internal rate.
bool fmOutputTiltShown(ParSet& set, const Common& instance);
bool fmHighTiltShown(ParSet& set, const Common& instance);

/// Steps 1 to 4 of the CPU preferences after the four CPU choices: a legacy
/// preset is converted, a one-core optimisation choice makes the preference
/// "None", and a changed preference re-derives the CPU settings.
void applyCpuPreferenceChanges(ParSet& set);
/// Stages the thread counts of the main and the low-latency chain for the
/// next publish (the main chain's count is also its thread setting).
void stageThreadCounts(Common& instance, std::int32_t main, std::int32_t second);
/// The low-latency chain's staged thread count.
std::int32_t secondThreads(const Common& instance);
/// Whether per-thread header `id` is visible (the "always" header while the
/// preference is "Manual", the other one otherwise).
bool perThreadHeaderVisible(ParSet& set, int id);
/// The Livewire device choice is visible while input 1 names an
/// audio-over-IP stream (-300000 .. -200001).
bool livewireDevicesVisible(ParSet& set);
/// A changed Livewire device choice sets the channel to the number its entry
/// text starts with (when above 0); a changed channel selects the device of
/// that number. Each takes the other's change flag, so neither echoes back.
void takeLivewireDeviceChange(ParSet& set);
void takeLivewirePortChange(ParSet& set);
/// Whether the second stage of a tilt correction (its link switch and second
/// time constant) is shown: `on` must be available and on; then, while the
/// link `link` is available and off, when `compared` is not 5.0 or the
/// deprecated settings are shown, else only when they are shown. Input tilt:
/// on, link, second constant; FM output tilt: on, link, first constant.
bool secondTiltStageVisible(ParSet& set, int on, int link, int compared);
/// Takes the change flags of the four older input-2 switches; when any was
/// set, the input-2 mode becomes the one they stand for. True when any was set.
bool takeInput2SwitchChanges(ParSet& set);

/// The discovery switches as the pass found them.
struct DiscoverySwitches {
    bool livewire = false, dante = false, ravenna = false;
};
/// Hands the switches to the stream announcement listener: starts it
/// (only while it is not running) when any switch came on, stops it when all
/// went off, and reopens the socket of each kind switched on or off.
void controlAnnouncementListener(InputOutputHooks& hooks, DiscoveryState& state,
                                 const DiscoverySwitches& wanted);
