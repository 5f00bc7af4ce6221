// The older stream format's encoder with its Huffman coder on 408-sample
// blocks of three channels at 38,400 samples/s, against the floor of its
// work: the per-sample autocorrelation and Levinson recursion of its
// predictors (16 samples for channels 0 and 1, 6 for channel 2) written as a
// plain loop over the same samples. Reported: the encoder's real-time
// factor, the floor's, and the encoder's time as a multiple of the floor's.
#include "CodecBenchSupport.h"
#include "codec/HuffmanCoder.h"
#include "codec/LegacyEncoder.h"
#include "codec/QuadrelContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace codecbench;

void BM_CodecLegacyEncoder(benchmark::State& state) {
    constexpr std::uint32_t kRate = 320;
    codec::QuadrelContext context;
    auto encoder = std::make_unique<codec::LegacyEncoder>(context);
    auto coder = std::make_unique<codec::HuffmanCoder>(context);
    std::uint8_t record[36];
    encoder->resetState(record);
    coder->setEscapeBits(encoder->configure(kRate));
    coder->setDirectRange(kRate);

    const std::vector<float> signal = testSignal();
    std::vector<std::int32_t> codes(3 * kPlane), joint(2 * kBlock);
    std::vector<std::uint8_t> packet(32766);
    auto floors = std::make_unique<std::tuple<PlainAnalysis<double, 16, 15>, PlainAnalysis<double, 16, 15>,
                                              PlainAnalysis<double, 6, 5>>>();
    measureAgainstFloor(state, signal, *floors, [&](const float* planes) {
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(planes, codes.data(), kBlock, energy, count);
        std::copy_n(codes.data(), kBlock, joint.data());
        std::copy_n(codes.data() + kPlane, kBlock, joint.data() + kBlock);
        std::uint64_t bytes = coder->encode(joint.data(), 2 * kBlock, packet.data(), packet.size());
        if (!silent)
            bytes += coder->encodeWithZeroRuns(codes.data() + 2 * kPlane, kBlock, packet.data() + bytes,
                                               packet.size() - bytes);
        encoder->updateRateControl(10625, bytes, count, energy);
    });
}
BENCHMARK(BM_CodecLegacyEncoder)->UseManualTime();

} // namespace
