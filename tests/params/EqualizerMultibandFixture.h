#pragma once
// The parameter tree of a fresh processing instance, as group 7's tests
// (the equaliser, bass equaliser and multiband compressor pages) use it, and
// the group's builder run into a recorder.

#include "DefinitionRecorder.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/ViewSlots.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionContext.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/ParamCursor.h"
#include "params/sync/SettingsPasses.h"
#include "support/AllocationCounter.h"

#include "InstanceSet.h"
#include "SettingsText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eqmbtest {

using paramtest::slurp;

/// The tree over the factory settings, or over settings a tweak changed first
/// (as a settings load would leave them).
struct Fixture : paramtest::InstanceSet {
    using InstanceSet::InstanceSet;
    void setValue(int id, double v) { setParamNumber(param(id), v); }
    bool visible(int id) { return param(id)->visible; }
    bool listed(int id) { return param(id)->listed; }
    bool available(int id) { return param(id)->available; }
    /// A float's display factor (0 for anything else).
    float factor(int id) {
        auto* f = dynamic_cast<PFloat*>(param(id));
        return f != nullptr ? f->unitFactor : 0.0f;
    }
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
    /// Loads `text` as a settings file (written into the home first).
    bool load(const std::string& text) {
        const std::string file = home.file("loaded.qks");
        {
            std::ofstream out(file);
            out << text;
        }
        return loadSettings(*set, false, file.c_str(), ID_SAVE_TOTALINI);
    }
    /// Saves the whole tree as a settings file; its text into `text`.
    bool save(std::string& text) {
        const std::string file = home.file("saved.qks");
        if (!saveSettings(*set, file.c_str(), ID_SAVE_TOTALINI, true))
            return false;
        text = slurp(file);
        return true;
    }
    /// The publish step: the staged settings reach the main chain.
    bool latch() {
        common->applyInstanceSettings();
        return common->latchChainSettings(0);
    }
    void allPasses() {
        updateAvailability(*set, *common);
        updateDependents(*set, *common);
        paramsToModel(*set, *common);
        modelToParams(*set, *common);
    }
};

/// The lines of section `name` ("[...]") of a settings file's text, up to the
/// next section (empty when the file has none).
inline std::string sectionOf(const std::string& text, const std::string& name) {
    const std::size_t section = text.find(name);
    if (section == std::string::npos)
        return {};
    const std::size_t next = text.find("\n[", section + 1);
    return text.substr(section, next == std::string::npos ? next : next - section + 1);
}

/// The group's builder run into a recorder: every element it defines, in
/// order, for a set built at user level `userLevel`.
struct RecordedGroup {
    explicit RecordedGroup(std::int32_t userLevel = -1) : context(recorder, counter, defaults) {
        context.userLevel = userLevel;
        defineEqualizerMultiband(context);
    }
    /// The element of `id` (a test failure, and the first element, when the
    /// builder defines none).
    const RecordedElement& at(std::int32_t id) const {
        if (const RecordedElement* e = recorder.find(id))
            return *e;
        ADD_FAILURE() << "no element " << id;
        return recorder.elements.front();
    }
    DefinitionRecorder recorder;
    std::int32_t counter = 0;
    ConfigurationDefaults defaults;
    DefinitionContext context;
};

/// Whether the recorded elements from position `first` on carry `expected`'s
/// ids in its order (the first that differs is named).
inline ::testing::AssertionResult idsFrom(const DefinitionRecorder& recorder, std::size_t first,
                                          const std::vector<int>& expected) {
    if (recorder.elements.size() < first + expected.size())
        return ::testing::AssertionFailure()
               << recorder.elements.size() << " elements, " << first + expected.size() << " wanted";
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (recorder.elements[first + i].id != expected[i])
            return ::testing::AssertionFailure()
                   << "position " << first + i << ": " << recorder.elements[first + i].id
                   << " where " << expected[i] << " was wanted";
    return ::testing::AssertionSuccess();
}

/// The first ids of a second-generation compressor's band layout, spectral
/// balance and coupling pages, whose walk order both compressors share.
struct BandPagesIds {
    /// The band page's header, switches and graph.
    int head[6];
    /// Per band: centre, caption, left slope (bands 1 to 8), right slope
    /// (bands 0 to 7) and width.
    int bands[5];
    int balanceHead[5];
    /// Per band: an outer row (bands 0 and 1 only), then three rows.
    int balanceBands[4];
    int couplingHead[2];
    /// The coupling matrix: nine rows of nine, ten apart; then two per row.
    int matrix[3];
};

/// The pages' ids in walk order, from the passes' row lists.
inline std::vector<int> bandPagesOrder(const BandPagesIds& p) {
    std::vector<int> v(std::begin(p.head), std::end(p.head));
    for (int b = 0; b < 9; ++b) {
        v.push_back(p.bands[0] + b);
        v.push_back(p.bands[1] + b);
        if (b >= 1)
            v.push_back(p.bands[2] + b);
        if (b <= 7)
            v.push_back(p.bands[3] + b);
        v.push_back(p.bands[4] + b);
    }
    v.insert(v.end(), std::begin(p.balanceHead), std::end(p.balanceHead));
    for (int b = 0; b < 9; ++b) {
        if (b <= 1)
            v.push_back(p.balanceBands[0] + b);
        for (int k = 1; k < 4; ++k)
            v.push_back(p.balanceBands[k] + b);
    }
    v.insert(v.end(), std::begin(p.couplingHead), std::end(p.couplingHead));
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c)
            v.push_back(p.matrix[0] + 10 * r + c);
        v.insert(v.end(), {p.matrix[1] + r, p.matrix[2] + r});
    }
    return v;
}

} // namespace eqmbtest
