// The number and text reads and writes of any parameter, over every element
// of a fresh instance's tree: each class reads as the value class it is.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/ValueParam.h"

#include "InstanceSet.h"

namespace {

using Tree = paramtest::InstanceSet;

/// The current value found by casting through the value classes: which
/// class it is (0 none, 1 float, 2 int, 3 bool, 4 long long, 5 text).
int castValue(Param* p, double& number, std::string& text) {
    if (auto* f = dynamic_cast<ValueParam<float>*>(p))
        return number = f->getValue(5), 1;
    if (auto* i = dynamic_cast<ValueParam<int>*>(p))
        return number = i->getValue(5), 2;
    if (auto* b = dynamic_cast<ValueParam<bool>*>(p))
        return number = b->getValue(5) ? 1.0 : 0.0, 3;
    if (auto* l = dynamic_cast<ValueParam<long long>*>(p))
        return number = static_cast<double>(l->getValue(5)), 4;
    if (auto* s = dynamic_cast<ValueParam<char*>*>(p))
        return text = s->getValue(5) != nullptr ? s->getValue(5) : "", 5;
    return 0;
}

bool sameNumber(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

TEST(ParamValues, EveryElementReadsAsItsValueClass) {
    Tree t;
    std::map<int, int> classes;
    for (Param* p : t.set->ordered()) {
        double expected = 0.0;
        std::string expectedText;
        const int cls = castValue(p, expected, expectedText);
        ++classes[cls];
        double v = -1.0;
        const bool number = paramNumber(p, v);
        EXPECT_EQ(number, cls >= 1 && cls <= 4) << p->id;
        if (number) {
            EXPECT_TRUE(sameNumber(v, expected)) << p->id << ": " << v << " against " << expected;
        }
        EXPECT_EQ(paramText(p), cls == 5 ? expectedText : std::string()) << p->id;
    }
    // The tree holds every class, so each read above was exercised.
    for (int cls = 0; cls <= 5; ++cls)
        EXPECT_GT(classes[cls], 0) << "no element of class " << cls;
}

TEST(ParamValues, WritesReachOnlyTheirOwnValueClass) {
    Tree t;
    ParSet& s = *t.set;
    // A switch takes any number but 0 as on; a text takes no number and a
    // number element no text; a missing element takes nothing.
    Param* onSwitch = s.param(PARAM_equalizer_on);
    ASSERT_NE(dynamic_cast<ValueParam<bool>*>(onSwitch), nullptr);
    setParamNumber(onSwitch, 0.0);
    EXPECT_EQ(paramNumberOr(onSwitch, -1.0), 0.0);
    EXPECT_TRUE(setParamNumber(onSwitch, 0.25));
    EXPECT_EQ(paramNumberOr(onSwitch, -1.0), 1.0);
    EXPECT_FALSE(setParamNumber(onSwitch, -3.0)); // still on: nothing changed

    Param* text = s.param(PARAM_PASSWORD);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(setParamNumber(text, 3.0));
    EXPECT_EQ(paramNumberOr(text, -1.0), -1.0);
    EXPECT_TRUE(setParamText(text, "abc"));
    EXPECT_EQ(paramText(text), "abc");
    EXPECT_FALSE(setParamText(onSwitch, "1"));

    EXPECT_FALSE(setParamNumber(nullptr, 1.0));
    EXPECT_EQ(paramNumberOr(nullptr, -2.0), -2.0);
    EXPECT_FALSE(setParamText(nullptr, "x"));
    EXPECT_EQ(paramText(nullptr), "");
}
