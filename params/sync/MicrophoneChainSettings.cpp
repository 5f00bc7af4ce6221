// Group 4 of the two settings passes over the microphone chain's pages. Each
// value lands in the processing setting its row's binding names, which
// serves both directions, so a setting pass D writes is the one pass C
// shows. Values no block reads have no binding: neither pass touches them,
// so they keep what the settings file or the operator gave them.

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/sync/MicrophoneChainPages.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SettingsWalk.h"

#include <cstddef>
#include <span>


namespace {

// Elements whose value pass C always clears: the three Hear switches (no
// restart changes what goes on air), the external-data flag, the median
// display choice, the older flat-response value and the AGC's difference
// switch.
bool clearedByPassC(int id) {
    switch (id) {
    case 8260:
    case 8259:
    case 8262:
    case 5384:
    case 5424:
    case 5426:
    case 5396:
        return true;
    default:
        return false;
    }
}

/// A value the setting already holds is left as it is: a factory value kept
/// outside the slider's range is not snapped to its end.
bool keepsHeldValue(Param* p, double v) {
    double current = 0.0;
    return paramNumber(p, current) && static_cast<float>(current) == static_cast<float>(v);
}

/// One settings pass over the group: every element's id is checked against
/// the group's table first (so a misplaced element is reported before any
/// value moves), then walkSettings carries each bound element and hands it
/// to `rule(p, row)` with its table row. In HVD mode the group is empty.
template <typename Rule>
void settingsWalk(ParSet& set, Common& instance, ParamCursor& cursor, const SettingsWalk& how,
                  Rule&& rule) {
    ParamCursor checked = cursor;
    if (!mic::walk(set, checked, [](Param*, const mic::Row&, std::size_t) {}))
        return;
    const std::span<const mic::Row> table = mic::rows();
    const std::size_t first = cursor.position();
    walkSettings(set, instance, cursor, 3, how,
                 [&](Param* p) { rule(p, table[cursor.position() - first]); });
}

} // namespace

void paramsToModelMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor) {
    mic::Pages pages(set, &instance);
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Every};
    settingsWalk(set, instance, cursor, how,
                 [&](Param* p, const mic::Row& row) { pages.apply(p, row); });
}

void modelToParamsMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor) {
    mic::Pages pages(set, &instance);
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every, keepsHeldValue};
    settingsWalk(set, instance, cursor, how, [&](Param* p, const mic::Row& row) {
        // A bound element was carried (or left, where its record is not there).
        if (!p->binding) {
            if (clearedByPassC(p->id))
                setParamNumber(p, 0.0);
            else if (row.rule == mic::Rule::Lock)
                setParamNumber(p, mic::bandsLockValue(paramNumberOr(p, 0.0)));
        }
        pages.apply(p, row);
        // Both training switches show the dehummer's flag (a press was taken first).
        if (row.rule == mic::Rule::TrainAdd) {
            const double t = mic::training(mic::dehummer(&instance)) ? 1.0 : 0.0;
            setParamNumber(set.param(5381), t);
            setParamNumber(p, t);
        }
    });
}
