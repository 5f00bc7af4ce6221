// The rate conversions of one chain-thread block at the factory geometry
// (192 kHz input, 4,096-point internal frame, half overlap, stereo): the
// main and second input converted down to the internal frame, then the
// processed frame converted up to the output rate and twice to the input
// rate, as the framework runs them. Argument: 0 plain, 1 four lanes, 2 eight
// lanes (where the processor has AVX2). Reports the block's time.
#include "DspBenchSupport.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "engine/BlockDescriptor.h"
#include "engine/DftPlans.h"
#include "engine/DownsampleBlock.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"

#include <algorithm>
#include <memory>

namespace {

void BM_DownsampleBlockFactoryConversions(benchmark::State& state) {
    const int path = static_cast<int>(state.range(0));
    if (path == 2 && !platform::probeCpu().avx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    platform::initFftSpecs();
    const std::uint8_t savedVector = vectorPathsEnabled.load();
    const std::uint8_t savedAvx2 = avx2PathsEnabled.load();
    vectorPathsEnabled.store(path >= 1 ? 1 : 0);
    avx2PathsEnabled.store(path == 2 ? 1 : 0);
    {
        ScratchPool* pool = ScratchPool::create();
        FftBuffers buffers;
        buffers.allocate();
        DftPlans plans;
        OverlapWindows internalWindows;
        internalWindows.init(false);
        FrameWindows processingWindows(4096), inputWindows(16384), outputWindows(16384),
            internalOutputWindows(16384);
        OverlapFrame internal, processing, input, internalOutput, output;
        internal.windows = &internalWindows;
        processing.frameWindows = &processingWindows;
        input.frameWindows = &inputWindows;
        internalOutput.frameWindows = &internalOutputWindows;
        output.frameWindows = &outputWindows;
        for (OverlapFrame* f : {&internal, &processing, &input, &internalOutput, &output})
            f->pool = pool;
        internal.setGeometry(12, 4096, 2048, 1.0f, 48000.0f);
        internalWindows.rebuild(internal, 0);
        processing.configure(12, 4096, 2048, 0, 1.0f, 48000.0f);
        input.configure(14, 16384, 8192, 0, 1.0f, 192000.0f);
        internalOutput.configure(14, 16384, 8192, 0, 1.0f, 192000.0f);
        output.configure(14, 16384, 8192, 0, 1.0f, 192000.0f);

        DownsampleBlock converters[5];
        for (DownsampleBlock& c : converters)
            c.bindBuffers(&buffers, &plans);
        const auto signal = dspbench::noise(2 * kPartStride);
        dspbench::Floats blockInput(2 * kPartStride), secondInput(2 * kPartStride);
        dspbench::Floats planes(2 * kPlaneStride), micPlanes(2 * kPlaneStride);
        dspbench::Floats parts(3 * 2 * kPartStride);
        for (auto _ : state) {
            // The framework writes each block's frames into the input planes.
            for (int c = 0; c < 2; ++c) {
                std::copy_n(signal.begin() + c * kPartStride, 16384, blockInput.p + c * kPartStride);
                std::copy_n(signal.begin() + c * kPartStride, 16384, secondInput.p + c * kPartStride);
            }
            converters[0].convertInput(input, 4096, internal, blockInput.p, 2, planes.p);
            converters[1].convertInput(input, 4096, internal, secondInput.p, 2, micPlanes.p);
            converters[2].processOutput(internal, processing, internalOutput, output, planes.p,
                                        1.0f, parts.p, 2);
            converters[3].processOutput(internal, processing, internalOutput, input, planes.p,
                                        1.0f, parts.p + 2 * kPartStride, 2);
            converters[4].processOutput(internal, processing, internalOutput, input, micPlanes.p,
                                        1.0f, parts.p + 4 * kPartStride, 2);
            benchmark::DoNotOptimize(parts.p);
            benchmark::ClobberMemory();
        }
        buffers.release();
        ScratchPool::destroy(pool);
    }
    vectorPathsEnabled.store(savedVector);
    avx2PathsEnabled.store(savedAvx2);
}

BENCHMARK(BM_DownsampleBlockFactoryConversions)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

} // namespace
