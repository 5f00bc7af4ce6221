#include "app/Model.h"

#include "app/Lumivox.h"
#include "app/ParameterSetAccess.h"
#include "app/PassThroughInstance.h"
#include "app/PresetList.h"
#include "app/WindowAccess.h"
#include "engine/Common.h"
#include "engine/ProcessingInstance.h"
#include "params/ParSet.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

static_assert(sizeof(Model::popupStates) / sizeof(std::uint32_t) ==
              static_cast<std::size_t>(WarningState::Count));

Model::Model() {
    // These four are not raised for a condition that already holds at start.
    for (WarningState w : {WarningState::StereoRdsRate, WarningState::DeclipperRate,
                           WarningState::ButterworthDeemphasis, WarningState::ScheduleEnabled}) {
        popupStates[static_cast<int>(w)] = 1;
    }
}

Model::~Model() {
    if (initialised) {
        release();
    }
}

void Model::resetFields() {
    changed = 0;
    pendingFileAction = kNoFileAction;
    runningFileAction = kNoFileAction;
    blockSize = 4096;
    std::fill(std::begin(viewLevel), std::end(viewLevel), 0.0f);
    viewedParamCount = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(redrawLock);
        redrawQueue.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(displayLock);
        liveDisplays.clear();
    }
    host = nullptr;
    mainWindow = nullptr;
    initialised = 0;
    instance = nullptr;
    paramSet = nullptr;
    std::fill(std::begin(lastGroup), std::end(lastGroup), kNoGroupYet);
    currentPage = nullptr;
    popupParams.clear();
}

std::string presetsFolderFor(const char* basePath) {
    std::string path = basePath != nullptr ? basePath : "";
    if (path.size() > 255) {
        path.resize(255);
    }
    path += ".presets/";
    if (path.size() > Model::kPresetsFolderMax) {
        path.resize(Model::kPresetsFolderMax);
    }
    return path;
}

namespace {

/// Whether neither the settings file nor its backup exists (what a first
/// start finds; a file without any setting makes one too, found only as it
/// is read).
bool firstStartExpected(const char* settingsFile) {
    if (settingsFile == nullptr || settingsFile[0] == '\0') {
        return false;
    }
    struct stat st {};
    const std::string backup = std::string(settingsFile) + ".bak";
    return ::stat(settingsFile, &st) != 0 && ::stat(backup.c_str(), &st) != 0;
}

} // namespace

void Model::initialize(const InstanceSetup& setup, Lumivox* hostObject) {
    resetFields();
    host = hostObject;
    if (host != nullptr) {
        mainWindow = host->mainWindow;
    }

    processing = factories.makeInstance ? factories.makeInstance(setup)
                                        : std::make_unique<PassThroughInstance>(setup);
    if (!processing) {
        // The factory has reported the failed allocation; without an instance
        // the Model stays uninitialised and the program runs without processing.
        return;
    }
    instance = processing->common();

    presetsFolder_ = presetsFolderFor(processing->basePath());
    ::mkdir(presetsFolder_.c_str(), 0770); // an existing folder is fine
    presetListOwned_ = std::make_unique<PresetList>(this, presetsFolder_, builtinPresetTable(),
                                                    factories.readPresetInfo);
    presetList = presetListOwned_.get();
    presetInfoPage = nullptr;
    // The parameter set lists the sound cards: the audio library, which the
    // sound-card layer has been starting while the instance was built, is
    // waited for here.
    if (host != nullptr && host->soundCards && !host->soundCards->waitUntilStarted()) {
        std::fprintf(stderr, "The sound-card layer did not start: running without sound cards\n");
    }
    if (factories.makeParameterSet) {
        parameters = factories.makeParameterSet(*processing, *this);
    }
    paramSet = parameters ? parameters->parSet() : nullptr;
    // A first start loads two built-in presets, whose texts hold the factory
    // values of their scopes: the new set holds them still, and they are
    // written from it here. Otherwise they wait for their first read, and
    // come from a parameter set of their own.
    if (paramSet != nullptr && firstStartExpected(processing->settingsFilePath())) {
        makeBuiltinPresetTexts(*paramSet);
    }

    lastLatency = static_cast<std::uint32_t>(processing->latencySetting());
    processing->featureStates(lastFeatureState);
    initialised = 1;
}

void Model::updateParSet() {
    if (!processing || !parameters) {
        return;
    }
    // Every synchronisation of one parameter set runs under its settings lock.
    std::unique_lock<std::recursive_mutex> hold;
    if (ParSet* set = parameters->parSet())
        hold = std::unique_lock<std::recursive_mutex>(set->settingsLock);
    try {
        changed = 0;
        if (!parameters->updateFromParams()) {
            commitParSet();
        }
        parameters->updateAvailability();
    } catch (...) {
        recordFailure("Parset update by model");
    }
}

namespace {

/// Raises the parameter set's updating flag for its lifetime: the settings
/// loader waits while it is set, so a throw must not leave it raised.
class UpdatingFlag {
public:
    explicit UpdatingFlag(ParameterSetAccess& parameters) : parameters_(parameters) {
        parameters_.setUpdating(true);
    }
    ~UpdatingFlag() { parameters_.setUpdating(false); }
    UpdatingFlag(const UpdatingFlag&) = delete;
    UpdatingFlag& operator=(const UpdatingFlag&) = delete;

private:
    ParameterSetAccess& parameters_;
};

} // namespace

void Model::commitParSet() {
    if (!processing || !parameters) {
        return;
    }
    {
        UpdatingFlag updating(*parameters);
        if (!parameters->loading()) {
            parameters->updateDependents();
        }
    }
    parameters->paramsToModel();
    // The instance hands the seed to its multiband AGC only before its first block.
    if (parameters->takeAgcRestartRequest() && processing->multibandAgcInUse()) {
        processing->setAgcStartGain(Common::agcBandStartGain(processing->agcLevelSetting(),
                                                             processing->agcInputLevel(),
                                                             processing->agcInputGain()));
    }
    if (parameters->takeScheduleChanged()) {
        processing->parseTimeSchedule();
    }
    processing->applyInstanceSettings();
}

void Model::release() {
    if (processing && parameters) {
        updateParSet();
        if (processing->saveOnExit()) {
            processing->setSaveOnExit(false);
            parameters->saveSettings(processing->settingsFilePath(), SaveScope::TotalIni, true);
        }
    }
    initialised = 0;
    if (mainWindow != nullptr) {
        mainWindow->deleteRootInterface();
    }
    presetList = nullptr;
    presetListOwned_.reset();
    paramSet = nullptr;
    parameters.reset();
    instance = nullptr;
    processing.reset();
    resetFields();
}

int Model::queueParamUpdate(Param* param) {
    std::lock_guard<std::recursive_mutex> guard(redrawLock);
    const std::uint32_t viewed = viewedParamCount.load();
    if (redrawQueue.capacity() < viewed) {
        redrawQueue.reserve(viewed);
    }
    redrawQueue.push_back(param);
    return 0;
}

void Model::addDisplayParam(Param* param) {
    std::lock_guard<std::recursive_mutex> guard(displayLock);
    liveDisplays.push_back(param);
}

void Model::addPopupParam(Param* param) {
    popupParams.push_back(param);
}

Param* Model::getParam(int id) const {
    return paramSet != nullptr ? paramSet->param(id) : nullptr;
}

PresetStore* Model::presetStore() { return presetList; }

float Model::getSampleRate() const {
    return processing ? static_cast<float>(processing->sampleRate()) : 44100.0f;
}
float Model::getScreenUpdateRate() const {
    return processing ? processing->screenUpdateRate() : 43.75f;
}
std::uint8_t Model::getShowSliderButtons() const {
    return processing ? processing->showSliderButtons() : 0;
}
std::uint8_t Model::getDisplayMarginFlag() const {
    return processing ? processing->displayMarginFlag() : 0;
}
