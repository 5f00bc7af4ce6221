#pragma once
// The hub between the interfaces and the processing: owns the processing
// instance and the parameter set, keeps the redraw queue, the live displays
// and the popups, and runs the synchronisation of the parameter set into the
// processing.
//
// This declaration is the shared contract: parameter classes, the window and
// the web interface call these members. Bodies live in app/Model.cpp.

#include "app/ModelFactories.h"
#include "params/ParamOwner.h"
#include "params/options/OptionEntry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class Param;
class ParSet;
class Common;
class PopupPageBuilder;
class PresetList;
class PresetEntry;
class PresetInfoView;
class Lumivox;
class ProcessingInstance;
class ParameterSetAccess;
class WindowAccess;
class FileDialogs;
class PEnum;
struct InstanceSetup;
struct OptionEntry;

/// One per process, built before main; holds nothing until initialize().
/// The owner of every parameter of its parameter set.
class Model : public ParamOwner {
public:
    Model();
    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // --- Life cycle ------------------------------------------------------------
    /// Builds the processing instance, the presets folder and preset list and
    /// the parameter set, and records the latency and feature states.
    /// Application thread, during start-up.
    void initialize(const InstanceSetup& setup, Lumivox* host);
    /// A final synchronisation, the save on exit when its flag is set, then
    /// deletes the preset list, the parameter set and the instance.
    /// Application thread, during shut-down (and the destructor).
    void release();

    // --- Synchronisation -------------------------------------------------
    /// Runs the synchronisation passes and publishes the settings (any thread
    /// that holds the caller-side serialisation: frame tick, web worker, app thread).
    void updateParSet() override;
    /// The commit sequence of an update: the dependents pass (not while a
    /// settings load runs), parameters to settings, the AGC seed on request,
    /// the schedule on request and the publish. Run by updateParSet when the
    /// update driver did not run it, and by the driver after a clean-up.
    void commitParSet();
    /// Prepares the parameter set for a redraw of view `view`.
    void prepareParSet(int view);
    /// Takes up a change of the sound-card devices (a JACK client that came
    /// or went): the device choices list what is there now, and a device the
    /// settings name that has appeared since is handed to its route by a
    /// synchronisation. Runs with or without a window (the application's
    /// supervision and each frame); true when a choice took another device.
    bool followDeviceLists();
    /// The name of the preset on air, as the preset bar shows it:
    /// kNoPresetOnAir when the settings are no listed preset's.
    std::string presetOnAirName();
    static constexpr const char* kNoPresetOnAir = "Current settings";
    /// The frame step of the main window: the file action asked for, then,
    /// under the settings lock, the window's live displays and redraw queue.
    void processParamChanges();
    /// Runs the file action a button asked for (its file panel waits for the
    /// operator, so the caller holds no lock of the parameter set).
    void runPendingFileAction();
    /// The parameter set's settings lock, held (an empty lock without a set).
    /// The window's thread takes it around its reads and changes of the
    /// parameters, as the web workers and the synchronisation do.
    std::unique_lock<std::recursive_mutex> holdSettings();

    // --- Services used by the parameter classes ---------------------------
    /// Queues `param` for redraw (the parameter set its queued flag first).
    /// Returns 0 on success, the lock error otherwise.
    int queueParamUpdate(Param* param) override;
    /// Registers a live display parameter (meters, curves, spectra).
    void addDisplayParam(Param* param) override;
    /// Registers a popup parameter (application thread, while the set is built).
    void addPopupParam(Param* param) override;
    /// Shows or hides the popup of `id` with `state`.
    void showPopup(int id, int state) override;
    /// Shows the message popup of `id`.
    void showMessage(int id) override;
    /// Shows (state 1) or hides (0) the message of `id`.
    void showMessage(int id, int state) override;
    /// Shows the help text of `param`.
    void showParamHelp(Param* param) override;
    /// Shows the help popup with `title` and `text`.
    void showHelp(const char* title, const char* text);
    /// Shows the message popup ("Message") with `text`.
    void showNotice(const char* text) override;
    /// With LUMIVOX_DEBUG_WARNINGS set, a popup's or message's change as one
    /// line on standard output.
    static void traceWarning(const char* identifier, bool on);
    /// The text of the Help button's popup: the version, where the README
    /// is, the web interface's address and how to ask a control for help.
    std::string generalHelpText();
    /// Says once per run on standard error that the popup or message `name`
    /// this build lacks was asked for (frames ask again and again).
    static void reportMissing(const char* kind, const char* name);
    /// Makes `page` the page shown in the main window; with `store` it is
    /// also remembered in the settings. The scope actions then offer its group.
    void setCurrentPage(Param* page, bool store) override;
    /// Writes the full option lists of the reset, load and save actions
    /// (after the parameter set exists; the argument is not used).
    void buildScopeChoices(Param* scopeAction = nullptr);
    /// Shortens the options of a scope action to the current page's group and
    /// the three whole-settings groups.
    void updateScopeChoices(Param* scopeAction) override;
    /// Builds the popup pages of the main window (the about page) through
    /// the window's popupPageBuilder and records them in popupPages.
    void createPopups(void* hostWindow);
    /// Opens the popup page recorded under `id`; false without one.
    bool openPopupPage(int id);
    /// The id the about page is recorded under (its page parameter).
    static constexpr int kAboutPageId = 10375;

    // --- Preset actions (main thread or web worker, action mutex held) --------
    /// Resets the scope of load choice `choice` to factory defaults and loads
    /// the entry into it.
    bool loadPreset(PresetEntry* entry, int choice);
    /// Saves all settings as a new dated preset of the current information.
    bool saveNewPreset();
    bool deletePreset(PresetEntry* entry);
    /// Writes the edited texts of the entry in preset slot `slot` into its file.
    bool updatePresetInfo(int slot);
    /// The window is being destroyed: synchronise, and save when asked.
    void saveOnClose();
    /// The scope of a load choice: 0..24 by table, above 10000 the id itself, else −1.
    static int loadChoiceScope(int choice);

    // --- Actions of buttons and answers ------------------------------------------
    // Each runs under the instance's action mutex and is followed by
    // updateParSet (the button's caller does both); the argument is the view.
    /// Turns the dehummer's continuous learning and the dehummer off, then
    /// presses its reset button with `value`.
    void stopPnrLearning(int value);
    /// "Clear training data" of the main dehummer (PARAM_PNR_RESET) and of the
    /// microphone dehummer (PARAM_PNR_RESET_MIC).
    void clearDehummerTraining(int);
    void clearDehummerTrainingMic(int);
    /// Open the maker's pages in the browser.
    void visitWebsiteAction(int);
    void openHelpAction(int);
    void openDownloadAction(int);
    void openSocialAction1(int);
    void openSocialAction2(int);
    /// Leave a file action for the next frame.
    void createPresetAction(int);
    void exportPresetAction(int);
    void exportCurrentSettingsAction(int);
    /// Saves all settings as the current preset (a dated path when it has none).
    void saveCurrentSettingsAction(int);
    void clearRecentPresetsAction(int);
    void resetMediansAction(int);
    void restartSoundCardsAction(int);
    void resetLoudnessAction(int);
    /// Zeroes the RDS encoder's 32 group counters (applied by the chain at its next group).
    void resetRdsGroupCounters(int);
    void exportLanguageAction(int);
    void logInAction(int);
    void logOutAction(int);
    /// The band-count questions of multiband section 0..5: spread the
    /// section's crossovers; Yes loads the default frequencies for the new band
    /// count, No keeps the frequencies that were set. (Instantiated for 0..5.)
    template <unsigned Section> void bandsYesAction(int);
    template <unsigned Section> void bandsNoAction(int);
    /// The Extreme Tweaker question's "No": back to the Expert mode.
    void extremeNoAction(int);
    /// The close warning's "Yes": ends the supervision loop and stops the program.
    void closeYesAction(int);
    /// Opens the about page that createPopups registered (nothing when none
    /// was, as without a window).
    void openAboutPage(int);
    /// Switches both legacy clipper settings off (each raising its own popup
    /// when it has one); the passes then clear their fields in the settings.
    void updateLegacyClipper(int);
    /// "Password to hash": the codec makes a stream key from the password
    /// entered on its page; a key made becomes the active key, and the
    /// password is cleared.
    void makeStreamKeyFromPassword(int);
    /// "Activate hash": a key the codec accepts (32 hexadecimal digits)
    /// becomes the active stream key and its entry is cleared; any other text
    /// is refused with a message and stays.
    void activateStreamKey(int);
    /// "RESET MEASUREMENTS" on the codec's statistics page: the average bit
    /// rate is measured afresh from now.
    void resetCodecMeasurements(int);
    /// The about page among the Model's popup pages: shows it (empty: none).
    std::function<void()> aboutPage;

    /// The parameter of `id`, or null.
    Param* getParam(int id) const;

    /// The action of a button kind of the definition tables (modelActionFor).
    ModelAction actionFor(ButtonAction kind) const override;
    /// The preset list, as the parameter set uses it.
    PresetStore* presetStore() override;

    // --- Texts of the about page --------------------------------------------
    /// "Korvan Lumivox version 10.02 BETA028 (October 2022)".
    static const char* getVersionText();
    /// The maker's notice shown under the version.
    static const char* getNoticeText();

    // --- Accessors (valid while initialised) ------------------------------
    float getSampleRate() const override;
    float getScreenUpdateRate() const;
    std::uint8_t getShowSliderButtons() const;
    std::uint8_t getDisplayMarginFlag() const;

    /// The folder of stored presets (the instance's base path and ".presets/").
    const std::string& presetsFolder() const { return presetsFolder_; }

    /// The largest length of the presets folder path.
    static constexpr std::size_t kPresetsFolderMax = 254;
    /// "No file action" for pendingFileAction and runningFileAction.
    static constexpr std::int32_t kNoFileAction = -1;
    /// `lastGroup` before the first refresh of the scope choices (ID_IDCOUNT).
    static constexpr std::int32_t kNoGroupYet = 14503;

    // --- Fields shared with the views (the parameter classes' ones are ParamOwner's)
    Common* instance = nullptr;
    PresetList* presetList = nullptr;
    Lumivox* host = nullptr;
    Param* currentPage = nullptr;

    std::vector<Param*> redrawQueue;
    std::vector<Param*> liveDisplays;
    std::vector<Param*> popupParams;
    /// The window's popup pages by page parameter id (not owned: the
    /// window's interface owns them).
    std::unordered_map<int, void*> popupPages;
    /// Builds the window's popup pages; handed in by the window layer.
    PopupPageBuilder* popupPageBuilder = nullptr;
    std::recursive_mutex redrawLock;
    std::recursive_mutex displayLock;

    // --- Application-core state ---------------------------------------------
    /// The instance's latency setting and the five feature states as last
    /// recorded (at initialisation, then at every frame step).
    std::uint32_t lastLatency = 0;
    std::uint8_t lastFeatureState[5] = {};
    /// File action to run at the next frame step, and the one running.
    std::atomic<std::int32_t> pendingFileAction{kNoFileAction};
    std::atomic<std::int32_t> runningFileAction{kNoFileAction};
    /// Settings group last offered by the reset, load and save actions.
    std::int32_t lastGroup[3] = {kNoGroupYet, kNoGroupYet, kNoGroupYet};
    /// The host's main window (not owned); null when running headless.
    WindowAccess* mainWindow = nullptr;
    /// The preset browser's information page (not owned); null without a
    /// window interface. It sets and clears this itself.
    PresetInfoView* presetInfoPage = nullptr;

    /// The last state of each state-driven popup of the frame preparation
    /// (kept for the whole run; four start at 1).
    std::uint32_t popupStates[18] = {};
    /// The window host's file dialogs; null when running headless.
    FileDialogs* fileDialogs = nullptr;
    /// Set once the frame step has drained the redraw queue.
    std::atomic<bool> redrawDrainedOnce{false};
    /// The scope actions' option lists (reset, load, save), each entry's value
    /// the group id; the actions point at them.
    std::vector<OptionEntry> scopeOptions[3];

    /// How the instance and the parameter set are built (set by the host).
    ModelFactories factories;
    /// The processing instance as the core drives it (owned). `instance` is
    /// the real instance behind it, null for the pass-through stand-in.
    std::unique_ptr<ProcessingInstance> processing;
    /// The parameter set as the core drives it (owned); null when the program
    /// has none. `paramSet` is the real set behind it.
    std::unique_ptr<ParameterSetAccess> parameters;

private:
    void resetFields();
    /// Raises the popup `identifier` with `title` and `text` in every view.
    void showTextPopup(const char* identifier, const char* title, const char* text);
    /// The steps of prepareParSet.
    void prepareFeaturePopups();
    /// The bottom-bar summaries (views 0 to 2): FM, quality and latency,
    /// sound cards and CPU.
    void prepareSummaries(int view);
    /// The preset bar's scope actions name the preset on air (every view).
    void preparePresetBar();
    void prepareStatePopups();
    void prepareSoundCardErrors();
    /// The pending file actions of the frame step.
    void runFileAction(std::int32_t action);
    void exportPreset();
    void exportCurrentSettings();
    void createPresetFromFile();
    /// Points scope action `which` (0 reset, 1 load, 2 save) at its list.
    void setScopeOptions(int which, PEnum* action, int count);

    std::string presetsFolder_;
    std::unique_ptr<PresetList> presetListOwned_;
};

/// The presets folder for an instance's base path: the path (at most 255
/// characters) followed by ".presets/", cut to Model::kPresetsFolderMax characters.
std::string presetsFolderFor(const char* basePath);
