#pragma once
// A processing instance and the parameter set built over it, for the tests of
// the highs, bass and clipper pages (group 8 of the tree).

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"

#include "InstanceSet.h"
#include "SettingsText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace highs_bass_clippers {

struct Fixture : paramtest::InstanceSet {
    using InstanceSet::InstanceSet;
    void setValue(int id, double v) {
        ASSERT_NE(param(id), nullptr) << id;
        setParamNumber(param(id), v);
    }
    float factor(int id) {
        auto* f = dynamic_cast<PFloat*>(param(id));
        return f != nullptr ? f->unitFactor : -1.0f;
    }
    /// Group position of `id` (its index in group 8's stretch).
    int position(int id) { return set->orderOf(id) - first(); }
    int first() {
        int n = 0;
        for (int g = 0; g < 7; ++g)
            n += set->groupLengths[g];
        return n;
    }
    void availability() { updateAvailability(*set, *common); }
    void dependents() { updateDependents(*set, *common); }
};

using paramtest::sectionOf;
using paramtest::slurp;

/// One line of a settings file: its section, key and text, and the value
/// the element `id` holds after loading it.
struct FileValue {
    const char* section;
    const char* key;
    const char* text;
    int id;
    double value;
};

/// Writes `values` to a settings file at `path`, one section header where
/// the section changes, then the raw `tail`.
inline void writeSettingsFile(const std::string& path, std::span<const FileValue> values,
                              const char* tail) {
    std::ofstream out(path);
    std::string last;
    for (const FileValue& v : values) {
        if (last != v.section)
            out << "[" << v.section << "]\n";
        last = v.section;
        out << v.key << "=" << v.text << "\n";
    }
    out << tail;
}

/// Loads the file into the fixture's set, expects every value, saves the
/// whole settings and answers the saved text after checking that each line
/// came back in its section.
inline std::string loadAndSaveBack(Fixture& f, const std::string& path,
                                   std::span<const FileValue> values,
                                   const std::function<void()>& between = {}) {
    EXPECT_TRUE(loadSettings(*f.set, false, path.c_str(), ID_SAVE_TOTALINI));
    for (const FileValue& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(v.id)), static_cast<float>(v.value)) << v.key;
    if (between)
        between();
    const std::string saved = f.home.file("saved.qks");
    EXPECT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    for (const FileValue& v : values) {
        const std::string line = std::string("\n") + v.key + "=" + v.text + "\n";
        EXPECT_NE(sectionOf(text, v.section).find(line), std::string::npos)
            << v.section << ": " << v.key;
    }
    return text;
}

} // namespace highs_bass_clippers
