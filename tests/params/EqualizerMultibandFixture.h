#pragma once
// The parameter tree of a fresh processing instance, as group 7's tests
// (the equaliser, bass equaliser and multiband compressor pages) use it.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/ParamCursor.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace eqmbtest {

struct Fixture {
    Fixture() : Fixture([](ProcessingSettings&) {}) {}
    /// A tree built over processing settings changed first (the factory
    /// defaults with `adjust` applied), as a settings load would leave them.
    explicit Fixture(const std::function<void(ProcessingSettings&)>& adjust) {
        EXPECT_TRUE(platform::initFftSpecs());
        common = std::make_unique<Common>(nullptr, false, home.path().string().c_str());
        adjust(*common->processingSettings);
        set = std::make_unique<ParSet>(common.get(), nullptr);
    }
    Param* param(int id) { return set->param(id); }
    double value(int id) { return paramNumberOr(param(id), -12345.0); }
    void setValue(int id, double v) { setParamNumber(param(id), v); }
    bool visible(int id) { return param(id)->visible; }
    bool listed(int id) { return param(id)->listed; }
    bool available(int id) { return param(id)->available; }
    /// A float's display factor (0 for anything else).
    float factor(int id) {
        auto* f = dynamic_cast<PFloat*>(param(id));
        return f != nullptr ? f->unitFactor : 0.0f;
    }
    ProcessingSettings& settings() { return *common->processingSettings; }
    /// The positions of group 7 in the tree.
    std::pair<int, int> stretch() const {
        int first = 0;
        for (int g = 0; g < 6; ++g)
            first += set->groupLengths[g];
        return {first, first + set->groupLengths[6]};
    }
    /// Takes every change mark (view 30) of the group, and with `states` its
    /// state marks too; how many were set.
    int takeMarks(bool states = false) {
        int n = 0;
        auto [first, end] = stretch();
        for (int i = first; i < end; ++i) {
            Param* p = set->ordered()[static_cast<std::size_t>(i)];
            n += p->takeChanged(kChangeMarkView) ? 1 : 0;
            if (states)
                n += takeViewFlag(p->stateChanged, kChangeMarkView) ? 1 : 0;
        }
        return n;
    }
    /// The allocations of one availability and one dependents walk over the group.
    std::size_t groupWalkAllocations() {
        const std::size_t first = static_cast<std::size_t>(stretch().first);
        return testsupport::allocationsIn([&] {
            ParamCursor a(set->ordered(), static_cast<std::size_t>(set->settingsEnd));
            a.skip(first);
            updateAvailabilityEqualizerMultiband(*set, *common, a);
            ParamCursor d(set->ordered(), static_cast<std::size_t>(set->settingsEnd));
            d.skip(first);
            updateDependentsEqualizerMultiband(*set, *common, d);
        });
    }
    void allPasses() {
        updateAvailability(*set, *common);
        updateDependents(*set, *common);
        paramsToModel(*set, *common);
        modelToParams(*set, *common);
    }
    testsupport::TempDir home;
    std::unique_ptr<Common> common;
    std::unique_ptr<ParSet> set;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The lines of section `name` ("[...]") of a settings file's text, up to the
/// next section (empty when the file has none).
inline std::string sectionOf(const std::string& text, const std::string& name) {
    const std::size_t section = text.find(name);
    if (section == std::string::npos)
        return {};
    const std::size_t next = text.find("\n[", section + 1);
    return text.substr(section, next == std::string::npos ? next : next - section + 1);
}

} // namespace eqmbtest
