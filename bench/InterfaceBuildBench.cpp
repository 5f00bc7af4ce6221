// Building the window interface from the built-in layout (generated from
// the whole parameter tree), in milliseconds, beside the JSON library's
// parse of the same document in the same run: the parse shows its share of
// the build (counters "build_ms", "parse_ms").

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "gui/Interface.h"
#include "gui/NullHost.h"
#include "gui/QK_Window.h"
#include "gui/StructureFileLoader.h"
#include "params/ParSet.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_InterfaceFromBuiltInLayout(benchmark::State& state) {
    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    const std::string text = generateLayoutText(set, LayoutKind::Window);
    gui::NullHost host;
    gui::QK_Window window(&model, &host, false);
    double buildSeconds = 0, parseSeconds = 0;
    std::int64_t pages = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        nlohmann::json parsed = nlohmann::json::parse(text);
        const auto t1 = Clock::now();
        std::unique_ptr<gui::Interface> ui =
            gui::loadStructure(window, &model, text, "no-such-dir/layout.json");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(parsed);
        pages = static_cast<std::int64_t>(ui->navigation().ownedPages().size());
        parseSeconds += std::chrono::duration<double>(t1 - t0).count();
        buildSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["build_ms"] = 1000.0 * buildSeconds / n;
    state.counters["parse_ms"] = 1000.0 * parseSeconds / n;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["layout_kB"] = static_cast<double>(text.size()) / 1024.0;
    window.destroy();
    model.paramSet = nullptr;
}
BENCHMARK(BM_InterfaceFromBuiltInLayout)->Unit(benchmark::kMillisecond);

} // namespace
