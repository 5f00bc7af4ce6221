/*
 * Turns the CPU preference into a preset number and that number into a thread count and a
 * multi-core switch, writing the results both to the parameters and to the CpuMirror. A change of
 * threads or of the switch by hand sets the preference to 3, under which the derivation leaves
 * both alone. Because the derivation writes those same two parameters, it then takes their
 * kChangeMarkView marks, so that its own writes do not pass for a change by hand.
 */
#include "params/CpuPreferences.h"

#include <cstdio>

#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"

namespace {

// Read in place of an option that has no number; it lies outside the presets 1 to 15, so no real
// choice equals it.
constexpr int kUnknown = -9999;

bool supported(const CpuPresetSupport& support, int preset) { return cpuPresetSupported(support, preset); }

} // namespace

// Presets 2 to 8 have multi-core on and 9 to 15 have it off: 7 gives 2 threads with it on, 10
// gives 2 threads with it off. Any number outside the table falls to the single thread of preset
// 1.
CpuPresetLayout cpuPresetLayout(int preset) {
    switch (preset) {
    case 2:
    case 6:
        return {1, true};
    case 3:
    case 7:
        return {2, true};
    case 4:
    case 8:
        return {3, true};
    case 5:
        return {4, true};
    case 9:
    case 10:
        return {2, false};
    case 11:
        return {3, false};
    case 12:
        return {4, false};
    case 13:
        return {5, false};
    case 14:
        return {6, false};
    case 15:
        return {7, false};
    default:
        return {1, false};
    }
}

namespace {

/// The CPU page's thread count, which the rules below share.
Param* threadsElement(ParSet& set) { return set.paramNamed("PARAM_cpu_nof_threads"); }

bool takeChange(Param* p) { return p != nullptr && p->takeChanged(kChangeMarkView); }

} // namespace

double chosenChainThreads(ParSet& set) { return paramNumberOr(threadsElement(set), 0.0); }

void applyThreadChoiceChanges(ParSet& set) {
    // Taken before the condition so that both marks are used up; as the right side of the || this
    // one would be skipped whenever the first was set, and would then set the preference again on
    // a later call.
    const bool threads = takeChange(threadsElement(set));
    if (takeChange(set.param(PARAM_ALLOW_MULTICORE_new)) || threads)
        setParamNumber(set.param(PARAM_CPU_PREFERENCES), 3); // "Manual"
}

void applyCpuPreferences(ParSet& set, const CpuPresetSupport& support, CpuMirror& mirror) {
    Param* presets = set.paramNamed("PARAM_CPU_PRESETS");
    Param* threads = threadsElement(set);
    Param* multiCore = set.paramNamed("PARAM_ALLOW_MULTICORE_new");
    Param* latency = set.paramNamed("PARAM_CPU_OPT_LATENCY");
    Param* throughput = set.paramNamed("PARAM_CPU_OPT_THRGHPT");
    const auto finish = [&] {
        if (presets != nullptr)
            presets->takeChanged(kChangeMarkView);
    };
    const auto setThreads = [&](int count, bool multi) {
        mirror.threads = count;
        mirror.multiCore = multi ? 1 : 0;
        setParamNumber(threads, count);
        setParamNumber(multiCore, multi ? 1.0 : 0.0);
        // The marks are taken after the writes; taken before them, a mark set by the write itself
        // would remain and turn the preference to manual.
        if (threads != nullptr)
            threads->takeChanged(kChangeMarkView);
        if (multiCore != nullptr)
            multiCore->takeChanged(kChangeMarkView);
    };
    const auto presetOne = [&] {
        if (paramNumberOr(latency, 0) == 1.0) {
            setParamNumber(latency, 0);
            mirror.latencyOption = 0;
        }
        if (paramNumberOr(throughput, 0) == 1.0) {
            setParamNumber(throughput, 0);
            mirror.throughputOption = 0;
        }
        setThreads(1, false);
    };
    const int preference = static_cast<int>(paramNumberOr(set.paramNamed("PARAM_CPU_PREFERENCES"), 0));
    int v = 0;
    if (preference == 0) {
        setParamNumber(presets, 1);
        mirror.preset = 1;
        presetOne();
        return finish();
    }
    if (preference == 1 || preference == 2) {
        Param* option = preference == 1 ? throughput : latency;
        const int fallback = preference == 1 ? defaultThroughputOption(support) : defaultLatencyOption(support);
        // A reference to the mirror field that belongs to the chosen option, so that throughput
        // and latency share the code below.
        std::int32_t& mirrored = preference == 1 ? mirror.throughputOption : mirror.latencyOption;
        if (option == nullptr) {
            v = fallback;
            mirrored = v;
        } else {
            v = static_cast<int>(paramNumberOr(option, kUnknown));
            // An option without a number, or one this processor does not support, is replaced by
            // the default and written back, so that the parameter and the mirror show the preset
            // really used.
            if (v == kUnknown || !supported(support, v)) {
                v = fallback;
                setParamNumber(option, v);
                mirrored = v;
            }
        }
    } else {
        // Manual shows preset 0 but keeps the thread count and the multi-core switch as they
        // stand; other preferences change nothing here.
        if (preference == 3)
            setParamNumber(presets, 0);
        return finish();
    }
    // Stops a number without a row in cpuPresetLayout, which would otherwise be shown as the
    // preset while running as a single thread.
    if (v < 1 || v > 15)
        return finish();
    setParamNumber(presets, v);
    mirror.preset = v;
    if (v == 1) {
        presetOne();
    } else {
        const CpuPresetLayout layout = cpuPresetLayout(v);
        setThreads(layout.threads, layout.multiCore);
    }
    finish();
}

// A stored 7 becomes preference 2 with latency option 7, and a stored 12 becomes preference 1 with
// throughput option 12; 0 becomes 3 and 1 becomes 0. It must run before applyCpuPreferences, which
// overwrites the stored preset with one derived from the preference.
void convertLegacyCpuPreset(ParSet& set, CpuMirror& mirror) {
    Param* presets = set.paramNamed("PARAM_CPU_PRESETS");
    Param* preference = set.paramNamed("PARAM_CPU_PREFERENCES");
    if (presets == nullptr || preference == nullptr)
        return;
    const int v = static_cast<int>(paramNumberOr(presets, 0));
    int chosen;
    if (v == 0) {
        chosen = 3;
    } else if (v == 1) {
        chosen = 0;
    } else if (v >= 2 && v <= 8) {
        chosen = 2;
        setParamNumber(set.paramNamed("PARAM_CPU_OPT_LATENCY"), v);
        mirror.latencyOption = v;
    } else if (v >= 9 && v <= 15) {
        chosen = 1;
        setParamNumber(set.paramNamed("PARAM_CPU_OPT_THRGHPT"), v);
        mirror.throughputOption = v;
    } else {
        if (v == kUnknown)
            std::fprintf(stderr, "Legacy CPU preset has an unknown value %d, defaulting preference to %d", v,
                         static_cast<int>(paramNumberOr(preference, 0)));
        return;
    }
    setParamNumber(preference, chosen);
    mirror.preference = chosen;
}
