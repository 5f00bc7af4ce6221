#pragma once
// The parameter set `ParSet` as the application core drives it.
//
// Builds the parameter set for the Model and installs the processing
// services it calls (the action mutex, the publishing step, the schedule,
// the AGC start gain). The synchronisation passes stay the parameter set's
// own hooks; the settings-file operations that the program does not have yet
// report "not loaded" and "not saved".

#include "app/ParameterSetAccess.h"

#include <memory>

class Model;
class ProcessingInstance;

class ParSetAccess : public ParameterSetAccess {
public:
    ParSetAccess(ProcessingInstance& instance, Model& model);
    ~ParSetAccess() override;

    ParSet* parSet() override { return set_.get(); }

    bool updateFromParams() override { return false; }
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
    bool loadSettings(const char*, SaveScope, bool) override { return false; }
    bool saveSettings(const char*, SaveScope, bool) override { return false; }
    void applyPasswordLock(bool) override {}
    const char* defaultProcessingPreset() const override;
    const char* defaultCleanUpPreset() const override;

    void setInstanceVisible(int visible) override;
    void setInstanceName(const char* name) override;
    Param* codecErrorList() override;

    /// The scope id of a save scope.
    static int scopeId(SaveScope scope);

private:
    std::unique_ptr<ParSet> set_;
    ProcessingInstance& instance_;
    Model& model_;
};
