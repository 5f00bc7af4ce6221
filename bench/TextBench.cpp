// Interface text: full 1,920 x 1,080 screens of 12-point text drawn per
// second once the glyphs are cached, against a fill of the same area timed in
// the same run (counter text_vs_fill: how many fills one text screen costs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gui/DPI.h"
#include "gui/DrawBuffer.h"
#include "gui/Font.h"
#include "gui/Palette.h"
#include "gui/Text.h"

namespace {

// Lines of mixed text as wide as the screen, as many as fit its height.
std::vector<std::uint32_t> screenOfText(gui::SizedFont& face, std::int64_t width,
                                        std::int64_t height) {
    const std::string words = "Level -12.5 dB Gain 3.0 dB Release 250 ms Ratio 4:1 Output ";
    std::string all;
    for (std::int64_t y = face.textHeight; y <= height; y += face.lineHeight) {
        std::string line;
        std::int64_t x = 0;
        for (std::size_t i = 0; x < width; i = (i + 1) % words.size()) {
            line += words[i];
            x += face.getGlyph(static_cast<unsigned char>(words[i])).advance;
        }
        line.pop_back();
        all += line;
        all += '\n';
    }
    return gui::toCodePoints(all);
}

void BM_TextScreen(benchmark::State& state) {
    constexpr std::int64_t kWidth = 1920, kHeight = 1080;
    gui::DPI metrics;
    gui::VisualController root;
    root.initRoot(&metrics, &gui::getPalette(), nullptr);
    gui::DrawBuffer buffer;
    buffer.allocate(gui::Dim(kWidth, kHeight));
    gui::SizedFont& face = gui::getFont(0).getSized(metrics);
    gui::Text text(&root, gui::getFont(0), screenOfText(face, kWidth, kHeight), 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration fillTime{}, textTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        buffer.fill(0xFF000000);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        text.draw(buffer, gui::Loc(0, 0), 0xFFFFFFFF);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        fillTime += t1 - t0;
        textTime += t2 - t1;
    }
    const double fills = std::chrono::duration<double>(fillTime).count();
    const double texts = std::chrono::duration<double>(textTime).count();
    state.counters["text_screens_per_s"] = texts > 0 ? static_cast<double>(state.iterations()) / texts : 0;
    state.counters["fills_per_s"] = fills > 0 ? static_cast<double>(state.iterations()) / fills : 0;
    state.counters["text_vs_fill"] = fills > 0 ? texts / fills : 0;
    state.counters["code_points"] = static_cast<double>(text.textLength());
}
BENCHMARK(BM_TextScreen)->Unit(benchmark::kMillisecond);

} // namespace
