// Program entry of the processor. Start-up proper lives in the application
// object; until it lands this prepares the shared transforms and exits.
#include "platform/CpuProbe.h"
#include "platform/Fft.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::printf("Lumivox broadcast audio processor\n");
    const platform::CpuInfo cpu = platform::probeCpu();
    std::printf("CPU: %s, %d processors, SSE2 %s, AVX2 %s\n", cpu.vendor.c_str(),
                cpu.logicalProcessors, cpu.sse2 ? "yes" : "no", cpu.avx2 ? "yes" : "no");
    platform::initFftSpecs();
    platform::releaseFftSpecs();
    return 0;
}
