#pragma once
// The configuration and CPU page switches the instance keeps beside its
// application settings: interface behaviour, the displays' collection and
// medians, the CPU-heavy processing and monitoring, the high-frequency
// choices. The operating mode, the mouse behaviour and the screen-update
// choices are not kept here: their readers take them from their parameters. The configuration settings pass
// writes them (under the parameter set's settings lock) and the opposite
// pass shows them back; readers on other threads (the window, the chains)
// take them as relaxed atomics. Flags are 0 or 1. The defaults are those of
// the parameters that feed them.

#include <atomic>
#include <cstdint>

struct GeneralSettings {
    std::atomic<std::int32_t> hearAndDifference{1};
    std::atomic<std::int32_t> collectImmediately{0};
    std::atomic<std::int32_t> hideMedian{0};
    std::atomic<std::int32_t> blockHeavyProcessing{1};
    std::atomic<std::int32_t> processAt38k{0};      ///< leave the highs above the low-pass alone
    std::atomic<std::int32_t> processAt38kAuto{1};  ///< ... above the automatic frequency
    std::atomic<std::int32_t> processAt38kTarget{19000}; ///< ... above this frequency (Hz)
    std::atomic<std::int32_t> showHeavyMonitoring{1}; ///< the CPU-heavy displays are drawn
};
