/*
 * Sets up a complete model in a temporary home folder and takes both down again. HOME is
 * redirected before the model is initialised. The presets, the FM switch and the caller's changes
 * go in before the instance settings are applied.
 */
#include "FactoryModel.h"

#include "app/CommonInstance.h"
#include "app/ParSetAccess.h"
#include "dsp/VectorPaths.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "params/ParSet.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/CpuDetection.h"
#include "platform/Fft.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace factorybench {

FactoryModel::FactoryModel(bool lowLatency, const std::string& tag,
                           const std::function<void(Common&)>& configure)
    : home_((std::filesystem::temp_directory_path() /
             ("lumivox-bench-" + tag + "-" + std::to_string(::getpid())))
                .string()) {
    platform::initFftSpecs();
    initialiseVectorPaths(probeProcessor()); // as the program starts
    std::filesystem::create_directories(home_);
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("HOME"))
        previousHome_ = old;
    setenv("HOME", home_.c_str(), 1);
    // lowLatency is captured by value because the stored factory outlives this constructor's
    // parameters.
    model.factories.makeInstance = [lowLatency](const InstanceSetup& setup) {
        return std::unique_ptr<ProcessingInstance>(
            std::make_unique<CommonInstance>(setup, lowLatency, false));
    };
    model.factories.makeParameterSet = [](ProcessingInstance& instance, Model& m) {
        return std::unique_ptr<ParameterSetAccess>(
            std::make_unique<ParSetAccess>(instance, m, nullptr));
    };
    model.initialize(InstanceSetup{}, nullptr);
    ParameterSetAccess& params = *model.parameters;
    params.loadSettings(params.defaultProcessingPreset(), SaveScope::Audio, true);
    params.loadSettings(params.defaultCleanUpPreset(), SaveScope::Repair, true);
    setParamNumber(model.paramSet->param(PARAM_FM_Enabled), 1);
    model.updateParSet();
    // An empty function tests false, so the default argument skips the call instead of throwing
    // std::bad_function_call.
    if (configure)
        configure(common());
    model.processing->applyInstanceSettings();
    model.processing->setChannelCount(2);
}

FactoryModel::~FactoryModel() {
    // Released by hand because the member itself is destroyed only after this body, when the
    // folder is gone.
    model.release();
    if (!previousHome_.empty())
        setenv("HOME", previousHome_.c_str(), 1);
    std::filesystem::remove_all(home_);
}

Common& FactoryModel::common() { return *model.processing->common(); }

} // namespace factorybench
