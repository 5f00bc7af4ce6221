#pragma once
// What the synchronisation passes remember between runs for one parameter
// set: the previous values their change reactions compare with, and the CPU
// option mirror the preference routines keep.

#include "params/CpuPreferences.h"

#include <cstdint>

struct SyncState {
    /// The CPU settings as the preference routines last derived them, and
    /// the presets this processor supports (probed once).
    CpuMirror cpu;
    CpuPresetSupport cpuSupport{};
    bool cpuSupportProbed = false;
    /// The password protection switch as the last pass copied it (-1: none yet).
    std::int32_t passwordProtection = -1;
    /// How many times a pass found the tree out of step with the builders.
    std::uint32_t misalignments = 0;
};
