#pragma once
// The walk both settings passes make over one group: every element whose
// row carries a binding is carried through it (into the staged settings or
// the instance's scalars, or back into the parameter), and the group's rule
// function does the rest: the rules that combine several parameters, texts,
// fixed values, one-way hand-ons. The order is the tree's, the group's
// boundary checks those of walkGroup.

#include "params/sync/GroupWalk.h"
#include "params/sync/SettingBindings.h"

#include <type_traits>

class Common;

/// Which way a settings pass carries the values.
enum class SettingsWay {
    ToSettings,   ///< parameters into the settings (pass D)
    FromSettings, ///< settings into the parameters (pass C)
};

/// Which elements the group's rule function is handed.
enum class RuleRows {
    Every,     ///< every element, after its binding was carried
    Uncarried, ///< only those no binding carried (none, or no record there)
};

/// How a group walks its settings.
struct SettingsWalk {
    SettingsWay way = SettingsWay::ToSettings;
    RuleRows rows = RuleRows::Every;
    /// From the settings only: true leaves element `p` showing what it shows
    /// in place of the bound value `v` (null: every bound value is shown).
    bool (*keepsShown)(Param* p, double v) = nullptr;
};

/// Carries `p` through its row's binding the way `how` goes; true when it
/// did (a value kept as shown counts as carried).
inline bool carryBinding(Param* p, Common& instance, const SettingsWalk& how) {
    if (how.way == SettingsWay::ToSettings)
        return bindings::toRecord(p, instance);
    double v = 0.0;
    if (!bindings::fromRecord(p, instance, v))
        return false;
    if (how.keepsShown == nullptr || !how.keepsShown(p, v))
        setParamNumber(p, v);
    return true;
}

/// Walks the stretch of `group` (see walkGroup): each element is carried
/// through its binding, then handed to `rule(p)` as `how.rows` says. The
/// rule answers a RowStep (it may move the cursor over a stretch it takes
/// itself) or nothing (the walk steps on).
template <typename Rule>
void walkSettings(ParSet& set, Common& instance, ParamCursor& cursor, int group,
                  const SettingsWalk& how, Rule&& rule) {
    walkGroup(set, cursor, group, [&](Param* p) {
        if (carryBinding(p, instance, how) && how.rows == RuleRows::Uncarried)
            return RowStep::Next;
        if constexpr (std::is_void_v<decltype(rule(p))>) {
            rule(p);
            return RowStep::Next;
        } else {
            return rule(p);
        }
    });
}
