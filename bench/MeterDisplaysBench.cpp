// One interface frame of meters and the spectrogram against plain fills of
// the same areas in the same run (counter "ratio"; the goal is at most 2):
// 40 two-channel meters of 200 x 20 pixels with bars, hold levels, markers
// and ticks, and a 1,000 x 300 spectrogram that scrolls by one new column.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "gui/DrawBuffer.h"
#include "gui/VisualController.h"
#include "gui/displays/LevelMeter.h"
#include "gui/displays/WaterfallBox.h"
#include "params/ViewStream.h"

namespace {

using namespace gui;
/// The calling thread's CPU time: the comparison holds on a busy machine.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    // Converts the seconds and nanoseconds to one 64-bit nanosecond count. Work done on another
    // thread would not show up in these times.
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// The meters cover 40 x 200 x 20 = 160,000 pixels and the spectrogram 300,000, so both sides of
// the ratio touch 460,000 pixels a frame.
constexpr int kMeters = 40;
constexpr std::int64_t kMeterWidth = 200, kMeterHeight = 20;
constexpr std::int64_t kSpectrumWidth = 1000, kSpectrumHeight = 300;

/// A spectrum history that produces one new column per frame.
struct SteadySpectrum : SpectrumHistorySource {
    // Neighbouring columns differ, so a scrolled picture is not uniform: value 2 of column 1 is
    // (74 + 11) % 1000 * 100 = 8,500.
    SteadySpectrum() {
        for (std::size_t c = 0; c < static_cast<std::size_t>(kColumns); ++c) {
            float* col = columns.data() + c * kColumnFloats;
            for (int i = 0; i < 512; ++i)
                col[i] = static_cast<float>((i * 37 + c * 11) % 1000) * 100.0f;
            col[kColumnFloats - 1] = 511;
        }
    }
    // `index` is not checked and must lie in 0 to kColumns - 1. The first two arguments are
    // ignored.
    const float* column(int, int, int index) const override {
        return columns.data() + static_cast<std::size_t>(index) * kColumnFloats;
    }
    float peak(int, int) const override { return 1.0f; }
    std::int32_t frameCounter() const override { return counter; }
    // Its initialiser sizes it before the constructor body writes the columns.
    std::vector<float> columns = std::vector<float>(static_cast<std::size_t>(kColumns) * kColumnFloats);
    std::int32_t counter = 1;
};

void BM_MeterFrameAgainstFills(benchmark::State& state) {
    // One text buffer is handed to all parameters. Declared before them, it is destroyed after
    // them, as the parameters are after the meters that point to them.
    std::vector<char> text(sizeof(ViewTextBuffer));
    VisualController root;
    DrawBuffer buffer;
    // The meters are stacked in rows 0 to 799 and the spectrogram takes rows 800 to 1,099.
    buffer.allocate(Dim(kSpectrumWidth, kMeters * kMeterHeight + kSpectrumHeight));
    std::vector<std::unique_ptr<PDisplayTwo>> params;
    std::vector<std::unique_ptr<GUI_PDisplayTwo>> meters;
    for (int i = 0; i < kMeters; ++i) {
        params.push_back(std::make_unique<PDisplayTwo>(nullptr, text.data(), 12900 + i, 1, 48, 0, 6, 3,
                                                       nullptr, nullptr, true, true, 0));
        meters.push_back(std::make_unique<GUI_PDisplayTwo>(&root, false, params.back().get(), false));
        meters.back()->setSize(Dim(kMeterWidth, kMeterHeight));
    }
    SteadySpectrum source;
    PSpectrum spectrum(nullptr, text.data(), 12950, &source, {"Spectrum"});
    GUI_PSpectrum spectrogram(&root, &spectrum);
    spectrogram.setSize(Dim(kSpectrumWidth, kSpectrumHeight));
    const Loc spectrumAt(0, kMeters * kMeterHeight);
    // Drawn outside the loop, so its cost stays out of the timed frames.
    spectrogram.drawTo(buffer, spectrumAt); // the first, full picture

    double drawn = 0.0, filled = 0.0, metersOnly = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // New levels for every meter and one new analysis column.
        const float level = static_cast<float>(frames % 100) * 0.01f;
        for (auto& p : params) {
            float* v = p->values[0];
            v[0] = v[1] = 0.9f;          // markers
            // The bars move on every frame: at frame 30 they stand at 0.30 and 0.70.
            v[2] = level, v[3] = 1.0f - level; // bars
            v[4] = v[5] = 0.95f;         // hold levels
        }
        // Stepping the counter by one, wrapped to the history's length, offers one new column;
        // this and the invalidation come before the clock is read.
        source.counter = (source.counter + 1) % SpectrumHistorySource::kColumns;
        spectrogram.valid = false;

        const auto t0 = Clock::now();
        for (int i = 0; i < kMeters; ++i)
            meters[static_cast<std::size_t>(i)]->drawTo(buffer, Loc(0, i * kMeterHeight));
        const auto tm = Clock::now();
        spectrogram.drawTo(buffer, spectrumAt);
        const auto t1 = Clock::now();
        metersOnly += std::chrono::duration<double>(tm - t0).count();
        for (int i = 0; i < kMeters; ++i) {
            // The bounds go left, right, top, bottom: meter 3 gives 0, 200, 60, 80. The former
            // clip is put back so that the next fill starts from the same state.
            const Rect saved = buffer.pushClip(Rect(0, kMeterWidth, i * kMeterHeight, (i + 1) * kMeterHeight));
            buffer.fill(0xFF000000u + static_cast<ARGB>(frames & 0xFF));
            buffer.replaceClip(saved);
        }
        const Rect saved = buffer.pushClip(Rect(0, kSpectrumWidth, spectrumAt.y(), spectrumAt.y() + kSpectrumHeight));
        buffer.fill(0xFF000000u + static_cast<ARGB>(frames & 0xFF));
        buffer.replaceClip(saved);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(buffer.pixelData());
        // The drawn time includes the meters' share, which is also summed separately.
        drawn += std::chrono::duration<double>(t1 - t0).count();
        filled += std::chrono::duration<double>(t2 - t1).count();
        ++frames;
    }
    // A ratio of the summed times, not a mean of per-frame ratios, so one odd frame weighs little.
    state.counters["ratio"] = filled > 0.0 ? drawn / filled : 0.0;
    state.counters["frame_ms"] = frames > 0 ? drawn / static_cast<double>(frames) * 1e3 : 0.0;
    state.counters["meters_ms"] = frames > 0 ? metersOnly / static_cast<double>(frames) * 1e3 : 0.0;
    state.counters["fill_ms"] = frames > 0 ? filled / static_cast<double>(frames) * 1e3 : 0.0;
}
// The fixed count runs the 100-frame level ramp exactly five times.
BENCHMARK(BM_MeterFrameAgainstFills)->Iterations(500);

} // namespace
