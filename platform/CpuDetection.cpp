/*
 * Turns one processor probe into a table of sixteen presets, from which the support flags and
 * default options are derived. probeProcessor fills the globals, while the preset functions work
 * only on the table or flags passed to them. Before the probe the zeroed table supports no preset,
 * so both defaults come out as 1.
 */
#include "platform/CpuDetection.h"


// A plain array, unlike the atomics below, so probeProcessor must finish writing it before another
// thread reads it.
std::array<DetectedCpu, 16> detectedCpuTable{};
std::atomic<std::uint32_t> vectorLevel{1};
std::atomic<std::int32_t> onlineProcessorCount[2] = {-1, -1};

std::array<DetectedCpu, 16> buildDetectedCpuTable(int n, bool ht) {
    struct Row {
        bool available;
        std::int32_t threads;
        std::uint8_t a, b;
        bool matches;
    };
    // The row index is the preset number that the default options look up, so the order must hold.
    // `matches` ignores `available`: n = 2 without `ht` marks rows 2, 6, 9 and 10, but only 6 and
    // 10 are available.
    const Row rows[16] = {
        {true, -1, 0, 0, false},        {true, 1, 0, 0, n == 1},
        {ht && n > 0, 1, 1, 1, n == 2}, {ht && n > 1, 2, 1, 1, n == 4},
        {ht && n > 2, 3, 1, 1, n == 6}, {ht && n > 3, 4, 1, 1, n == 8},
        {n > 1, 2, 1, 0, n == 2},       {n > 3, 4, 1, 0, n == 4},
        {n > 5, 6, 1, 0, n == 6},       {ht && n > 0, 2, 0, 0, n == 2},
        {n > 1, 2, 0, 0, n == 2},       {n > 2, 3, 0, 0, n == 3},
        {n > 3, 4, 0, 0, n == 4},       {n > 4, 5, 0, 0, n == 5},
        {n > 5, 6, 0, 0, n == 6},       {n > 6, 7, 0, 0, n == 7},
    };
    std::array<DetectedCpu, 16> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = DetectedCpu{static_cast<std::uint8_t>(rows[i].available), rows[i].threads,
                               rows[i].a, rows[i].b, static_cast<std::uint8_t>(rows[i].matches)};
    }
    return table;
}

platform::CpuInfo probeProcessor() {
    const platform::CpuInfo cpu = platform::probeCpu();
    vectorLevel = cpu.sse2 ? 2 : 1;
    const int n = cpu.logicalProcessors;
    // The platform reports one count for logical and physical processors, so
    // the hyper-threaded presets are never offered.
    detectedCpuTable = buildDetectedCpuTable(n, false);
    onlineProcessorCount[0] = n;
    onlineProcessorCount[1] = n;
    return cpu;
}

CpuPresetSupport cpuPresetSupport(const std::array<DetectedCpu, 16>& table) {
    CpuPresetSupport support{};
    for (std::size_t i = 0; i < support.size(); ++i)
        support[i] = table[i].available != 0;
    return support;
}

bool cpuPresetSupported(const CpuPresetSupport& support, int preset) {
    // The range test comes first, so a preset of -1 or 16 gives false without indexing.
    return preset >= 0 && preset < 16 && support[static_cast<std::size_t>(preset)];
}

int defaultThroughputOption(const CpuPresetSupport& s) {
    if (cpuPresetSupported(s, 9))
        return 9;
    return cpuPresetSupported(s, 10) ? 10 : 1;
}

int defaultLatencyOption(const CpuPresetSupport& s) {
    // List order is preference: without hyper-threading, four processors give 7, two or three give
    // 6, and one falls through to 1.
    for (int preset : {3, 7, 6, 2})
        if (cpuPresetSupported(s, preset))
            return preset;
    return 1;
}
