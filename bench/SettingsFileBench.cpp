// Saving and loading a settings file of 10,000 keys, as the autosave and the
// start-up do. The autosave runs 60 s after the last change; a save and a load
// must stay far below that (the aim is under 50 ms each).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/Model.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/ParamTypes.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"

namespace {

constexpr int kKeys = 10000;

std::string benchPath(const char* name) {
    // The process id keeps two runs at the same time from writing to the same file.
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".qks")).string();
}

/// A parameter set of 10,000 float settings in 40 sections, inside the whole-file scope.
struct BenchSet {
    // Must stay declared before set, whose initialiser takes its address and registers parameters
    // against it.
    Model model;
    ParSet set{nullptr, &model, [](ParSet& s, int& counter) {
                   s.registerParam(new PSubLevel(s.model, s.textBuffer(), 12000, {"Root"}, 0), counter);
                   for (int i = 0; i < kKeys; ++i) {
                       // Neighbouring keys land in different sections, 250 to each of the 40: key
                       // 83 goes to "Section 3". The key name carries i itself, so no two keys are
                       // alike.
                       const std::string section = "Section " + std::to_string(i % 40);
                       const std::string key = "Setting number " + std::to_string(i);
                       // The i % 97 term gives values from 0 to 24 in steps of 0.25; i = 100 gives
                       // 0.75.
                       s.registerParam(new PFloat(s.model, s.textBuffer(), -1, TYPE_FLOAT, 3, {},
                                                  {1, section.c_str()}, {1, key.c_str()}, {"Value|%.3f"}, false,
                                                  false, 0, 100, 100, static_cast<float>(i % 97) * 0.25f, 1, 1),
                                       counter);
                   }
                   // Has to come after the loop, because size() must already count all the
                   // registered parameters.
                   s.settingsEnd = s.size();
               }};
};

} // namespace

static void BM_SaveSettings10000Keys(benchmark::State& state) {
    BenchSet bench;
    const std::string path = benchPath("lumivox-bench-save-");
    // Each iteration saves to the same path, so after the first one the save meets an existing
    // file.
    for (auto _ : state)
        benchmark::DoNotOptimize(saveSettings(bench.set, path.c_str(), ID_SAVE_TOTALINI, true));
    state.counters["keys"] = kKeys;
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveSettings10000Keys)->Unit(benchmark::kMillisecond);

static void BM_LoadSettings10000Keys(benchmark::State& state) {
    BenchSet bench;
    const std::string path = benchPath("lumivox-bench-load-");
    // The file to load is written once, outside the timed loop. It comes from the same set, so
    // each load brings back values the set already holds.
    saveSettings(bench.set, path.c_str(), ID_SAVE_TOTALINI, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(loadSettings(bench.set, false, path.c_str(), ID_SAVE_TOTALINI));
    state.counters["keys"] = kKeys;
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadSettings10000Keys)->Unit(benchmark::kMillisecond);

// Times the file layer by itself, reading into a map and formatting it back to text, with no
// parameter set involved. Compared with the load and save above, it shows how much of their time
// the parameters take.
static void BM_ReadAndFormatSettingsFile10000Keys(benchmark::State& state) {
    SettingsMap map;
    for (int i = 0; i < kKeys; ++i)
        map["Section " + std::to_string(i % 40)]["Setting number " + std::to_string(i)] = std::to_string(i * 0.25);
    std::string text;
    formatSettingsText(map, text);
    const std::string path = benchPath("lumivox-bench-file-");
    saveFileAtomically(path.c_str(), text);
    for (auto _ : state) {
        // A fresh map for each iteration, so that no keys are left over from the previous read;
        // building and freeing it is timed too.
        SettingsMap read;
        readSettingsFile(false, path.c_str(), read, nullptr);
        formatSettingsText(read, text);
        benchmark::DoNotOptimize(text.data());
    }
    // Lets the time per key be worked out: 10 ms for 10,000 keys is 1 µs each.
    state.counters["keys"] = kKeys;
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadAndFormatSettingsFile10000Keys)->Unit(benchmark::kMillisecond);
