#pragma once
// CPU preferences: the operator chooses a preference (one thread, optimise for
// throughput, optimise for latency, manual) and an option for each optimised
// kind; these routines derive the CPU preset, the thread count and the
// multi-core switch, and convert the preset that older files stored.

#include "platform/CpuDetection.h"

#include <array>
#include <cstdint>

class ParSet;

/// The instance's copies of the CPU settings.
struct CpuMirror {
    std::int32_t preset = 0;
    std::int32_t throughputOption = 0;
    std::int32_t latencyOption = 0;
    std::int32_t preference = 0;
    std::int32_t threads = 1;
    std::uint8_t multiCore = 0;
};

/// Threads and multi-core switch of a preset 1 .. 15.
struct CpuPresetLayout {
    std::int32_t threads;
    bool multiCore;
};
CpuPresetLayout cpuPresetLayout(int preset);

/// The main chain's thread count the CPU page holds (0 before the page is built).
double chosenChainThreads(ParSet& set);
/// An operator's change of the thread count or of the multi-core switch
/// makes the preference "Manual".
void applyThreadChoiceChanges(ParSet& set);
/// Derives the preset, threads and multi-core switch from the preference.
void applyCpuPreferences(ParSet& set, const CpuPresetSupport& support, CpuMirror& mirror);
/// Turns the preset of an older file into the preference and option that select it.
void convertLegacyCpuPreset(ParSet& set, CpuMirror& mirror);
