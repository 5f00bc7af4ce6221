#pragma once
// The parameter set `ParSet` as the application core drives it.
//
// Builds the parameter set for the Model, gives it the Model's preset list
// and installs the services it calls above the parameters (the publishing
// step, the window, the codec's bit rate); the set
// runs the passes and reaches its instance itself. Also drives the
// parameters that the preset list follows (PresetListParameters).

#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"

#include <memory>

class Model;
class ProcessingInstance;

class InputOutputHooks;
class RdsTextAdapter;

class ParSetAccess : public ParameterSetAccess, public PresetListParameters {
public:
    /// `ioHooks` (may be null) is what the input/output definitions call
    /// outside the tree: the stream announcement listener in the program.
    ParSetAccess(ProcessingInstance& instance, Model& model, InputOutputHooks* ioHooks = nullptr);
    ~ParSetAccess() override;

    ParSet* parSet() override { return set_.get(); }

    /// The update driver: the clean-up of deprecated settings after a load,
    /// with the Model's commit sequence when it reset anything.
    bool updateFromParams() override;
    void updateDependents() override;
    void paramsToModel() override;
    void modelToParams() override;
    void updateAvailability() override;

    bool loading() const override;
    void setUpdating(bool updating) override;
    bool takeAgcRestartRequest() override;
    bool takeScheduleChanged() override;

    void resetScope(SaveScope scope, int mode) override;
    void restoreCodecVersion(int mode) override;
    bool loadSettings(const char* path, SaveScope scope, bool builtIn) override;
    bool loadStartupSettings(const char* path) override;
    bool saveSettings(const char* path, SaveScope scope, bool keepList) override;
    void applyPasswordLock(bool force) override;
    void resetScopeId(int scopeId, int mode, bool pre, bool post) override;
    bool loadSettingsInto(const char* path, int scopeId, bool builtIn) override;
    bool saveSettingsOf(const char* path, int scopeId, bool keepList) override;
    bool copySettingsFile(const PresetEntry& source, const char* destination) override;
    bool deletePresetFile(const PresetEntry& entry) override;
    bool updatePresetSummary(PresetEntry& entry) override;
    const char* defaultProcessingPreset() const override;
    const char* defaultCleanUpPreset() const override;

    void setInstanceVisible(int visible) override;
    void setInstanceName(const char* name) override;
    /// The three resampler views from the drift control's status (audio
    /// worker): each marks every view and queues itself when a value changed.
    void refreshResamplerViews() override;
    Param* codecErrorList() override;

    // --- PresetListParameters ------------------------------------------------------
    bool setActivePath(int id, const char* path) override;
    const char* activePathOf(int id) override;
    void setPresetCount(int count) override;
    void markListChanged() override;

    /// Reads a preset's information for the preset list (the settings reader).
    static bool readPresetInformation(PresetEntry& entry);

    /// The scope id of a save scope.
    static int scopeId(SaveScope scope);

private:
    std::unique_ptr<InputOutputHooks> ioHooks_; // outlives the set that calls it
    std::unique_ptr<RdsTextAdapter> rdsText_;   // outlives the RDS display that reads it
    std::unique_ptr<ParSet> set_;
    ProcessingInstance& instance_;
    Model& model_;
};
