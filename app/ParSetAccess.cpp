#include "app/ParSetAccess.h"

#include "app/BuiltinPresets.h"
#include "app/Model.h"
#include "app/ProcessingInstance.h"
#include "engine/Common.h"
#include "params/PBool.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ScopeReset.h"
#include "params/definitions/DefinitionIds.h"

#include <cstring>
#include <string>

ParSetAccess::ParSetAccess(ProcessingInstance& instance, Model& model)
    : instance_(instance), model_(model) {
    set_ = std::make_unique<ParSet>(instance.common(), &model);
    ProcessingHooks& hooks = set_->hooks;
    if (Common* common = instance.common()) {
        hooks.lockActionMutex = [common] {
            return common->higherLevelActionMutex.try_lock() ? 0 : 1;
        };
        hooks.unlockActionMutex = [common] { common->higherLevelActionMutex.unlock(); };
        hooks.bypassActive = [common] { return common->bypass.load(); };
    }
    ProcessingInstance* inst = &instance;
    hooks.applyInstanceSettings = [inst] { inst->applyInstanceSettings(); };
    hooks.parseTimeSchedule = [inst] { inst->parseTimeSchedule(); };
    hooks.pushAgcStartGain = [inst] {
        if (inst->multibandAgcInUse()) {
            inst->setAgcStartGain(
                agcStartGain(inst->agcLevelSetting(), inst->agcInputLevel(), inst->agcInputGain()));
        }
    };
}

ParSetAccess::~ParSetAccess() = default;

void ParSetAccess::updateDependents() {
    set_->hooks.updateDependents();
}
void ParSetAccess::paramsToModel() {
    set_->hooks.paramsToModel();
}
void ParSetAccess::modelToParams() {
    set_->hooks.modelToParams();
}
void ParSetAccess::updateAvailability() {
    set_->hooks.updateAvailability();
}

bool ParSetAccess::loading() const {
    return set_->loading != 0;
}
void ParSetAccess::setUpdating(bool updating) {
    set_->updating = updating ? 1 : 0;
}

bool ParSetAccess::takeAgcRestartRequest() {
    const bool pending = set_->agcRestartRequest != 0;
    set_->agcRestartRequest = 0;
    return pending;
}

bool ParSetAccess::takeScheduleChanged() {
    const bool pending = set_->timeScheduleChanged != 0;
    set_->timeScheduleChanged = 0;
    return pending;
}

int ParSetAccess::scopeId(SaveScope scope) {
    switch (scope) {
    case SaveScope::Audio:
        return ID_SAVE_AUDIO;
    case SaveScope::AudioFm:
        return ID_SAVE_AUDIOFM;
    case SaveScope::AllSettings:
        return ID_SAVE_ALLSETTINGS;
    case SaveScope::TotalIni:
        return ID_SAVE_TOTALINI;
    case SaveScope::Repair:
        return ID_SAVE_REPAIR;
    }
    return -1;
}

void ParSetAccess::resetScope(SaveScope scope, int mode) {
    // The application start runs the passes around the reset.
    ::resetScope(*set_, scopeId(scope), mode, true, true);
}

void ParSetAccess::restoreCodecVersion(int mode) {
    if (Param* p = set_->param(defid::PARAM_QDRL_Version)) {
        p->recallStoredValue(mode);
    }
}

const char* ParSetAccess::defaultProcessingPreset() const {
    return kDefaultProcessingPreset;
}
const char* ParSetAccess::defaultCleanUpPreset() const {
    return kDefaultCleanUpPreset;
}

void ParSetAccess::setInstanceVisible(int visible) {
    Param* p = set_->param(paramIdFromIdentifier("PARAM_INSTANCE_VISIBLE_0"));
    if (auto* b = dynamic_cast<PBool*>(p)) {
        b->setValue(visible != 0);
    } else if (auto* i = dynamic_cast<PInt*>(p)) {
        i->setValue(visible);
    }
}

void ParSetAccess::setInstanceName(const char* name) {
    Param* p = set_->param(paramIdFromIdentifier("PARAM_INSTANCE_NAME_0"));
    if (auto* s = dynamic_cast<PString*>(p)) {
        std::string copy = name != nullptr ? name : "";
        s->setValue(copy.data());
    }
}

Param* ParSetAccess::codecErrorList() {
    return set_->param(defid::ID_KORVAN_KOEK_ERRORS);
}
