#pragma once
// What the application thread learns about the processor at start-up, for
// the CPU preferences and the vector code paths, and the CPU presets this
// processor supports.

#include "platform/CpuProbe.h"

#include <array>
#include <atomic>
#include <cstdint>

/// One legacy CPU preset as the detection found it.
struct DetectedCpu {
    std::uint8_t available = 0;
    std::int32_t threads = 0;
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 0;
    /// The preset's thread layout matches the number of online processors.
    std::uint8_t matchesCoreCount = 0;
};

/// The sixteen legacy CPU presets for `processors` online processors; `hyperThreaded`
/// when the logical processor count is twice the physical one.
std::array<DetectedCpu, 16> buildDetectedCpuTable(int processors, bool hyperThreaded);

/// Probes the processor once: the vector level (2 with SSE2, else 1), the
/// online processor count and the detected-CPU table; returns what the probe
/// found, so the caller can choose the vector code paths. Application thread,
/// before any processing thread runs.
platform::CpuInfo probeProcessor();

/// Results of probeProcessor (read-only afterwards).
extern std::array<DetectedCpu, 16> detectedCpuTable;
extern std::atomic<std::uint32_t> vectorLevel;
/// The online processor count, twice (the parameter set and the instance
/// each read one); -1 until probed.
extern std::atomic<std::int32_t> onlineProcessorCount[2];

/// Whether this computer supports each preset 0 .. 15.
using CpuPresetSupport = std::array<bool, 16>;

/// The presets of a detected-CPU table that are available.
CpuPresetSupport cpuPresetSupport(const std::array<DetectedCpu, 16>& table);
/// True for a preset 0 .. 15 that `support` marks.
bool cpuPresetSupported(const CpuPresetSupport& support, int preset);

/// The default throughput (9, 10, else 1) and latency (3, 7, 6, 2, else 1) options.
int defaultThroughputOption(const CpuPresetSupport& support);
int defaultLatencyOption(const CpuPresetSupport& support);
