// The web client's display poll: one "/update" request for a page with a
// 1,024-frame by 256-column spectrum waterfall and a 2,048-column waveform,
// answered records and all, as a browser asks for it once per audio block.
// Reported as round trips per second against the audio blocks per second
// of the processing (48 kHz in blocks of 1,024 frames): a ratio of 1 or
// more means every block can be answered.
#include "SampleRingBenchSupport.h"

#include "app/Model.h"
#include "params/DisplayParams.h"
#include "params/ParSet.h"
#include "params/ParamTypes.h"
#include "params/WaveParams.h"
#include "platform/Fft.h"
#include "web/DisplayEncoder.h"
#include "web/ValueProtocol.h"
#include "web/WebHost.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kAudioRate = 48000.0;
constexpr double kAudioBlock = 1024.0;
constexpr int kSpectrumId = 12500;
constexpr int kWaveId = 12501;
constexpr int kView = 3; // the first web session's view

/// Every frame holds 256 bins of a tone over a noise floor.
class ToneHistory final : public SpectrumHistorySource {
public:
    ToneHistory() {
        for (int i = 0; i < 256; ++i)
            frame[static_cast<std::size_t>(i)] = i == 40 ? 4000.0f : 20.0f + static_cast<float>(i % 7);
        frame[kColumnFloats - 1] = 256;
    }
    const float* column(int layer, int, int) const override { return layer == 0 ? frame.data() : nullptr; }
    float peak(int, int) const override { return 4000.0f; }
    std::int32_t frameCounter() const override { return 0; }
    std::array<float, kColumnFloats> frame{};
};

/// A web host over a parameter set holding the two displays.
class DisplayHost final : public web::WebHost {
public:
    DisplayHost()
        : ring([](std::size_t i) { return 20000.0f * static_cast<float>(std::sin(0.013 * static_cast<double>(i))); }),
          set(nullptr, &model, ParSet::TreeBuilder{}) {
        model.paramSet = &set;
        int counter = 0;
        spectrum = new PSpectrum(&model, set.textBuffer(), kSpectrumId, &history, {"Spectrum|"});
        spectrum->markedCounter[kView] = 1024;
        set.registerParam(spectrum, counter);
        wave = new PWave(&model, set.textBuffer(), kWaveId, TYPE_WAVE, &ring, nullptr, nullptr, false, false, false,
                         {1, "Display"}, {1, "Wave span"}, -20000.0f);
        set.registerParam(wave, counter);
    }
    ~DisplayHost() override { model.paramSet = nullptr; }

    std::recursive_mutex& lock() override { return set.settingsLock; }
    bool ready() override { return true; }
    std::string settingsText(int) override { return {}; }
    std::string downloadFileName() override { return {}; }
    bool loadUpload(int, const std::string&) override { return false; }
    std::string uploadFolder() override { return {}; }
    std::string presetsFolder() override { return {}; }
    bool rescanPresets(const std::string&) override { return false; }
    std::string saveSettingsFile() override { return {}; }
    void markOptionListsChanged(int) override {}
    bool hvdMode() override { return false; }
    Param* param(int id) override { return set.param(id); }
    const std::vector<Param*>& orderedParams() override { return set.ordered(); }

    benchsupport::SampleRing ring;
    ToneHistory history;
    Model model;
    ParSet set;
    PSpectrum* spectrum = nullptr;
    PWave* wave = nullptr;
};

std::string hex(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
    return text;
}

void BM_WebUpdateRoundTrip(benchmark::State& state) {
    platform::initFftSpecs();
    {
        DisplayHost host;
        web::DisplayEncoder encoder;
        // Forced records, as the client asks: the whole waterfall and every column.
        const std::string spectrumRecord = hex(kSpectrumId | 0x10000) + ",1024,256/";
        const std::string waveRecord = hex(kWaveId | 0x10000) + ",2048,256/";
        const std::string request = state.range(0) == 1   ? spectrumRecord
                                    : state.range(0) == 2 ? waveRecord
                                                          : spectrumRecord + waveRecord;
        std::size_t bytes = 0;
        std::int64_t trips = 0;
        const web::ReplyPart collect = [&bytes](const void*, std::size_t n, bool) { bytes += n; };
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            bytes = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(host.lock());
                web::answerUpdate(host, kView, request, collect, &encoder);
            }
            benchmark::DoNotOptimize(bytes);
            ++trips;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double perSecond = static_cast<double>(trips) / std::max(seconds, 1e-9);
        const double blocks = kAudioRate / kAudioBlock;
        state.counters["round_trips_per_s"] = perSecond;
        state.counters["audio_blocks_per_s"] = blocks;
        state.counters["ratio_to_blocks"] = perSecond / blocks;
        state.counters["reply_kB"] = static_cast<double>(bytes) / 1024.0;
    }
    platform::releaseFftSpecs();
}
// 0: the page as the client asks for it; 1: the spectrum alone; 2: the wave alone.
BENCHMARK(BM_WebUpdateRoundTrip)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
