// The benchmark program's entry: the processor's vector paths are chosen as
// the program chooses them at its start, so every benchmark measures the
// loops the processor really runs (a benchmark may still switch them off for
// a plain-path figure).

#include "dsp/SaturatedSine.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    initialiseVectorPaths(probeProcessor());
    saturation::checkVectorSines();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
