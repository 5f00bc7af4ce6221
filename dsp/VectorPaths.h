#pragma once
// Process-wide choice between the vector (SSE2) and plain code paths.

#include <atomic>
#include <cstdint>

/// Set at start-up when the processor has SSE2 and the "CPU SSE2" setting is
/// on; recomputed when that setting changes. Every function with a vector
/// variant reads it once at its start. Both paths give the same results.
extern std::atomic<std::uint8_t> vectorPathsEnabled;
/// The processor's SSE2 bit, kept beside the flag so the setting can be re-applied.
extern std::atomic<std::uint8_t> processorHasSse2;

/// The "CPU SSE2" and "CPU AVX2" settings as last applied (both start on).
extern std::atomic<std::uint8_t> vectorSettingOn;
extern std::atomic<std::uint8_t> avx2SettingOn;

/// Recomputes vectorPathsEnabled from the processor bit and the setting.
inline void applyVectorSetting(bool settingOn) {
    vectorSettingOn.store(settingOn ? 1 : 0, std::memory_order_relaxed);
    vectorPathsEnabled.store(processorHasSse2.load(std::memory_order_relaxed) && settingOn ? 1 : 0,
                             std::memory_order_relaxed);
}

/// Records the processor's SSE2 bit and turns the vector paths on (the
/// setting starts on). Application thread, at start-up.
inline void initialiseVectorPaths(bool processorSse2) {
    processorHasSse2.store(processorSse2 ? 1 : 0, std::memory_order_relaxed);
    applyVectorSetting(true);
}

inline bool vectorPaths() { return vectorPathsEnabled.load(std::memory_order_relaxed) != 0; }
