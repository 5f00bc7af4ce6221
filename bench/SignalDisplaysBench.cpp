// The waveform family's renderers against plain fills of their areas in the
// same run (counters "wave_ratio" and "gonio_ratio"; the goal is within 10x
// of the fill, and well under 2 ms for both together): a 1,000 x 300
// waveform of one second at 48 kHz (coverage mode, redrawn whole) and a
// goniometer of 4,800 points. "realtime" is seconds of audio shown per CPU
// second.

#include "SampleRingBenchSupport.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "gui/DrawBuffer.h"
#include "gui/RenderSupport.h"
#include "gui/VisualController.h"
#include "gui/displays/GonioBox.h"
#include "gui/displays/WaveBox.h"
#include "params/ViewStream.h"

namespace {

using namespace gui;

/// The calling thread's CPU time: the comparison holds on a busy machine.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    // Only the calling thread's CPU time is counted, so work handed to another thread would not
    // show in the figures.
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        // The seconds are widened to 64 bits before the multiplication, because a few seconds in
        // nanoseconds already overflow 32 bits.
        return time_point(duration(static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

constexpr std::int64_t kWaveWidth = 1000, kWaveHeight = 300;
constexpr std::int32_t kWaveSamples = 48000;
constexpr std::int64_t kGonioSize = 300;
constexpr std::int32_t kGonioPoints = 4800;

/// A ring of music-like audio: two tones and a little noise.
struct ToneRing : benchsupport::SampleRing {
    ToneRing()
        : SampleRing([](std::size_t i) {
              // The parts add up to at most 19000 in magnitude (12000 + 6000 + 1000), so the
              // signal stays inside the 16-bit range. The last term is computed from the index and
              // not drawn at random, which makes every run draw the same audio.
              return static_cast<float>(12000.0 * std::sin(i * 0.013) + 6000.0 * std::sin(i * 0.31) +
                                        static_cast<double>((i * 7919) % 2000) - 1000.0);
          }) {}
};

// Fills just `r` by narrowing the clip and then putting the saved one back, so that the next
// drawing is not cut to this area. The low colour byte follows the frame number: frame 300 gives
// 300 & 0xFF = 44, hence 0xFF00002C.
void fillArea(DrawBuffer& buffer, const Rect& r, std::int64_t frame) {
    const Rect saved = buffer.pushClip(r);
    buffer.fill(0xFF000000u + static_cast<ARGB>(frame & 0xFF));
    buffer.replaceClip(saved);
}

void BM_WaveAndGoniometerAgainstFills(benchmark::State& state) {
    std::vector<char> text(sizeof(ViewTextBuffer));
    VisualController root;
    DrawBuffer buffer;
    // One buffer holds both pictures, the waveform in rows 0 to 299 and the goniometer below it in
    // rows 300 to 599.
    buffer.allocate(Dim(kWaveWidth, kWaveHeight + kGonioSize));
    // Must come before the tables are taken from the buffer further down, where the block's
    // pointer is dereferenced unchecked.
    buffer.adoptRenderSupport(makeRenderSupport());

    ToneRing ring;
    PWave wave(nullptr, text.data(), 12960, 20, &ring, nullptr, nullptr, false, false, false, NamePairRecord{},
               NamePairRecord{}, 1.0f);
    GUI_PWave waveRenderer(&root, &wave);
    waveRenderer.setSize(Dim(kWaveWidth, kWaveHeight));

    std::vector<float> u(kGonioPoints), v(kGonioPoints);
    for (std::int32_t i = 0; i < kGonioPoints; ++i) {
        // Two sines of one frequency, 0.7 radians apart, trace an ellipse. A turn takes about 126
        // points, so the 4,800 points go round it some 38 times.
        u[static_cast<std::size_t>(i)] = static_cast<float>(20000.0 * std::sin(i * 0.05));
        v[static_cast<std::size_t>(i)] = static_cast<float>(15000.0 * std::sin(i * 0.05 + 0.7));
    }
    std::vector<std::uint8_t> map(wave::mapBytes(kGonioSize, kGonioSize), 0);
    std::vector<std::uint32_t> gonioPixels(static_cast<std::size_t>(kGonioSize * kGonioSize));
    const RenderSupport& tables = *buffer.renderSupportBlock();

    double waveTime = 0.0, gonioTime = 0.0, waveFill = 0.0, gonioFill = 0.0;
    std::int64_t frames = 0;
    const Rect waveArea(0, kWaveWidth, 0, kWaveHeight);
    // Rect takes left, right, top, bottom: columns 0 to 300 and rows 300 to 600 here, the same
    // place the bitmap is copied to.
    const Rect gonioArea(0, kGonioSize, kWaveHeight, kWaveHeight + kGonioSize);
    for (auto _ : state) {
        // Each frame moves the write position on by 800 samples, a sixtieth of a second at 48 kHz,
        // and wraps after 30000. Even the lowest position, 65536, leaves 17536 after going back
        // 48000 samples, so the shown second never starts below zero.
        ring.write = (1 << 16) + static_cast<std::int32_t>((frames * 800) % 30000);
        // The request is set again on every pass, outside the timed span, so that each iteration
        // asks for the same full redraw.
        wave.records[0].count = kWaveSamples;
        wave.records[0].needsClear = 1; // the whole picture anew
        waveRenderer.valid = false;

        const auto t0 = Clock::now();
        waveRenderer.drawTo(buffer, Loc(0, 0));
        const auto t1 = Clock::now();
        fillArea(buffer, waveArea, frames);
        const auto t2 = Clock::now();
        wave::ByteMap m(map.data(), kGonioSize, kGonioSize);
        GUI_PGonio::drawPicture(gonioPixels.data(), m, tables, u.data(), v.data(), 0, kGonioPoints, 25, true);
        // The copy into the buffer lies inside the goniometer's time, since the picture is first
        // drawn into its own pixel array.
        buffer.copyBitmap(gonioPixels.data(), Dim(kGonioSize, kGonioSize), Loc(0, kWaveHeight));
        const auto t3 = Clock::now();
        fillArea(buffer, gonioArea, frames);
        const auto t4 = Clock::now();
        benchmark::DoNotOptimize(buffer.pixelData());
        waveTime += std::chrono::duration<double>(t1 - t0).count();
        waveFill += std::chrono::duration<double>(t2 - t1).count();
        gonioTime += std::chrono::duration<double>(t3 - t2).count();
        gonioFill += std::chrono::duration<double>(t4 - t3).count();
        ++frames;
    }
    // At least 1, so that the averages below never divide by zero.
    const double n = static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.counters["wave_ratio"] = waveFill > 0.0 ? waveTime / waveFill : 0.0;
    state.counters["gonio_ratio"] = gonioFill > 0.0 ? gonioTime / gonioFill : 0.0;
    state.counters["wave_ms"] = waveTime / n * 1e3;
    state.counters["gonio_ms"] = gonioTime / n * 1e3;
    state.counters["both_ms"] = (waveTime + gonioTime) / n * 1e3;
    // A frame shows 48000 + 4800 samples, that is 1.1 seconds of audio, so 300 frames stand for
    // 330 seconds.
    const double audio = (kWaveSamples + kGonioPoints) / 48000.0 * n;
    state.counters["realtime"] = waveTime + gonioTime > 0.0 ? audio / (waveTime + gonioTime) : 0.0;
}
// The write position repeats every 75 frames, so 300 iterations run through its positions exactly
// four times.
BENCHMARK(BM_WaveAndGoniometerAgainstFills)->Iterations(300);

} // namespace
