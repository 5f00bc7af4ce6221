// The web display encoders against the transform they run: the multiplex
// spectrum (one 8,192-point analysis and its columns) and the equaliser
// record (its band bars' 8,192-point analysis and two 2,048-point responses),
// each as a ratio to one transform of 8,192 points measured in the same run.
#include "DspBenchSupport.h"
#include "SampleRingBenchSupport.h"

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
benchsupport::SampleRing toneRing(float rate) {
    return benchsupport::SampleRing([](std::size_t i) { return 10000.0f * static_cast<float>(std::sin(0.05 * i)); },
                                    rate, 70000);
}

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
    benchsupport::SampleRing ring = toneRing(192000.0f);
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
    benchsupport::SampleRing ring = toneRing(48000.0f);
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
