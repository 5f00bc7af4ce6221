// The main chain as a first start leaves it (the default processing and
// clean-up presets on the instance's factory settings, no FM output), fed
// at 48 kHz in 1,024-frame stereo blocks through the instance's sample
// entry, with the vector paths the program's start chooses. Reports the
// real-time factor on process CPU time beside BM_ProcessingChainMain (every
// stage on), the wall-clock throughput, the instance's latency in samples,
// the chain's CPU time per second of audio against sox's five-band mcompand
// on a 60 s file of the same programme and against a chain of open LV2
// plugins a user could build instead (high-pass, slow wideband compressor,
// five-band multiband compressor, limiter: bench/Lv2Chain.h), and prints the
// stage table. Sox runs before and after the chain; the LV2 chain and the
// chain take turns, two seconds each a round, on one processor the whole
// process is pinned to (LUMIVOX_BENCH_CPU, or taskset's, or the one it
// starts on), and the line after the table gives both chains' medians per
// audio second and their quotient's median and range. Argument: main chain
// threads, 0 for the count the CPU preferences choose.
//
// With LUMIVOX_BENCH_CHAIN_OUTPUT=<file> in the environment, every block the
// chain hands back (settling, timed, clocked and closing seconds; 32-bit floats,
// interleaved stereo) goes to <file>, so that two builds' outputs on this
// programme can be compared bit for bit (`cmp`); the timings then include
// the writes. With LUMIVOX_BENCH_TONE_HZ=<f> the programme is a steady sine
// of f Hz in both channels instead, at the programme's peak level. With
// LUMIVOX_BENCH_PACED set, the blocks come at a sound card's pace (one every
// 1,024 / 48,000 s) rather than as fast as the chain takes them, so that the
// chain thread waits for each block as it does in the running program. With
// LUMIVOX_FFT_PLANS=<file> the transforms run on the plans timed on this
// machine, as the program's do (timed into <file> first when it is missing).
#include "CompressorBenchSupport.h"
#include "Lv2Chain.h"
#include "StageClock.h"

#include "app/BuiltinPresets.h"
#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "app/PresetList.h"
#include "dsp/VectorPaths.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "params/ParSet.h"
#include "platform/CpuDetection.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlockFrames = 1024;
constexpr int kSoxSeconds = 60;
constexpr long kRoundFrames = 2L * kRate;

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0)
        return *middle;
    return 0.5 * (*middle + *std::max_element(values.begin(), middle));
}

void BM_DefaultPresetChain(benchmark::State& state) {
    // As the program: with LUMIVOX_FFT_PLANS naming a file, on the plans
    // timed on this machine (timed into the file first when it is missing).
    static const bool timedPlans = [] {
        const char* path = std::getenv("LUMIVOX_FFT_PLANS");
        if (path == nullptr || *path == 0)
            return false;
        if (!std::filesystem::exists(path))
            platform::timeFftPlans(path, 1, 16);
        return platform::loadFftPlans(path);
    }();
    state.counters["timed_plans"] = timedPlans ? 1 : 0;
    cpu_set_t allowedBefore;
    const bool haveAllowed = sched_getaffinity(0, sizeof allowedBefore, &allowedBefore) == 0;
    platform::initFftSpecs();
    initialiseVectorPaths(probeProcessor()); // as the program starts
    const std::string home = (std::filesystem::temp_directory_path() /
                              ("lumivox-bench-preset-" + std::to_string(::getpid())))
                                 .string();
    std::filesystem::create_directories(home);
    const char* old = std::getenv("HOME");
    const std::string previousHome = old != nullptr ? old : "";
    setenv("HOME", home.c_str(), 1);
    {
        CommonInstance instance(InstanceSetup{}, false, false);
        Model model;
        ParSetAccess access(instance, model);
        PresetList list(nullptr, home + "/", builtinPresetTable(), {});
        access.parSet()->presets = &list;
        // The program's model finds its popups in the parameter set.
        model.paramSet = access.parSet();
        // What the program's start does without a settings file.
        access.resetScope(SaveScope::AudioFm, kResetModeApplicationStart);
        access.restoreCodecVersion(kResetModeApplicationStart);
        loadFirstStartSettings(access, instance);
        Common& c = *instance.common();
        if (state.range(0) > 0) {
            const std::uint64_t counts = c.pendingThreadCounts.load();
            c.pendingThreadCounts.store((counts & ~0xffffffffull) |
                                        static_cast<std::uint32_t>(state.range(0)));
        }
        instance.applyInstanceSettings();
        instance.setChannelCount(2);

        // One second of programme, repeated: a chord with a slow envelope
        // and some noise, different in each channel, in the instance's scale.
        std::vector<float> programme(2 * kRate);
        std::uint32_t seed = 1;
        for (int i = 0; i < kRate; ++i) {
            const double t = double(i) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / 8388608.0 - 1.0;
            const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            programme[2 * i] = float(8000.0 * envelope *
                                     (std::sin(2 * M_PI * 110.0 * t) + 0.5 * std::sin(2 * M_PI * 1760.0 * t)));
            programme[2 * i + 1] = float(8000.0 * envelope * (std::sin(2 * M_PI * 165.0 * t) + 0.2 * noise));
        }
        if (const char* tone = std::getenv("LUMIVOX_BENCH_TONE_HZ")) {
            const double f = std::atof(tone);
            for (int i = 0; i < kRate; ++i)
                programme[2 * i] = programme[2 * i + 1] =
                    float(12000.0 * std::sin(2 * M_PI * f * double(i) / kRate));
        }
        std::vector<float> block(2 * kBlockFrames);
        long position = 0;
        std::FILE* output = nullptr;
        if (const char* path = std::getenv("LUMIVOX_BENCH_CHAIN_OUTPUT")) {
            output = std::fopen(path, "wb");
            if (output == nullptr) {
                state.SkipWithError("LUMIVOX_BENCH_CHAIN_OUTPUT cannot be written");
                return;
            }
        }
        const bool paced = std::getenv("LUMIVOX_BENCH_PACED") != nullptr;
        auto due = std::chrono::steady_clock::now();
        const auto feed = [&](long frames) {
            for (long done = 0; done < frames; done += kBlockFrames) {
                if (paced) {
                    // From now when a block behind (after sox's runs), not in a burst.
                    const auto period = std::chrono::microseconds(1000000LL * kBlockFrames / kRate);
                    due = std::max(due, std::chrono::steady_clock::now() - period) + period;
                    std::this_thread::sleep_until(due);
                }
                for (int i = 0; i < 2 * kBlockFrames; ++i)
                    block[i] = programme[(2 * position + i) % programme.size()];
                position += kBlockFrames;
                instance.processInterleaved(block.data(), false, kBlockFrames, nullptr, float(kRate));
                benchmark::DoNotOptimize(block.data());
                if (output != nullptr)
                    std::fwrite(block.data(), sizeof(float), block.size(), output);
            }
        };
        // The peer: five bands at the multiband's own crossovers, each 4:1
        // above -20 dB, on the programme repeated for a minute.
        std::vector<float> left(std::size_t(kSoxSeconds) * kRate), right(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = programme[2 * (i % kRate)];
            right[i] = programme[2 * (i % kRate) + 1];
        }
        const std::string band = "0.004,0.25 6:-20,-20,0,-15";
        const dspbench::SoxCompand sox(left, right, static_cast<int>(left.size()),
                                       {"mcompand", band, "95", band, "274", band, "1000", band,
                                        "4472", band});
        if (!sox.error.empty()) {
            if (output != nullptr)
                std::fclose(output);
            state.SkipWithError(sox.error.c_str());
            return;
        }

        dspbench::Lv2Chain plugins(left, right, static_cast<int>(left.size()), kRate);
        if (!plugins.error.empty())
            std::fprintf(stderr, "%s: the LV2 peer is left out\n", plugins.error.c_str());

        ProcessingChain* chain = c.mainChain;
        feed(kRate); // one second to settle the block configuration and the threads

        // Timed without the stage clocks (an attached clock reads the clocks
        // at every stage, counting or not), then the table from two seconds
        // more with them. The chain and the LV2 chain take turns on one
        // processor, two seconds of programme each a round, the first of
        // the two alternating, so that both meet the same load; the chain's
        // time is the CPU time of every thread of the process while it is
        // fed, and what its threads still do while the LV2 chain runs (a
        // block in flight, its helpers), the LV2 chain's that of the thread
        // that runs it.
        const int cpuCore = stageclock::pinProcessToOneCpu();
        double soxSeconds = sox.run();
        plugins.run(0, kRate); // its first second, to settle as the chain did
        long pluginPosition = kRate;
        double cpu = 0.0, entry = 0.0, wall = 0.0, audio = 0.0, othersDuringPlugins = 0.0;
        std::vector<double> chainRounds, pluginRounds, ratioRounds;
        const auto timeChain = [&] {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = stageclock::processCpuSeconds();
            const double entryStart = stageclock::threadCpuSeconds();
            feed(kRoundFrames);
            entry += stageclock::threadCpuSeconds() - entryStart;
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            return stageclock::processCpuSeconds() - cpuStart;
        };
        // The LV2 chain's CPU time, and the other threads' beside it.
        const auto timePlugins = [&](double& others) {
            const double processStart = stageclock::processCpuSeconds();
            const double own = plugins.run(pluginPosition, kRoundFrames);
            pluginPosition += kRoundFrames;
            others = std::max(0.0, stageclock::processCpuSeconds() - processStart - own);
            return own;
        };
        for (auto _ : state) {
            const bool chainFirst = chainRounds.size() % 2 == 0;
            double chainCpu = 0.0, pluginCpu = 0.0, others = 0.0;
            if (chainFirst)
                chainCpu = timeChain();
            if (plugins.error.empty())
                pluginCpu = timePlugins(others);
            if (!chainFirst)
                chainCpu = timeChain();
            chainCpu += others;
            othersDuringPlugins += others;
            cpu += chainCpu;
            audio += double(kRoundFrames) / kRate;
            chainRounds.push_back(chainCpu);
            pluginRounds.push_back(pluginCpu);
            if (pluginCpu > 0.0)
                ratioRounds.push_back(chainCpu / pluginCpu);
        }
        soxSeconds = 0.5 * (soxSeconds + sox.run());
        stageclock::StageClock clocks[chain::kMaxChainThreads];
        if (chain != nullptr) {
            for (int t = 0; t < chain::kMaxChainThreads; ++t)
                clocks[t].attach(*chain, t);
        }
        feed(kRate); // every block from here on begins with its thread's clock
        stageclock::setCounting(clocks, chain::kMaxChainThreads, true);
        const double clockedCpuStart = stageclock::processCpuSeconds();
        const double clockedEntryStart = stageclock::threadCpuSeconds();
        constexpr double kClockedAudio = 2.0;
        feed(static_cast<long>(kClockedAudio) * kRate);
        const double clockedEntry = stageclock::threadCpuSeconds() - clockedEntryStart;
        const double clockedCpu = stageclock::processCpuSeconds() - clockedCpuStart;
        stageclock::setCounting(clocks, chain::kMaxChainThreads, false);
        if (chain != nullptr) {
            // Detached first: the blocks that began with a clock end while
            // the next half second is fed, before the table is read.
            for (int t = 0; t < chain::kMaxChainThreads; ++t)
                chain->setStageTrace(t, nullptr);
            feed(kRate / 2);
            char title[128];
            std::snprintf(title, sizeof title, "Default-preset chain, %d chain thread%s, 48 kHz",
                          c.publishedMainThreads(), c.publishedMainThreads() == 1 ? "" : "s");
            stageclock::printTable(title, clocks, chain::kMaxChainThreads, clockedCpu, kClockedAudio,
                                   clockedEntry);
        }
        if (output != nullptr)
            std::fclose(output);
        const double soxPerAudio = soxSeconds / kSoxSeconds;
        state.counters["threads"] = c.publishedMainThreads();
        state.counters["rtf"] = cpu > 0.0 ? audio / cpu : 0.0;
        state.counters["rtf_clocked"] = clockedCpu > 0.0 ? kClockedAudio / clockedCpu : 0.0;
        state.counters["wall_rtf"] = wall > 0.0 ? audio / wall : 0.0;
        state.counters["latency"] = c.latency.load();
        state.counters["entry_ms"] = 1000.0 * entry / audio;
        state.counters["sox_rtf"] = soxPerAudio > 0.0 ? 1.0 / soxPerAudio : 0.0;
        state.counters["sox_ratio"] = soxPerAudio > 0.0 ? (cpu / audio) / soxPerAudio : 0.0;
        const double roundAudio = double(kRoundFrames) / kRate;
        const double chainMs = 1000.0 * median(chainRounds) / roundAudio;
        state.counters["chain_ms"] = chainMs;
        state.counters["cpu_core"] = cpuCore;
        state.counters["load"] = stageclock::loadAverage();
        if (!ratioRounds.empty()) {
            const double pluginMs = 1000.0 * median(pluginRounds) / roundAudio;
            const auto [low, high] = std::minmax_element(ratioRounds.begin(), ratioRounds.end());
            state.counters["lv2_ms"] = pluginMs;
            state.counters["lv2_rtf"] = 1000.0 / pluginMs;
            state.counters["lv2_ratio"] = median(ratioRounds);
            std::printf("Default-preset chain %.1f ms, LV2 chain %.1f ms of CPU per audio second "
                        "(medians of %zu rounds of %.0f s taking turns on processor %d (-1: not "
                        "pinned), load %.1f, "
                        "%s plans; the chain's threads beside the LV2 chain %.2f ms): "
                        "chain / LV2 %.2f (%.2f-%.2f)\n",
                        chainMs, pluginMs, ratioRounds.size(), roundAudio, cpuCore,
                        stageclock::loadAverage(), timedPlans ? "timed" : "estimated",
                        1000.0 * othersDuringPlugins / audio, median(ratioRounds), *low, *high);
        }
        model.paramSet = nullptr;
        access.parSet()->presets = nullptr;
    }
    if (haveAllowed)
        sched_setaffinity(0, sizeof allowedBefore, &allowedBefore);
    if (!previousHome.empty())
        setenv("HOME", previousHome.c_str(), 1);
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_DefaultPresetChain)->Arg(0)->Arg(1)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
