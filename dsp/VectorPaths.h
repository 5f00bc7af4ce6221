#pragma once
// Process-wide choice between the vector (SSE2, and where it pays AVX2) and
// plain code paths.

#include "platform/CpuProbe.h"
#include "platform/VectorTarget.h"

#include <atomic>
#include <cstdint>

/// Set at start-up when the processor has SSE2 and the "CPU SSE2" setting is
/// on; recomputed when that setting changes. Every function with a vector
/// variant reads it once at its start. Both paths give the same results,
/// except where a function says its vector form estimates (a reciprocal or
/// root from the processor's estimate instructions) and states by how much.
extern std::atomic<std::uint8_t> vectorPathsEnabled;
/// The processor's SSE2 bit, kept beside the flag so the setting can be re-applied.
extern std::atomic<std::uint8_t> processorHasSse2;

/// The "CPU SSE2" and "CPU AVX2" settings as last applied (both start on).
extern std::atomic<std::uint8_t> vectorSettingOn;
extern std::atomic<std::uint8_t> avx2SettingOn;

/// Set when the processor has AVX2 (with the operating system saving its
/// registers) and the "CPU AVX2" setting is on. The AVX2 forms run only where
/// the vector paths run too (see avx2Paths), and give the same results as
/// the four-lane forms.
extern std::atomic<std::uint8_t> avx2PathsEnabled;
/// The processor's AVX2 bit, kept beside the flag so the setting can be re-applied.
extern std::atomic<std::uint8_t> processorHasAvx2;

// LUMIVOX_AVX2 (platform/VectorTarget.h) marks the AVX2 forms, called only
// where avx2Paths() holds.

/// Recomputes vectorPathsEnabled from the processor bit and the setting.
inline void applyVectorSetting(bool settingOn) {
    vectorSettingOn.store(settingOn ? 1 : 0, std::memory_order_relaxed);
    vectorPathsEnabled.store(processorHasSse2.load(std::memory_order_relaxed) && settingOn ? 1 : 0,
                             std::memory_order_relaxed);
}

/// Recomputes avx2PathsEnabled from the processor bit and the setting.
inline void applyAvx2Setting(bool settingOn) {
    avx2SettingOn.store(settingOn ? 1 : 0, std::memory_order_relaxed);
    avx2PathsEnabled.store(processorHasAvx2.load(std::memory_order_relaxed) && settingOn ? 1 : 0,
                           std::memory_order_relaxed);
}

/// Records the processor's SSE2 and AVX2 bits and turns the vector paths on
/// (both settings start on). Application thread, at start-up.
inline void initialiseVectorPaths(bool processorSse2, bool processorAvx2 = false) {
    processorHasSse2.store(processorSse2 ? 1 : 0, std::memory_order_relaxed);
    processorHasAvx2.store(processorAvx2 ? 1 : 0, std::memory_order_relaxed);
    applyVectorSetting(true);
    applyAvx2Setting(true);
}

/// The same from what the processor probe found.
inline void initialiseVectorPaths(const platform::CpuInfo& processor) {
    initialiseVectorPaths(processor.sse2, processor.avx2);
}

inline bool vectorPaths() { return vectorPathsEnabled.load(std::memory_order_relaxed) != 0; }

/// True where a block with an AVX2 form should run it: the vector paths are on
/// and AVX2 is both present and wanted.
inline bool avx2Paths() {
    return vectorPaths() && avx2PathsEnabled.load(std::memory_order_relaxed) != 0;
}
