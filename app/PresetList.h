#pragma once
// The list of stored presets: the built-in presets and the files of the
// presets folder.

#include <mutex>
#include <string>

class Model;

/// One preset the operator can choose.
class PresetEntry {
public:
    PresetEntry() = default;
};

/// Every preset the operator can choose, kept per Model. Created by
/// Model::initialize with the presets folder; guarded by its own recursive lock.
class PresetList {
public:
    PresetList(Model* model, const std::string& folder);
    ~PresetList();
    PresetList(const PresetList&) = delete;
    PresetList& operator=(const PresetList&) = delete;

    const std::string& folder() const { return folder_; }

private:
    Model* model_;
    std::string folder_;
    std::recursive_mutex lock_;
};
