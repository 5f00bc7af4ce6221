#include "platform/CpuProbe.h"

#include "platform/Thread.h"

#include <cpuid.h>
#include <cstring>

namespace platform {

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
            info.avx = ((c >> 28) & 1u) && osxsave;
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
