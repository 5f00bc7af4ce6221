// The preset browser with 1,000 presets, every one of them used (so the
// Recent tab holds all of them too): one refresh after a rescan, and one
// search keystroke, each against the frame interval of the screen-update
// rate in the same run. A ratio below 1 means neither costs a frame
// (counters "refresh_ratio", "keystroke_ratio"); a ratio of 1 or more is
// an error.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/LayoutGenerator.h"
#include "app/Model.h"
#include "app/PresetList.h"
#include "gui/Interface.h"
#include "gui/NullHost.h"
#include "gui/PresetSelector.h"
#include "gui/QK_Window.h"
#include "gui/StructureFileLoader.h"
#include "params/ParSet.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresets = 1000;

/// A presets folder of `kPresets` empty files, removed afterwards.
struct PresetFolder {
    PresetFolder() {
        char pattern[] = "/tmp/lumivox-presets-XXXXXX";
        path = std::string(::mkdtemp(pattern)) + "/";
        for (int i = 0; i < kPresets; ++i)
            std::ofstream(path + "preset" + std::to_string(i) + ".qks") << "[Preset info]\n";
    }
    ~PresetFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

/// Names, authors and descriptions of the kind operators write, and every
/// contents mix, without reading the files.
bool fakeInfo(PresetEntry& e) {
    const std::string p = e.getPath();
    const int i = std::atoi(p.c_str() + p.rfind("preset") + 6);
    e.setName(("Station preset " + std::to_string(i)).c_str());
    e.setAuthor(i % 3 == 0 ? "Morning crew" : "Night shift");
    e.setDescription("Speech and music, a little more density for the evening programme");
    e.setDate(1600000000 + i);
    e.setContents(i & 1, i & 2, i & 4, i & 8);
    return true;
}

void BM_PresetBrowserRefreshAndKeystroke(benchmark::State& state) {
    PresetFolder folder;
    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    PresetList list(&model, folder.path, builtinPresetTable(), fakeInfo);
    model.presetList = &list;
    for (PresetEntry* e : std::vector<PresetEntry*>(list.lockEntries()))
        list.markUsed(PresetList::kActiveConfigId, e->getPath());
    list.unlockEntries();

    gui::NullHost host;
    host.nativeContent = {0, 0, 1280, 800};
    gui::QK_Window window(&model, &host, false);
    std::unique_ptr<gui::Interface> built =
        gui::loadStructure(window, &model, generateLayoutText(set), "no-such-dir/layout.json");
    gui::Interface* ui = built.get();
    window.setRoot(std::move(built));
    window.open();
    ui->applyColours();
    gui::PresetSelector* browser = nullptr;
    for (const auto& w : ui->ownedWidgets())
        if (auto* s = dynamic_cast<gui::PresetSelector*>(w.get()))
            browser = s;
    if (browser == nullptr || browser->searchField == nullptr) {
        state.SkipWithError("the layout has no preset browser");
        return;
    }

    // The browser page open: each step is laid out and drawn by the frame
    // that follows it, which is part of its cost.
    browser->openPage();
    window.frameTick();
    double refreshSeconds = 0, keySeconds = 0;
    bool longer = false;
    for (auto _ : state) {
        list.rescan();
        const auto t0 = Clock::now();
        browser->refresh();
        window.frameTick();
        const auto t1 = Clock::now();
        // One typed character: the query grows or shrinks by one.
        browser->searchField->setText(std::u32string(longer ? U"station preset 1" : U"station preset "), false);
        window.frameTick();
        const auto t2 = Clock::now();
        longer = !longer;
        refreshSeconds += std::chrono::duration<double>(t1 - t0).count();
        keySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    const double frame = 1.0 / static_cast<double>(model.getScreenUpdateRate());
    state.counters["refresh_ms"] = 1000.0 * refreshSeconds / n;
    state.counters["keystroke_ms"] = 1000.0 * keySeconds / n;
    state.counters["frame_ms"] = 1000.0 * frame;
    state.counters["refresh_ratio"] = refreshSeconds / n / frame;
    state.counters["keystroke_ratio"] = keySeconds / n / frame;
    state.counters["cards"] = static_cast<double>(browser->cardSets.size());
    if (refreshSeconds / n >= frame || keySeconds / n >= frame) {
        char why[160];
        std::snprintf(why, sizeof why, "a refresh (%.1f ms) or a keystroke (%.1f ms) costs more than a frame (%.1f ms)",
                      1000.0 * refreshSeconds / n, 1000.0 * keySeconds / n, 1000.0 * frame);
        state.SkipWithError(why);
    }
    window.destroy();
    model.presetList = nullptr;
    model.paramSet = nullptr;
}
BENCHMARK(BM_PresetBrowserRefreshAndKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
