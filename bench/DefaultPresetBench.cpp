// The main chain as a first start leaves it (the default processing and
// clean-up presets on the instance's factory settings, no FM output), fed
// at 48 kHz in 1,024-frame stereo blocks through the instance's sample
// entry. Reports the real-time factor on process CPU time beside
// BM_ProcessingChainMain (every stage on), the wall-clock throughput and the
// instance's latency in samples. Argument: main chain threads, 0 for the
// count the CPU preferences choose.
#include "StageClock.h"

#include "app/BuiltinPresets.h"
#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "app/PresetList.h"
#include "engine/Common.h"
#include "params/ParSet.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlockFrames = 1024;

void BM_DefaultPresetChain(benchmark::State& state) {
    platform::initFftSpecs();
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
        std::vector<float> block(2 * kBlockFrames);
        long position = 0;
        const auto feed = [&](long frames) {
            for (long done = 0; done < frames; done += kBlockFrames) {
                for (int i = 0; i < 2 * kBlockFrames; ++i)
                    block[i] = programme[(2 * position + i) % programme.size()];
                position += kBlockFrames;
                instance.processInterleaved(block.data(), false, kBlockFrames, nullptr, float(kRate));
                benchmark::DoNotOptimize(block.data());
            }
        };
        feed(kRate); // one second to settle the block configuration and the threads

        double cpu = 0.0, wall = 0.0, audio = 0.0;
        for (auto _ : state) {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = stageclock::processCpuSeconds();
            feed(kRate);
            cpu += stageclock::processCpuSeconds() - cpuStart;
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            audio += 1.0;
        }
        state.counters["threads"] = c.publishedMainThreads();
        state.counters["rtf"] = cpu > 0.0 ? audio / cpu : 0.0;
        state.counters["wall_rtf"] = wall > 0.0 ? audio / wall : 0.0;
        state.counters["latency"] = c.latency.load();
        model.paramSet = nullptr;
        access.parSet()->presets = nullptr;
    }
    if (!previousHome.empty())
        setenv("HOME", previousHome.c_str(), 1);
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_DefaultPresetChain)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
