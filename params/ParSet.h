#pragma once
// The parameter set: the one owner of every parameter of a processing
// instance, with the id table, the ordered parameter tree, the shared view
// text buffer and the state that definitions, synchronisation passes,
// settings files and views keep beside the parameters.
//
// Threads: construction and destruction on the application thread while
// nothing else uses the set. Every synchronisation (the passes, loading,
// saving and deleting settings files) holds settingsLock (recursive).
// Everything else is unguarded; callers serialise parameter changes (the
// action mutex, the web server lock).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "params/LanguageTable.h"
#include "params/LoginThrottle.h"
#include "params/NoiseProfiles.h"
#include "params/ParamIds.h"
#include "params/ParamNames.h"
#include "params/ProcessingHooks.h"
#include "params/RuntimeOptionLists.h"
#include "params/ViewSlots.h"
#include "params/ViewStream.h"

class Common;
class InstanceDisplaySources;
class ParamOwner;
struct GpsStatusView;
class Param;
class PresetStore;
class InputOutputHooks;
struct DiscoveryState;
struct SyncState;

/// What an element's definition row gives the passes that walk the tree by
/// position: the user level that shows it (100: none), its category bit (0:
/// its group's), the rule of its page that shows it (0: none) and whether the
/// password lock holds it.
/// The four synchronisation passes between the parameters and the instance.
enum class SyncPass : std::uint8_t { ModelToParams, ParamsToModel, Availability, Dependents };

/// What the layout locks mirror of the processing instance.
struct LayoutSources {
    bool bassBoostOverride = false;
    double agcBands = 0;
    double agcStateFlag = 0;
    bool fmMultiplex = false;
};

struct DefinedRow {
    std::int16_t level = 100;
    std::uint16_t category = 0;
    std::uint8_t shown = 0;
    bool passwordLocked = false;
};

class ParSet {
public:
    /// A custom tree builder (tests, tools): creates parameters and registers
    /// each with registerParam(p, counter).
    using TreeBuilder = std::function<void(ParSet& set, int& counter)>;

    /// Builds the whole tree with the definition builders; `ioHooks` (may be
    /// null) is what the input/output definitions call outside the tree.
    ParSet(Common* instance, ParamOwner* model, InputOutputHooks* ioHooks = nullptr);
    /// Builds a set whose tree `builder` creates (no definition builders run).
    ParSet(Common* instance, ParamOwner* model, const TreeBuilder& builder);
    ~ParSet();
    ParSet(const ParSet&) = delete;
    ParSet& operator=(const ParSet&) = delete;

    /// Appends `p` to the ordered list (taking ownership) and indexes it by id
    /// when its id is 0 .. 14,502, it is no reference (type 42) and the id is
    /// still free; advances `counter` in every case.
    /// `row` is what the element's definition row gives the passes, kept by
    /// tree position (definedRows).
    void registerParam(Param* p, int& counter, const DefinedRow& row = {});

    /// The parameter registered for `id`, or null.
    Param* param(int id) const { return isValidParamId(id) ? paramById_[id] : nullptr; }
    /// The parameter of `id` when it is of type T (by dynamic type), or null.
    template <typename T>
    T* paramAs(int id) const {
        return dynamic_cast<T*>(param(id));
    }
    /// Position of `id` in the ordered list, -1 when none.
    int orderOf(int id) const { return isValidParamId(id) ? orderOf_[id] : -1; }
    /// The ordered list (tree order); owns the parameters.
    const std::vector<Param*>& ordered() const { return ordered_; }
    /// Number of parameters in the ordered list.
    int size() const { return static_cast<int>(ordered_.size()); }

    /// The id of the parameter whose identifier is given (-1: none), through
    /// the one id list or `identifierResolver` when set (tests).
    int idOf(std::string_view identifier) const {
        return identifierResolver ? identifierResolver(identifier) : paramIdFromIdentifier(identifier);
    }
    /// The parameter of an identifier, or null.
    Param* paramNamed(std::string_view identifier) const { return param(idOf(identifier)); }
    std::function<int(std::string_view)> identifierResolver;

    /// The start of the view text buffer that every parameter receives.
    char* textBuffer() { return viewText_->bytes; }
    /// A scratch text of 16,386 bytes; valid until eight more were taken.
    char* scratchText();

    ParamOwner* model;
    Common* instance;
    /// What the set calls above the parameters (pass-through until installed).
    ProcessingHooks hooks;
    /// The preset list the settings files keep in step (may be null).
    PresetStore* presets = nullptr;
    /// What the displays of a set built over an instance read (null otherwise).
    std::unique_ptr<InstanceDisplaySources> displaySources;
    /// The destination list's table in the instance's codec settings (null without an instance).
    std::unique_ptr<class CodecDestinationTable> codecDestinationTable;

    /// Per view: the page tree must be rebuilt.
    ViewBytes pageTreeFlags = filledViewBytes(1);
    /// Length of the ordered list before the four end markers: the position
    /// of the row flagged as the settings end, or, while no builder defines
    /// one, the length of the whole tree the builders made.
    std::int32_t settingsEnd = 0;
    /// Elements of the nine groups as their builders registered them (0 in a
    /// set built by a custom tree builder): group 1 (root, overview,
    /// configuration with the CPU page), group 2 (input/output), groups 3 to 9
    /// (the processing pages, the buttons and the bottom bars).
    std::int32_t groupLengths[9] = {};
    /// What the synchronisation passes remember between runs (made by the
    /// first pass).
    std::unique_ptr<SyncState> sync;
    /// Per-view masks handed to every parameter by the visibility pass: the
    /// categories allowed in each view, and those editable there.
    std::uint32_t viewMasks[kViewCount];
    std::uint32_t editMasks[kViewCount];
    /// Per tree position: the required level and the category bit the
    /// visibility pass gave the element (bit 0: the pass did not treat it).
    std::vector<std::int16_t> requiredLevels;
    std::vector<std::uint16_t> categoryBits;
    /// Per tree position: what its definition row gives the passes (the
    /// defaults for an element registered without a row).
    std::vector<DefinedRow> definedRows;
    /// What the visibility pass found out of step with the tree (empty: none).
    std::string visibilityFault;
    /// The user level compared with each parameter's required level: -1
    /// (shown nowhere) until the first publish stores the operating mode.
    std::int32_t userLevel = -1;
    /// The switches that shape the vertical bottom bar; set here and never changed.
    bool showMpxMeters = false;
    bool showLevelScale = true;
    bool hideLevelMeters = false;

    /// Held around loading, saving and deleting settings files.
    std::recursive_mutex settingsLock;
    /// 1 while loadSettings runs (read by other threads' synchronisation).
    std::atomic<std::uint8_t> loading{0};
    /// 1 while a synchronisation of the parameters runs.
    std::atomic<std::uint8_t> updating{0};
    /// Settings loads waiting for the update driver's clean-up of deprecated
    /// settings: applySettings sets it to 1, the driver's clean-up clears it.
    std::int32_t pendingLoadCount = 0;
    /// Elements the clean-up visits: the tree position of the processing
    /// pages' end marker (0 while the tree holds no such marker).
    std::int32_t cleanupCount = 0;
    std::uint8_t agcRestartRequest = 0;
    /// The low level boost side-chain curve's change marker (CurveChange).
    std::int32_t llbCurveChange = 0;
    /// The AGC side-chain curve's change marker (CurveChange).
    std::int32_t agcCurveChange = 0;
    /// The stereo reverb equaliser curve's change marker (CurveChange).
    std::int32_t reverbCurveChange = 0;
    /// The legacy-clipper question: a load raises the request; the first
    /// pass that reaches the clipper pages afterwards shows the question (both
    /// legacy options on) or hides it, and between loads a pass only hides a
    /// shown question once either option drops (see settleLegacyClipperQuestion).
    std::uint8_t legacyClipperRecheck = 0;
    std::uint8_t legacyClipperWarningShown = 0;
    std::uint8_t timeScheduleChanged = 0;
    /// The password lock: logged in (never saved), the state it last applied
    /// (1 unlocked), its copy for the passes, and the throttle of wrong logins.
    std::uint8_t loggedIn = 0;
    std::uint8_t passwordLockApplied = 1;
    std::uint8_t unlockedState = 0;
    LoginThrottle loginThrottle;
    /// The pages of the main window's top and bottom areas.
    std::int32_t topPage = -1;
    std::int32_t bottomPage = -1;
    /// The codec's further GPS status indicators.
    std::uint8_t codecStatus[3] = {};
    /// Raised per frame preparation by the layout locks, lowered again by the Model.
    std::int32_t layoutLockNesting = 0;
    /// The option lists built from this machine (CPU presets, sound cards,
    /// network interfaces, languages); parameters point into them.
    RuntimeOptionLists optionLists;
    /// What the input/output definitions call outside the tree (the stream
    /// announcement listener): null runs none of it (tests, tools).
    InputOutputHooks* ioHooks = nullptr;
    /// The discovery switches as last handed to the listener.
    std::unique_ptr<DiscoveryState> discovery;

    /// The loaded translation and the folder languages are looked up in.
    LanguageTable languages;
    std::string languageDirectory;
    std::int32_t languageState[2] = {-1, -1};
    /// Mirrors PARAM_FM_RDS_Advanced_nonUECP for the RDS pages.
    std::uint8_t rdsAdvanced = 1;

    /// Scratch records the definition builders compose names and codes in.
    ParamNamesRecord namesScratch;
    ShortCodeRecord codesScratch;

    /// Runs `pass` on the set's instance under the settings lock (recursive:
    /// a pass started from within another keeps it); nothing without one.
    void runPass(SyncPass pass);
    /// What a test watches of the passes (the product sets none): called
    /// under the settings lock with true as each pass starts, and with false
    /// once it has ended, thrown or not (also in a set without an instance).
    /// It may throw as a pass starts (a failing pass), never as one ends.
    std::function<void(SyncPass pass, bool starting)> passWatch;

    /// Takes the instance's higher level action mutex, waiting for another
    /// thread's action to end; false when the mutex could not be taken (the
    /// caller reports it and runs unlocked); true without an instance.
    bool lockActions();
    /// Releases what lockActions took (nothing without an instance).
    void unlockActions();
    /// Whether the instance's processing bypass switch is on (false without one).
    bool bypassed() const;
    /// Whether the tree was built with the composite codec (the answer the
    /// input/output hooks gave then).
    bool hasCodec = false;
    /// The instance values the layout locks follow.
    LayoutSources layoutSources() const;
    /// The main chain's flag of its separately processed second output, which
    /// the bandpass warning reads (true without a chain).
    bool mainChainOutputFlag() const;
    /// Turns the instance's weekly schedule texts into its events.
    void parseTimeSchedule();
    /// Hands the AGC start gain to the multiband AGC blocks when they are in use.
    void pushAgcStartGain();
    /// Restarts the loudness meter's integrated measurement (a lock-free
    /// request its next block takes).
    void resetLoudnessMeasurement();
    /// Empties the band histories of the main stage's two multiband
    /// compressors in both chains (after settings were uploaded).
    void clearMultibandDisplayHistories();
    /// Empties one band-split block's display history (0 Multiband3, 1
    /// Multiband5, 2 NCME, 3 NCME bass, 4 microphone Multiband3) in both chains.
    void clearBandDisplayHistory(int section);
    /// What the settings files read and write of the dehummer's profiles:
    /// collected afresh from the instance's dehummer state, or, without one,
    /// the copy as the files last left it.
    NoiseProfileStore* noiseProfiles();
    /// Hands the profiles a load marked changed to the instance's dehummer
    /// state (each block adopts its slot's at its next block) and clears the
    /// marks; nothing without one. Under the settings lock.
    void stageNoiseProfiles();
    /// The publish step after a settings pass: the application's instance
    /// makes the staged settings live (hooks.applyInstanceSettings), then,
    /// under the settings lock, a load's dehummer profiles are staged and the
    /// operating mode decides the user level.
    void publishSettings();
    /// The copy itself, as the last collection or load left it.
    NoiseProfileStore& noiseProfileCopy() { return *noiseProfiles_; }
    /// The codec's stream feedback; false without a codec.
    bool streamFeedback(GpsStatusView& view) const;
    /// Copies the codec's new operator messages into its error list.
    void copyCodecMessages();

private:
    void prepare();

    std::unique_ptr<ViewTextBuffer> viewText_;
    std::vector<Param*> ordered_;
    std::int32_t orderOf_[kParamIdCount];
    Param* paramById_[kParamIdCount];
    std::unique_ptr<char[]> scratch_;
    int scratchIndex_ = 0;
    std::unique_ptr<NoiseProfileStore> noiseProfiles_;
    /// The codec messages the last copy found in its ring.
    std::vector<std::string> codecMessagesSeen_;
};
