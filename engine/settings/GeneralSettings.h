#pragma once
// The configuration and CPU page switches the instance keeps beside its
// application settings: interface behaviour, the operating mode, the
// high-frequency and screen-update choices. The configuration settings pass
// writes them (under the parameter set's settings lock) and the opposite
// pass shows them back; readers on other threads (the window, the chains)
// take them as relaxed atomics. Flags are 0 or 1. The defaults are those of
// the parameters that feed them.

#include <atomic>
#include <cstdint>

struct GeneralSettings {
    std::atomic<std::int32_t> lowLatencyDualProcessing{0};
    std::atomic<std::int32_t> operatingMode{1}; ///< the user level shown
    std::atomic<std::int32_t> oldMouse{1};
    std::atomic<std::int32_t> hearAndDifference{1};
    std::atomic<std::int32_t> collectImmediately{0};
    std::atomic<std::int32_t> hideMedian{0};
    std::atomic<std::int32_t> blockHeavyProcessing{1};
    std::atomic<std::int32_t> processAt38k{0};      ///< leave the highs above the low-pass alone
    std::atomic<std::int32_t> processAt38kAuto{1};  ///< ... above the automatic frequency
    std::atomic<std::int32_t> processAt38kTarget{19000}; ///< ... above this frequency (Hz)
    std::atomic<float> screenUpdate{1.0f};          ///< display refresh speed, 0 to 1
    std::atomic<std::int32_t> screenUpdateAuto{1};
    std::atomic<std::int32_t> showHeavyMonitoring{1}; ///< the CPU-heavy displays are drawn
    std::atomic<std::int32_t> fullRedraw{0};
};
