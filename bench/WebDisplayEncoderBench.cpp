// The web display encoders against the transform they run: the multiplex
// spectrum (one 8,192-point analysis and its columns) and the equaliser
// record (its band bars' 8,192-point analysis and two 2,048-point responses),
// each as a ratio to one transform of 8,192 points measured in the same run.
#include "DspBenchSupport.h"

#include "app/Model.h"
#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/WaveParams.h"
#include "web/DisplayEncoder.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

/// A ring holding a tone, as the processing's display rings do.
struct ToneRing : PastSampleRing {
    explicit ToneRing(float rate_) : data(1 << 17), rate(rate_) {
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = 10000.0f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    std::int32_t length() const override { return static_cast<std::int32_t>(data.size()); }
    float samplesPerSecond() const override { return rate; }
    std::int32_t factor() const override { return 1; }
    std::int32_t writePosition(int) const override { return 70000; }
    float sample(std::int32_t i) const override { return data[static_cast<std::size_t>(i)]; }
    void requestLength(std::int32_t) override {}
    void beginRead(int) override {}
    void endRead(int) override {}
    bool resizing() const override { return false; }
    std::int64_t takeWrittenSinceCheck() override { return 0; }
    PastSampleViewState& viewState(int view) override { return states[view]; }
    std::vector<float> data;
    float rate;
    PastSampleViewState states[kViewCount];
};

struct Fixture {
    Fixture() : set(nullptr, &model, ParSet::TreeBuilder{}) { model.paramSet = &set; }
    ~Fixture() { model.paramSet = nullptr; }
    Model model;
    ParSet set;
};

/// Encoder time over the time of one 8,192-point transform.
void report(benchmark::State& state, double encoderSeconds, std::int64_t runs) {
    dspbench::Floats work(platform::fftWorkSize());
    const double floor = dspbench::transformSeconds(13, work.p);
    state.counters["ratio_to_fft"] = encoderSeconds / static_cast<double>(std::max<std::int64_t>(runs, 1)) / floor;
}

void BM_WebEncodeMpx(benchmark::State& state) {
    platform::initFftSpecs();
    Fixture f;
    ToneRing ring(192000.0f);
    auto* mpx = new PMpx(&f.model, f.set.textBuffer(), 1599, &ring, 62000, false);
    int counter = 0;
    f.set.registerParam(mpx, counter);
    web::DisplayEncoder encoder;
    std::int64_t runs = 0;
    const double t = dspbench::seconds([&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(encoder.encodeMpx(3, 1024, 256, *mpx));
            ++runs;
        }
    });
    report(state, t, runs);
    platform::releaseFftSpecs();
}
BENCHMARK(BM_WebEncodeMpx)->Unit(benchmark::kMicrosecond);

void BM_WebEncodePeq(benchmark::State& state) {
    platform::initFftSpecs();
    Fixture f;
    ToneRing ring(48000.0f);
    EqCurve flat;
    auto* peq = new PPeq(&f.model, f.set.textBuffer(), 1400, false, flat, 12, &ring, {1, "Equalizer"}, {1, "PEQ"},
                         {"Curve|"});
    int counter = 0;
    f.set.registerParam(peq, counter);
    web::DisplayEncoder encoder;
    std::int64_t runs = 0;
    int count = 0;
    const double t = dspbench::seconds([&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(encoder.encodePeq(3, 1024, 256, *peq, 0.0f, count));
            ++runs;
        }
    });
    report(state, t, runs);
    platform::releaseFftSpecs();
}
BENCHMARK(BM_WebEncodePeq)->Unit(benchmark::kMicrosecond);

} // namespace
