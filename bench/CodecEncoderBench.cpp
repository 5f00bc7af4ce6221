// The current codec encoders with the sorted-list coder on 408-sample blocks
// of three channels at 38,400 samples/s, against the floor of their work: the
// per-sample window autocorrelation and Levinson recursion of each channel's
// predictor written as a plain loop over the same samples. Reported: the
// encoder's real-time factor (wall clock: channel 1 runs on the encoder's
// worker), the floor's, and the encoder's time as a multiple of the floor's.
#include "codec/Encoder.h"
#include "codec/QuadrelContext.h"
#include "codec/SortedListHuffmanCoder.h"
#include "CodecBenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace codecbench;

template <class T, int N, int LongW, int LongP, int ShortW, int ShortP>
void runEncoder(benchmark::State& state, std::int32_t codingMode) {
    codec::QuadrelContext context;
    auto encoder = std::unique_ptr<codec::Encoder<T, N>>(new codec::Encoder<T, N>(context));
    auto coder = std::make_unique<codec::SortedListHuffmanCoder>(context);
    std::uint8_t record[36];
    encoder->resetState(record);
    encoder->setRateControlMode(codingMode);
    coder->setEscapeBits(encoder->configure(320, false, false, 1, 320, false));

    const std::vector<float> signal = testSignal();
    std::vector<std::int32_t> codes(3 * kPlane);
    std::vector<std::uint8_t> packet(32766);
    auto floors = std::make_unique<std::tuple<PlainAnalysis<T, LongW, LongP>, PlainAnalysis<T, LongW, LongP>,
                                              PlainAnalysis<T, ShortW, ShortP>>>();
    measureAgainstFloor(state, signal, *floors, [&](float* planes) {
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(planes, codes.data(), kBlock, energy, count);
        std::uint64_t bytes = 0;
        for (int c = 0; c < (silent ? 2 : 3); ++c)
            bytes += coder->encode(codes.data() + c * kPlane, kBlock, packet.data(), packet.size(), 320, codingMode);
        encoder->updateRateControl(10625, bytes, 2 * kBlock, count, energy);
    });
}

void BM_CodecEncoderDouble(benchmark::State& state) { runEncoder<double, 0, 128, 15, 64, 5>(state, 2); }
BENCHMARK(BM_CodecEncoderDouble)->UseManualTime();

void BM_CodecEncoderFloat(benchmark::State& state) { runEncoder<float, 4, 320, 11, 32, 3>(state, 3); }
BENCHMARK(BM_CodecEncoderFloat)->UseManualTime();

} // namespace
