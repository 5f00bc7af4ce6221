#pragma once
// A table of bound settings carried from their pages to the processing
// records the blocks read and back: each row's setting, a value far from its
// default and where its record keeps it. The tests of every group's bindings
// run their tables through the same three checks.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/ParamValues.h"
#include "params/sync/SettingsPasses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace bindingtable {

/// Where a record keeps a setting's value.
using Field = std::function<double(const ProcessingSettings&)>;

/// A bound setting: its name in the messages, its id, the value put on its
/// page and its record's field (empty for a setting no record keeps, which
/// only has to keep its value through the passes).
struct Binding {
    std::string name;
    int id;
    double value;
    Field field;
};

/// The value every page is moved to before the pass back: 1 unless a table
/// says otherwise.
using Elsewhere = std::function<double(const Binding&)>;

inline double one(const Binding&) { return 1.0; }

/// Each page of a fresh parameter set exists and shows its record's factory
/// value.
inline void expectPagesStartFromRecords(ParSet& set, Common& instance,
                                        const std::vector<Binding>& rows) {
    for (const Binding& b : rows) {
        ASSERT_NE(set.param(b.id), nullptr) << b.name;
        if (b.field) {
            EXPECT_FLOAT_EQ(static_cast<float>(paramNumberOr(set.param(b.id), -12345.0)),
                            static_cast<float>(b.field(*instance.processingSettings)))
                << b.name << ": the page's factory value";
        }
    }
}

/// Puts each row's value on its page and runs the settings pass: the page
/// keeps the value and the record holds it. Then moves every page to
/// `elsewhere` and runs the pass back: each page shows its record's value
/// again, and a further settings pass leaves the records as they were.
inline void expectRoundTrip(ParSet& set, Common& instance, const std::vector<Binding>& rows,
                            const Elsewhere& elsewhere = one) {
    const auto page = [&set](const Binding& b) {
        return static_cast<float>(paramNumberOr(set.param(b.id), -12345.0));
    };
    const auto expectRecords = [&](const char* when) {
        for (const Binding& b : rows) {
            if (b.field) {
                EXPECT_FLOAT_EQ(static_cast<float>(b.field(*instance.processingSettings)),
                                static_cast<float>(b.value))
                    << b.name << " " << when;
            }
        }
    };
    for (const Binding& b : rows) {
        ASSERT_NE(set.param(b.id), nullptr) << b.name;
        setParamNumber(set.param(b.id), b.value);
    }
    paramsToModel(set, instance);
    for (const Binding& b : rows)
        EXPECT_FLOAT_EQ(page(b), static_cast<float>(b.value))
            << b.name << ": the page took another value";
    expectRecords("after the settings pass");
    for (const Binding& b : rows)
        setParamNumber(set.param(b.id), elsewhere(b));
    modelToParams(set, instance);
    for (const Binding& b : rows)
        EXPECT_FLOAT_EQ(page(b), static_cast<float>(b.value)) << b.name << ": shown back";
    paramsToModel(set, instance);
    expectRecords("after the pass back and another settings pass");
}

} // namespace bindingtable
