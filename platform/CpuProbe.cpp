#include "platform/CpuProbe.h"

#include "platform/Thread.h"

#include <cpuid.h>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

/// The operating system's enabled register states (XCR0); only valid where
/// CPUID reports OSXSAVE.
std::uint64_t enabledRegisterStates() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t(high) << 32) | low;
}

} // namespace

CpuInfo probeCpu() {
    CpuInfo info;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        const unsigned maxLeaf = a;
        char vendor[13];
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        vendor[12] = '\0';
        info.vendor = vendor;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            info.sse2 = (d >> 26) & 1u;
            const bool osxsave = (c >> 27) & 1u;
            // AVX is usable only where the operating system saves the SSE and
            // AVX registers (XCR0 bits 1 and 2) across thread switches.
            info.avx = ((c >> 28) & 1u) && osxsave && (enabledRegisterStates() & 6u) == 6u;
        }
        if (maxLeaf >= 7) {
            __cpuid_count(7, 0, a, b, c, d);
            info.avx2 = info.avx && ((b >> 5) & 1u);
            info.avx512f = info.avx && ((b >> 16) & 1u);
        }
    }
    info.logicalProcessors = Thread::processorCount();
    return info;
}

} // namespace platform
