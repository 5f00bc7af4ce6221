// The whole codec path for one second of multiplex at 192 kHz, from the
// programming interface's feed to the datagrams on a loopback socket, with
// redundancy (4 + 2) and protection on, against the sum of its parts run
// alone in the same iteration: the encoder with the sorted-list coder, the
// RDS coder, the redundancy groups and the protection. Reported: the path's
// real-time factor (wall clock: it runs on the codec's own threads), the
// parts' and the path's time as a multiple of the parts' (goal: at most 1.2).
#include "codec/Encoder.h"
#include "codec/ExternalDemodulatedAudioSource.h"
#include "codec/KorvanQuadrel.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"
#include "codec/RdsStreamEncoder.h"
#include "codec/RedundancyGenerator.h"
#include "codec/SortedListHuffmanCoder.h"
#include "codec/StreamProtector.h"
#include "tests/codec/UdpReceiver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using UI = codec::UserSettings::IntegerSetting;
using UB = codec::UserSettings::BooleanSetting;
using US = codec::UserSettings::StringSetting;
constexpr int kRate = 192000;
constexpr int kFeed = 960;
constexpr int kPackets = 94; // 2,040 samples each: one second
const std::string kKey = "000102030405060708090a0b0c0d0e0f";

class Quiet : public codec::KorvanExternalCallbacks {
public:
    void onLogMessage(std::int32_t, const char*) override {}
};

struct Multiplex {
    std::vector<float> c[4];
    Multiplex() {
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (auto& v : c)
            v.resize(kRate);
        for (int i = 0; i < kRate; ++i) {
            const double t = static_cast<double>(i) / kRate;
            c[0][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t)) + noise(random);
            c[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * t)) + noise(random);
            c[2][i] = static_cast<float>(0.045 * std::sin(2 * M_PI * 1187.5 * t));
            c[3][i] = static_cast<float>(0.05 * std::sin(2 * M_PI * 3000 * t));
        }
    }
};

void configure(codec::QuadrelContext& context, int version) {
    auto& u = context.userSettings();
    u.setInt(UI::StreamFormatVersion, version);
    u.setInt(UI::FecDataBlocks, 4);
    u.setInt(UI::FecRedundancyBlocks, 2);
    u.setString(US::ActiveProtectionKey, kKey);
    u.setBool(UB::ProtectionEnabled, true);
}

/// The parts alone on the same second of multiplex; their seconds.
template <class T, int N> double partsSeconds(const Multiplex& m, int version) {
    codec::QuadrelContext context;
    configure(context, version);
    auto encoder = std::unique_ptr<codec::Encoder<T, N>>(new codec::Encoder<T, N>(context));
    auto coder = std::make_unique<codec::SortedListHuffmanCoder>(context);
    auto rds = std::make_unique<codec::RdsStreamEncoder>(context);
    std::vector<std::vector<std::uint8_t>> out;
    codec::RedundancyGenerator fec(context, [&](const std::uint8_t* d, std::size_t n, std::int64_t,
                                                codec::TRP::Priority) { out.emplace_back(d, d + n); });
    codec::StreamEncryptor protector(context);
    std::uint8_t record[36];
    encoder->resetState(record);
    encoder->setRateControlMode(version);
    coder->setEscapeBits(encoder->configure(320, false, false, 1, 320, false));
    std::vector<float> planes(3 * 4096), frames(6 * 2040);
    std::vector<std::int32_t> codes(3 * 4096);
    std::vector<std::uint8_t> packet(4200, 0);
    out.reserve(kPackets);

    const auto t0 = Clock::now();
    for (int b = 0; b < kPackets; ++b) {
        const int start = b * 2040;
        for (int i = 0; i < 2040; ++i)
            frames[6 * i + 4] = m.c[2][start + i];
        rds->setSampleRate(kRate);
        std::size_t bytes = 13 + rds->encodeBlock(frames.data(), 2040, packet.data() + 13);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 408; ++i)
                planes[c * 4096 + i] = m.c[c == 2 ? 3 : c][start + 5 * i];
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(planes.data(), codes.data(), 408, energy, count);
        bytes += coder->encode(codes.data(), 816, packet.data() + bytes, 4000 - bytes, 320, version);
        if (!silent)
            bytes += coder->encode(codes.data() + 2 * 4096, 408, packet.data() + bytes, 4000 - bytes, 320, version);
        encoder->updateRateControl(10625, bytes, 816, count, energy);
        packet[0] = static_cast<std::uint8_t>(version);
        packet[1] = 0;
        fec.addPacket(packet.data(), bytes, static_cast<std::uint64_t>(start), 2040);
        std::vector<std::uint8_t> copy(packet.begin(), packet.begin() + static_cast<long>(bytes) + 1);
        protector.protect(copy.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    for (auto& r : out) {
        r.push_back(0);
        protector.protect(r.data(), r.size() - 1);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

/// The whole path: feed one second, wait until its packets have left.
double pathSeconds(const Multiplex& m, int version, const testsupport::UdpReceiver& sink) {
    Quiet quiet;
    codec::KorvanQuadrel q("", &quiet, 0);
    configure(q.context(), version);
    q.initialize();
    q.controller()->sender().setDestinationPause(std::chrono::milliseconds(0));
    q.addDestination("127.0.0.1", sink.port().c_str(), "", false);
    while (q.controller()->sender().destinationCount() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The encoder and the worker threads start with the first block: one
    // warm-up packet before the clock starts.
    q.feedDemodulatedAudio(m.c[0].data(), m.c[1].data(), m.c[2].data(), m.c[3].data(), 0, 0.09f, 2040);
    while (q.source()->packetsSent() < 1)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto t0 = Clock::now();
    for (int at = 0; at + kFeed <= kRate; at += kFeed)
        q.feedDemodulatedAudio(m.c[0].data() + at, m.c[1].data() + at, m.c[2].data() + at,
                               m.c[3].data() + at, 0, 0.09f, kFeed);
    while (q.source()->packetsSent() < kPackets || q.controller()->sender().queued() > 0)
        std::this_thread::yield();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class T, int N> void runPath(benchmark::State& state, int version) {
    const Multiplex m;
    const testsupport::UdpReceiver sink; // never read: the datagrams' destination
    double path = 0, parts = 0;
    for (auto _ : state) {
        const double p = pathSeconds(m, version, sink);
        parts += partsSeconds<T, N>(m, version);
        path += p;
        state.SetIterationTime(p);
    }
    state.counters["realtime_factor"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["parts_realtime_factor"] = static_cast<double>(state.iterations()) / parts;
    state.counters["ratio_to_parts"] = path / parts;
}

void BM_CodecPathVersion3(benchmark::State& state) { runPath<float, 4>(state, 3); }
BENCHMARK(BM_CodecPathVersion3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CodecPathVersion1(benchmark::State& state) { runPath<double, 0>(state, 1); }
BENCHMARK(BM_CodecPathVersion1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
