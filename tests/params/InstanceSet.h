#pragma once
// The whole parameter tree as the tests of its pages build it: a fresh
// processing instance keeping its files in a home of its own, and the set
// built over it, with the instance's settings changed first where a test asks;
// and the start-up configurations that shape the tree, for the tests that
// walk it in each.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/options/StartupFlags.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace paramtest {

struct InstanceSet {
    /// Changes the fresh instance's settings before the tree is built.
    using SettingsTweak = std::function<void(ProcessingSettings&)>;
    /// Anything more the instance needs before the tree is built (run after the tweak).
    using InstanceHook = std::function<void(Common&)>;

    explicit InstanceSet(const SettingsTweak& tweak = {}, InputOutputHooks* hooks = nullptr,
                         const InstanceHook& prepare = {}) {
        EXPECT_TRUE(platform::initFftSpecs());
        common = std::make_unique<Common>(nullptr, false, home.path().string().c_str());
        if (tweak)
            tweak(*common->processingSettings);
        if (prepare)
            prepare(*common);
        set = std::make_unique<ParSet>(common.get(), nullptr, hooks);
    }

    Param* param(int id) { return set->param(id); }
    /// The element's number; -12345 for a missing element or one without a number.
    double value(int id) { return paramNumberOr(param(id), -12345.0); }
    ProcessingSettings& settings() { return *common->processingSettings; }

    testsupport::TempDir home;
    std::unique_ptr<Common> common; // outlives the set that points at it
    std::unique_ptr<ParSet> set;
};

/// A way the program starts that changes what the tree holds.
struct Configuration {
    const char* name;
    StartupFlags flags;
};

inline const Configuration kDefault{"default", StartupFlags{}};
inline const Configuration kMarkerFile{"marker file", StartupFlags{false, false, true, true}};
inline const Configuration kHvd{"--hvd", StartupFlags{true, false, false, false}};

/// The tree's three configurations, in the order the tests compare them.
inline const Configuration kConfigurations[] = {kDefault, kMarkerFile, kHvd};

/// A configuration's name, with " without codec" where the instance has none.
inline std::string configurationName(const Configuration& c, bool codec = true) {
    return codec ? std::string(c.name) : std::string(c.name) + " without codec";
}

} // namespace paramtest
