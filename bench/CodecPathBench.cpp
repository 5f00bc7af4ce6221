// The whole codec path for one second of multiplex at 192 kHz, from the
// programming interface's feed to the datagrams on a loopback socket, with
// redundancy (4 + 2) and protection on, against the sum of its parts run
// alone in the same iteration: the encoder with its entropy coder (the
// sorted-list coder, or the Huffman coder of the older format), the RDS
// coder, the redundancy groups and the protection. At 192 kHz the source
// takes every fifth sample, so no resampler runs on the path. Reported: the
// path's real-time factor (wall clock: it runs on the codec's own threads),
// the parts', the path's wall time as a multiple of the parts', and the
// processor time the path's threads spend as a multiple of the parts' (what
// the feed, rings, threads and sockets add; goal: at most 1.2). On a loaded
// machine the wall times follow the load, the processor times do not.
#include "codec/Encoder.h"
#include "codec/HuffmanCoder.h"
#include "codec/LegacyEncoder.h"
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
#include <ctime>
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

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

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

/// The current formats' encoder with the sorted-list coder.
template <class T, int N> struct CurrentCoding {
    std::unique_ptr<codec::Encoder<T, N>> encoder;
    std::unique_ptr<codec::SortedListHuffmanCoder> coder;
    int version;
    CurrentCoding(codec::QuadrelContext& context, int v)
        : encoder(new codec::Encoder<T, N>(context)),
          coder(std::make_unique<codec::SortedListHuffmanCoder>(context)), version(v) {
        std::uint8_t record[36];
        encoder->resetState(record);
        encoder->setRateControlMode(version);
        coder->setEscapeBits(encoder->configure(320, false, false, 1, 320, false));
    }
    std::size_t code(float* planes, std::int32_t* codes, std::uint8_t* out, std::size_t room,
                     std::size_t head) {
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(planes, codes, 408, energy, count);
        std::size_t bytes = coder->encode(codes, 816, out, room, 320, version);
        if (!silent)
            bytes += coder->encode(codes + 2 * 4096, 408, out + bytes, room - bytes, 320, version);
        encoder->updateRateControl(10625, head + bytes, 816, count, energy);
        return bytes;
    }
};

/// The older format's encoder with the Huffman coder.
struct LegacyCoding {
    std::unique_ptr<codec::LegacyEncoder> encoder;
    std::unique_ptr<codec::HuffmanCoder> coder;
    std::vector<std::int32_t> joint = std::vector<std::int32_t>(816);
    LegacyCoding(codec::QuadrelContext& context, int)
        : encoder(std::make_unique<codec::LegacyEncoder>(context)),
          coder(std::make_unique<codec::HuffmanCoder>(context)) {
        std::uint8_t record[36];
        encoder->resetState(record);
        coder->setEscapeBits(encoder->configure(320));
        coder->setDirectRange(320);
    }
    std::size_t code(float* planes, std::int32_t* codes, std::uint8_t* out, std::size_t room,
                     std::size_t head) {
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(planes, codes, 408, energy, count);
        std::copy_n(codes, 408, joint.data());
        std::copy_n(codes + 4096, 408, joint.data() + 408);
        std::size_t bytes = coder->encode(joint.data(), 816, out, room);
        if (!silent)
            bytes += coder->encodeWithZeroRuns(codes + 2 * 4096, 408, out + bytes, room - bytes);
        encoder->updateRateControl(10625, head + bytes, count, energy);
        return bytes;
    }
};

/// Wall and processor seconds of a run.
struct Times {
    double wall = 0, cpu = 0;
};

/// The parts alone on the same second of multiplex (the encoder codes
/// channel 1 on its worker thread, so the process's processor time).
template <class Coding> Times partsSeconds(const Multiplex& m, int version) {
    codec::QuadrelContext context;
    configure(context, version);
    Coding coding(context, version);
    auto rds = std::make_unique<codec::RdsStreamEncoder>(context);
    std::vector<std::vector<std::uint8_t>> out;
    codec::RedundancyGenerator fec(context, [&](const std::uint8_t* d, std::size_t n, std::int64_t,
                                                codec::TRP::Priority) { out.emplace_back(d, d + n); });
    codec::StreamEncryptor protector(context);
    std::vector<float> planes(3 * 4096), frames(6 * 2040);
    std::vector<std::int32_t> codes(3 * 4096);
    std::vector<std::uint8_t> packet(4200, 0);
    out.reserve(kPackets);

    const auto wall0 = Clock::now();
    const double t0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int b = 0; b < kPackets; ++b) {
        const int start = b * 2040;
        for (int i = 0; i < 2040; ++i)
            frames[6 * i + 4] = m.c[2][start + i];
        rds->setSampleRate(kRate);
        std::size_t bytes = 13 + rds->encodeBlock(frames.data(), 2040, packet.data() + 13);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 408; ++i)
                planes[c * 4096 + i] = m.c[c == 2 ? 3 : c][start + 5 * i];
        bytes += coding.code(planes.data(), codes.data(), packet.data() + bytes, 4000 - bytes, bytes);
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
    return {std::chrono::duration<double>(Clock::now() - wall0).count(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - t0};
}

/// The whole path: feed one second, wait until its packets have left. Its
/// wall seconds, and the processor seconds of the feed and of the codec's
/// threads (the process's, less what this thread spends waiting).
Times pathSeconds(const Multiplex& m, int version, const testsupport::UdpReceiver& sink) {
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
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int at = 0; at + kFeed <= kRate; at += kFeed)
        q.feedDemodulatedAudio(m.c[0].data() + at, m.c[1].data() + at, m.c[2].data() + at,
                               m.c[3].data() + at, 0, 0.09f, kFeed);
    const double waiting0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    while (q.source()->packetsSent() < kPackets || q.controller()->sender().queued() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    Times t;
    t.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double waited = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - waiting0;
    t.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - waited;
    return t;
}

template <class Coding> void runPath(benchmark::State& state, int version) {
    const Multiplex m;
    const testsupport::UdpReceiver sink; // never read: the datagrams' destination
    Times path, parts;
    for (auto _ : state) {
        const Times p = pathSeconds(m, version, sink);
        const Times q = partsSeconds<Coding>(m, version);
        path.wall += p.wall;
        path.cpu += p.cpu;
        parts.wall += q.wall;
        parts.cpu += q.cpu;
        state.SetIterationTime(p.wall);
    }
    state.counters["realtime_factor"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["parts_realtime_factor"] = static_cast<double>(state.iterations()) / parts.wall;
    state.counters["wall_ratio_to_parts"] = path.wall / parts.wall;
    state.counters["cpu_ratio_to_parts"] = path.cpu / parts.cpu;
}

void BM_CodecPathVersion3(benchmark::State& state) { runPath<CurrentCoding<float, 4>>(state, 3); }
BENCHMARK(BM_CodecPathVersion3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CodecPathVersion1(benchmark::State& state) { runPath<CurrentCoding<double, 0>>(state, 1); }
BENCHMARK(BM_CodecPathVersion1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CodecPathVersion0(benchmark::State& state) { runPath<LegacyCoding>(state, 0); }
BENCHMARK(BM_CodecPathVersion0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
