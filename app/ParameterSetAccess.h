#pragma once
// The parameter set as the application core drives it.
//
// Start-up, the Model's synchronisation, the scheduler and the shut-down reach
// the parameter set (its synchronisation passes, settings files and the few
// parameters the core writes) only through this interface. An implementation
// wraps the real `ParSet` and the passes; without one the core starts and
// runs with no parameters: every step that needs them is left out.
//
// Threads: as the underlying operations (the settings operations take the
// parameter set's own recursive settings lock).

#include <cstdint>

class ParSet;
class Param;
class PresetEntry;

/// The save scopes the application core names (the implementation maps them
/// to the scope ids of the parameter tree).
enum class SaveScope {
    Audio,       ///< processing
    AudioFm,     ///< processing and transmitter
    AllSettings, ///< everything stored in presets
    TotalIni,    ///< the whole settings file
    Repair,      ///< the clean-up section
};

/// Reset modes of a scope reset.
inline constexpr int kResetModeApplicationStart = 4;

/// The parameter set seen from the application core.
class ParameterSetAccess {
public:
    virtual ~ParameterSetAccess() = default;

    /// The real parameter set, or null for a stand-in.
    virtual ParSet* parSet() { return nullptr; }

    // --- Synchronisation passes ------------------------------------------------
    /// The update driver; true when it already ran the full synchronisation.
    virtual bool updateFromParams() = 0;
    virtual void updateDependents() = 0;
    virtual void paramsToModel() = 0;
    virtual void modelToParams() = 0;
    virtual void updateAvailability() = 0;

    // --- Flags of the parameter set ----------------------------------------------
    /// A settings load is in progress.
    virtual bool loading() const = 0;
    virtual void setUpdating(bool updating) = 0;
    /// Returns the pending AGC restart request and clears it.
    virtual bool takeAgcRestartRequest() = 0;
    /// Returns the time-schedule-changed request and clears it.
    virtual bool takeScheduleChanged() = 0;

    // --- Settings files -------------------------------------------------------------
    virtual void resetScope(SaveScope scope, int mode) = 0;
    /// Restores the codec's version parameter with `mode`.
    virtual void restoreCodecVersion(int mode) = 0;
    /// Loads a settings file (or the built-in preset of that name) into `scope`.
    virtual bool loadSettings(const char* path, SaveScope scope, bool builtIn) = 0;
    /// The start-up load of the settings file: as loadSettings of the whole
    /// file, except that a file yielding no setting is reported and kept aside
    /// (".bad") and false is returned, so the start goes on as a first start.
    virtual bool loadStartupSettings(const char* path) { return loadSettings(path, SaveScope::TotalIni, false); }
    /// Saves `scope` to `path`; `keepList` leaves the preset list as it is.
    virtual bool saveSettings(const char* path, SaveScope scope, bool keepList) = 0;
    virtual void applyPasswordLock(bool force) = 0;

    // --- Settings groups and presets, by scope id ------------------------------
    /// Resets the scope (or page) `scopeId` with `mode`, the passes around it
    /// as asked.
    virtual void resetScopeId(int scopeId, int mode, bool pre, bool post) {}
    /// Loads a settings file (or built-in preset) into the scope `scopeId`.
    virtual bool loadSettingsInto(const char* path, int scopeId, bool builtIn) { return false; }
    /// Saves the scope `scopeId` to `path`.
    virtual bool saveSettingsOf(const char* path, int scopeId, bool keepList) { return false; }
    /// Copies a preset (file or built-in) to `destination`, normalised.
    virtual bool copySettingsFile(const PresetEntry& source, const char* destination) {
        return false;
    }
    /// Deletes a preset's file (it stays as its ".bak").
    virtual bool deletePresetFile(const PresetEntry& entry) { return false; }
    /// Writes an entry's edited name, author and description into its file.
    virtual bool updatePresetSummary(PresetEntry& entry) { return false; }

    /// Names of the two built-in presets of a first start.
    virtual const char* defaultProcessingPreset() const = 0;
    virtual const char* defaultCleanUpPreset() const = 0;

    // --- Parameters the core writes ------------------------------------------------
    /// Sets the instance-visibility parameter of instance 0.
    virtual void setInstanceVisible(int visible) = 0;
    /// Sets the instance-name parameter of instance 0.
    virtual void setInstanceName(const char* name) = 0;
    /// Refreshes the three resampler status displays (main input, second input,
    /// normal output) from their resamplers. Audio worker.
    virtual void refreshResamplerViews() {}
    /// The codec's error-list parameter, or null.
    virtual Param* codecErrorList() { return nullptr; }
};

class ProcessingInstance;

/// A first start's settings when no settings file was found: the instance's
/// first-start values, then the built-in processing and clean-up presets over
/// them, so that what a preset lists holds and what it leaves out keeps the
/// first start's value. Returns false when a preset could not be loaded (it
/// says which on standard error; the rest still loads).
bool loadFirstStartSettings(ParameterSetAccess& params, ProcessingInstance& instance);
