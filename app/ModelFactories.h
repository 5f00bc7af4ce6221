#pragma once
// How the Model builds the processing instance and the parameter set.

#include <functional>
#include <memory>

class Model;
class PresetEntry;
class ProcessingInstance;
class ParameterSetAccess;
struct InstanceSetup;

/// The services the Model builds in Model::initialize (set by its host).
struct ModelFactories {
    /// Builds the processing instance; empty = the pass-through stand-in.
    std::function<std::unique_ptr<ProcessingInstance>(const InstanceSetup&)> makeInstance;
    /// Builds the parameter set for an instance; empty = no parameter set.
    std::function<std::unique_ptr<ParameterSetAccess>(ProcessingInstance&, Model&)>
        makeParameterSet;
    /// Reads a preset's information into its entry (the settings reader);
    /// empty = entries keep their defaults.
    std::function<bool(PresetEntry&)> readPresetInfo;
};
