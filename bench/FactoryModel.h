#pragma once
// The processor's own instance and parameter set as a first start makes
// them, for the benchmarks that run the real chain: the vector paths the
// processor picks, the factory processing and clean-up presets, the FM
// multiplex on, two channels.

#include "app/Model.h"

#include <functional>
#include <string>

class Common;

namespace factorybench {

class FactoryModel {
public:
    /// `tag` names the model's own settings folder (HOME points there while
    /// the model lives); `configure` may set the instance's shared settings
    /// after the presets are taken and before the instance applies them.
    FactoryModel(bool lowLatency, const std::string& tag,
                 const std::function<void(Common&)>& configure = {});
    ~FactoryModel();
    FactoryModel(const FactoryModel&) = delete;
    FactoryModel& operator=(const FactoryModel&) = delete;

    Common& common();

    Model model;

private:
    std::string home_;
    std::string previousHome_;
};

} // namespace factorybench
