#pragma once
// What the processor offers, read once at start-up with CPUID.

#include <string>

namespace platform {

struct CpuInfo {
    bool sse2 = false;
    bool avx = false;       ///< with the operating system saving its registers
    bool avx2 = false;
    bool avx512f = false;
    std::string vendor;     ///< "GenuineIntel", "AuthenticAMD", ...
    int logicalProcessors = 1;
};

/// Reads the processor's features (CPUID leaves 0, 1 and 7) and the number of
/// online processors.
CpuInfo probeCpu();

} // namespace platform
