/*
 * Builds a parameter set around one processing instance and forwards the application's requests to
 * it: settings files, resets, synchronisation passes and single parameters. Named save scopes
 * become parameter ids before the settings functions see them. In the other direction the set
 * calls back through hooks that hold plain pointers to the instance and the Model, so both must
 * outlive this object. The first-start routine at the end works through the abstract interface
 * alone.
 */
#include "app/ParSetAccess.h"

#include "app/CodecIoHooks.h"
#include "codec/KorvanQuadrel.h"
#include "params/ListParams.h"
#include "params/StatusServices.h"

#include "app/BuiltinPresets.h"
#include "app/Model.h"
#include "app/RdsTextAdapter.h"
#include "app/WindowAccess.h"
#include "audio_io/SCInstance.h"
#include "params/ViewSlots.h"
#include "engine/CodecGlue.h"
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/ProcessingInstance.h"
#include "params/DisplayParams.h"
#include "params/PBool.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/NoiseProfileExchange.h"
#include "params/NoiseProfiles.h"
#include "params/ParamIds.h"
#include "params/PasswordLock.h"
#include "params/ScopeReset.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/definitions/DefinitionIds.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/UpdateDriver.h"

#include <utility>
#include <cstdio>
#include <memory>
#include <vector>
#include <cstring>
#include <string>

// Construction order matters: the input/output hooks and the RDS adapter exist before the set or
// its display gets a pointer to them. Members are destroyed in reverse order of declaration, so
// the set goes first and its helpers after it.
ParSetAccess::ParSetAccess(ProcessingInstance& instance, Model& model, InputOutputHooks* ioHooks)
    : instance_(instance), model_(model) {
    // May be null. The set is still built then, without a codec object, an RDS source or a record
    // lock.
    Common* processing = instance.common();
    // The set is given this wrapper rather than the caller's object, which may be null and stays
    // owned by the caller.
    ioHooks_ = std::make_unique<CodecIoHooks>(ioHooks, processing != nullptr,
                                              processing != nullptr ? processing->codecObject() : nullptr);
    set_ = std::make_unique<ParSet>(processing, &model, ioHooks_.get());
    set_->presets = model.presetList;
    // The RDS display shows what the instance's encoder puts on air.
    rdsText_ = std::make_unique<RdsTextAdapter>(processing != nullptr ? processing->rds : nullptr);
    if (auto* rds = dynamic_cast<PRds*>(set_->param(OUTPUT_FM_RDS_BOTH)))
        rds->encoder = rdsText_.get();
    // The passes write the codec's record under the settings lock; its sync
    // reads it under the same lock.
    if (processing != nullptr && processing->codecGlue != nullptr)
        processing->codecGlue->settingsSync().setRecordLock(&set_->settingsLock);
    // The list keeps a raw pointer to this object from here on; the destructor takes it back.
    if (model.presetList != nullptr) {
        model.presetList->parameters = this;
    }
    // The set reaches its instance itself; the hooks installed here reach
    // what only the application holds.
    ProcessingHooks& hooks = set_->hooks;
    // The hooks capture copies of these pointers instead of references to the constructor's
    // parameters or locals, because they run long after the constructor has returned.
    ProcessingInstance* inst = &instance;
    // The publish step's part in the application's instance (the set's own
    // part is ParSet::publishSettings).
    hooks.applyInstanceSettings = [inst] { inst->applyInstanceSettings(); };
    Model* owner = &model;
    hooks.redrawQueueDrainedOnce = [owner] { return owner->redrawDrainedOnce.load(); };
    // Headless runs have no window: the client size settings read as hidden.
    hooks.windowBorderless = [owner] {
        // The window is looked up at each call, so one that is created or removed later is
        // respected.
        return owner->mainWindow != nullptr && owner->mainWindow->borderless();
    };
    hooks.applyZoom = [owner](float, float) {
        if (owner->mainWindow != nullptr)
            owner->mainWindow->zoomChanged();
    };
    // The set reads its codec's average bit rate and the instance's rates
    // itself.
}

// The body runs before the members are destroyed, so the settings lock still exists while the
// codec glue is told to let go of it. Without this step the glue would keep a pointer into a
// deleted set.
ParSetAccess::~ParSetAccess() {
    // The instance outlives its parameter set.
    if (Common* processing = instance_.common(); processing != nullptr && processing->codecGlue != nullptr)
        processing->codecGlue->settingsSync().setRecordLock(nullptr);
    // Cleared only while the list still points here. If another parameter set has registered
    // itself since, its registration must survive.
    if (model_.presetList != nullptr && model_.presetList->parameters == this) {
        model_.presetList->parameters = nullptr;
    }
}

bool ParSetAccess::loadSettings(const char* path, SaveScope scope, bool builtIn) {
    // The leading :: selects the free function; the bare name would find this member instead. Note
    // that the built-in flag moves ahead of the path.
    return ::loadSettings(*set_, builtIn, path, scopeId(scope));
}

bool ParSetAccess::saveSettings(const char* path, SaveScope scope, bool keepList) {
    return ::saveSettings(*set_, path, scopeId(scope), keepList);
}

void ParSetAccess::applyPasswordLock(bool force) {
    ::applyPasswordLock(*set_, force);
}

bool ParSetAccess::loadStartupSettings(const char* path) { return ::loadStartupSettingsFile(*set_, path); }

// Takes the parameter tree's id as it stands, so it also reaches groups that have no SaveScope
// value.
bool ParSetAccess::loadSettingsInto(const char* path, int scopeId, bool builtIn) {
    return ::loadSettings(*set_, builtIn, path, scopeId);
}

bool ParSetAccess::saveSettingsOf(const char* path, int scopeId, bool keepList) {
    return ::saveSettings(*set_, path, scopeId, keepList);
}

bool ParSetAccess::copySettingsFile(const PresetEntry& source, const char* destination) {
    return ::copySettingsFile(*set_, source, destination);
}

bool ParSetAccess::deletePresetFile(const PresetEntry& entry) {
    return ::deletePresetFile(*set_, entry);
}

bool ParSetAccess::updatePresetSummary(PresetEntry& entry) {
    return ::updatePresetSummary(*set_, entry);
}

// Parses the file into a local map and fills the entry from that, so no parameter set is needed or
// changed. The entry is filled on both paths; the result only tells whether the file could be
// read.
bool ParSetAccess::readPresetInformation(PresetEntry& entry) {
    SettingsMap map;
    const bool builtIn = entry.builtIn != 0;
    if (!readSettingsFile(builtIn, entry.getPath(), map, &builtinPresetTable())) {
        // An unreadable file is listed with the defaults of an empty section.
        readPresetInfo(entry.getPath(), SettingsMap{}, entry, builtIn);
        return false;
    }
    readPresetInfo(entry.getPath(), map, entry, builtIn);
    return true;
}

bool ParSetAccess::setActivePath(int id, const char* path) {
    auto* text = dynamic_cast<PString*>(set_->param(id));
    if (text == nullptr) {
        // Without its parameter the list's own field, which the list has
        // set already, holds the path.
        return false;
    }
    // The parameter receives a writable local copy, so the caller's text is not handed on as
    // modifiable. A null path becomes an empty text.
    std::string copy = path != nullptr ? path : "";
    return text->setByUser(copy.data());
}

// Null means that no text parameter has this id, which is different from a parameter holding an
// empty path.
const char* ParSetAccess::activePathOf(int id) {
    auto* text = dynamic_cast<PString*>(set_->param(id));
    return text != nullptr ? text->getSaveText(0) : nullptr;
}

// The count parameter may be stored as a 64-bit or a plain integer, so both types are tried. A
// missing parameter fails both casts and nothing happens.
void ParSetAccess::setPresetCount(int count) {
    if (auto* list = dynamic_cast<ValueParam<long long>*>(set_->param(ID_ENUMACTION_PRESETVELTA))) {
        list->setByUser(count);
    } else if (auto* number =
                   dynamic_cast<ValueParam<int>*>(set_->param(ID_ENUMACTION_PRESETVELTA))) {
        number->setByUser(count);
    }
}

// Marks the list for every view without writing a value, which suits changes that leave the number
// of presets as it was.
void ParSetAccess::markListChanged() {
    if (Param* list = set_->param(ID_ENUMACTION_PRESETVELTA)) {
        list->markChanged(kAllViews);
    }
}

bool ParSetAccess::updateFromParams() {
    // A clean-up that reset anything runs the Model's commit sequence here.
    return ::updateFromParams(*set_, [this] { model_.commitParSet(); });
}

void ParSetAccess::updateDependents() {
    set_->runPass(SyncPass::Dependents);
}
void ParSetAccess::paramsToModel() {
    set_->runPass(SyncPass::ParamsToModel);
}
void ParSetAccess::modelToParams() {
    set_->runPass(SyncPass::ModelToParams);
}
void ParSetAccess::updateAvailability() {
    set_->runPass(SyncPass::Availability);
}

bool ParSetAccess::loading() const {
    return set_->loading != 0;
}
void ParSetAccess::setUpdating(bool updating) {
    set_->updating = updating ? 1 : 0;
}

// Reading consumes the request. Several requests raised before one call collapse into a single
// true, and the next call returns false unless the flag was set again, so the caller must act on
// the result or keep it.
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

// There is no default label, so a compiler can warn when a new enumerator lacks a case. The -1
// after the switch is reached only by a value outside the enumeration.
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

// The caller chooses the passes before and after the reset separately, where resetScope asks for
// both.
void ParSetAccess::resetScopeId(int scopeId, int mode, bool pre, bool post) {
    ::resetScope(*set_, scopeId, mode, pre, post);
}

// Recalls this one parameter by itself, apart from any scope reset; without the parameter it does
// nothing.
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

// The parameter is found by its identifier text and may be a switch or a number. A switch reduces
// the argument to on or off while a number keeps it: 2 becomes true in the first case and stays 2
// in the second.
void ParSetAccess::setInstanceVisible(int visible) {
    Param* p = set_->param(paramIdFromIdentifier("PARAM_INSTANCE_VISIBLE_0"));
    if (auto* b = dynamic_cast<PBool*>(p)) {
        b->setValue(visible != 0);
    } else if (auto* i = dynamic_cast<PInt*>(p)) {
        i->setValue(visible);
    }
}

// A null name is stored as an empty one. The local copy gives the parameter a writable buffer for
// the length of the call.
void ParSetAccess::setInstanceName(const char* name) {
    Param* p = set_->param(paramIdFromIdentifier("PARAM_INSTANCE_NAME_0"));
    if (auto* s = dynamic_cast<PString*>(p)) {
        std::string copy = name != nullptr ? name : "";
        s->setValue(copy.data());
    }
}

// Without a sound-card instance there is no status to read, and the views keep what they last
// showed.
void ParSetAccess::refreshResamplerViews() {
    SCInstance* sc = instance_.soundCardInstance();
    if (sc == nullptr)
        return;
    // Route slots 0, 1 and 2 of the drift control: the main input, input 2
    // and the normal output.
    static constexpr int kViews[3] = {defid::PARAM_resample_view, defid::PARAM_input2_resample_view,
                                      defid::PARAM_resample_view_NORMAL};
    // The index selects both the view and the route status, so the order of kViews must match the
    // route slots. A missing view skips only its own route.
    for (int route = 0; route < 3; ++route) {
        auto* view = dynamic_cast<PResample*>(set_->param(kViews[route]));
        if (view == nullptr)
            continue;
        // One load per route: the numbers below all come from this copy, not from separate reads
        // that the drift control could change in between.
        const DriftControlStatus s = sc->ioState().routeStatus[route].load();
        PResample::Status shown;
        shown.running = s.enabled;
        shown.ratio = s.correction;
        shown.fillLevel = s.filteredFill;
        // For example, a correction of 1.001 with a clock part of 0.5 shows a ratio of 1.001 and a
        // rate of 0.5005.
        shown.rate = s.correction * s.clockPart; // the total the resampler runs at
        shown.further[0] = s.clockRatio;
        shown.further[1] = s.clockPart;
        // Views are marked only when takeStatus reports true, which spares them a redraw for every
        // unchanged refresh.
        if (view->takeStatus(shown))
            view->markChanged(kAllViews);
    }
}

Param* ParSetAccess::codecErrorList() {
    return set_->param(defid::ID_KORVAN_KOEK_ERRORS);
}

// The order carries the result: instance values go to the parameters, the presets load over them,
// and the parameters are then brought in line once more.
bool loadFirstStartSettings(ParameterSetAccess& params, ProcessingInstance& instance) {
    instance.markNoSettingsFile();
    // The first start's values go into the parameters first: a load keeps
    // the current value of every setting its file leaves out.
    instance.applyFirstStartSettings();
    params.modelToParams();
    bool loaded = true;
    // Each preset is loaded into its own scope, so the clean-up preset is not asked to replace the
    // processing settings. A failure does not end the loop: if the first preset fails and the
    // second loads, the second stays in effect and the function still returns false.
    for (const auto& [preset, scope] : {std::pair{params.defaultProcessingPreset(), SaveScope::Audio},
                                        std::pair{params.defaultCleanUpPreset(), SaveScope::Repair}}) {
        if (!params.loadSettings(preset, scope, true)) {
            std::fprintf(stderr, "The built-in preset %s could not be loaded\n", preset);
            loaded = false;
        }
    }
    // Both passes run even after a failed preset, so the parameters match the instance whatever
    // was loaded. Availability comes last because it should be judged on the final values.
    params.modelToParams();
    params.updateAvailability();
    return loaded;
}
