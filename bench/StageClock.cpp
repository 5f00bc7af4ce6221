#include "StageClock.h"

#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace stageclock {
namespace {

/// Seconds per call of `fn`, over at least 20 ms of calls.
template <class F> double perCall(F&& fn) {
    fn(); // warm the caches and the plan
    int calls = 16;
    for (;;) {
        const double start = threadCpuSeconds();
        for (int i = 0; i < calls; ++i)
            fn();
        const double spent = threadCpuSeconds() - start;
        if (spent >= 0.02 || calls >= (1 << 22))
            return spent / calls;
        calls *= 4;
    }
}

struct AlignedFloats {
    explicit AlignedFloats(std::size_t n)
        : p(static_cast<float*>(platform::alignedAllocZeroed(n * sizeof(float)))) {
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<float>((i * 7919) % 2001) - 1000.0f;
    }
    ~AlignedFloats() { platform::alignedFree(p); }
    float* p;
};

} // namespace

FloorTimes FloorTimes::measure(const fftcount::Tally& used) {
    FloorTimes t;
    std::vector<float> work(platform::fftWorkSize() + 16);
    for (int o = 1; o < fftcount::Tally::kOrders; ++o) {
        if (used.forward[o] + used.inverse[o] == 0)
            continue;
        const platform::FftSpec* spec = platform::fftSpec(o);
        AlignedFloats data((1u << o) + 2);
        t.forward[o] = perCall([&] {
            platform::fftForwardInPlace(spec, data.p, work.data());
            benchmark::DoNotOptimize(data.p[0]);
        });
        t.inverse[o] = perCall([&] {
            platform::fftInverseInPlace(spec, data.p, work.data());
            benchmark::DoNotOptimize(data.p[0]);
        });
    }
    for (int i = 0; i < fftcount::Tally::kLengths; ++i) {
        const int n = used.dft[i].length;
        if (n <= 0)
            continue;
        platform::RealDft dft(n);
        AlignedFloats in(static_cast<std::size_t>(n) + 2), out(static_cast<std::size_t>(n) + 2);
        t.dftLength[i] = n;
        t.dftForward[i] = perCall([&] { dft.forward(in.p, out.p); });
        t.dftInverse[i] = perCall([&] { dft.inverse(out.p, in.p); });
    }
    return t;
}

double FloorTimes::floorOf(const fftcount::Tally& tally) const {
    double s = 0.0;
    for (int o = 1; o < fftcount::Tally::kOrders; ++o)
        s += static_cast<double>(tally.forward[o]) * forward[o] +
             static_cast<double>(tally.inverse[o]) * inverse[o];
    for (const auto& d : tally.dft) {
        for (int i = 0; i < fftcount::Tally::kLengths; ++i) {
            if (d.length != 0 && dftLength[i] == d.length)
                s += static_cast<double>(d.forward) * dftForward[i] +
                     static_cast<double>(d.inverse) * dftInverse[i];
        }
    }
    return s;
}

double printTable(const char* title, const StageClock* clocks, int count, double processCpu,
                  double audioSeconds, double entryCpu) {
    // The stages of every thread, merged by label.
    std::vector<StageRow> rows;
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < clocks[c].rowCount; ++i) {
            const StageRow& r = clocks[c].rows[i];
            auto it = std::find_if(rows.begin(), rows.end(), [&](const StageRow& m) {
                return std::string(m.label) == r.label;
            });
            if (it == rows.end()) {
                rows.push_back(r);
            } else {
                it->cpu += r.cpu;
                it->fft.add(r.fft);
            }
        }
    }
    fftcount::Tally all;
    double stages = 0.0;
    for (const StageRow& r : rows) {
        all.add(r.fft);
        stages += r.cpu;
    }
    const FloorTimes times = FloorTimes::measure(all);
    std::sort(rows.begin(), rows.end(),
              [](const StageRow& a, const StageRow& b) { return a.cpu > b.cpu; });
    const double perAudio = 1000.0 / std::max(audioSeconds, 1e-9);
    std::printf("\n%s: per second of audio\n", title);
    std::printf("  %-24s %10s %12s %10s %8s\n", "stage", "CPU ms", "transforms", "floor ms",
                "ratio");
    double floors = 0.0;
    for (const StageRow& r : rows) {
        if (r.cpu * perAudio < 0.005)
            continue;
        const char* name = std::strncmp(r.label, "Chain_HQ ", 9) == 0 ? r.label + 9 : r.label;
        const double floor = times.floorOf(r.fft);
        floors += floor;
        const double transforms = static_cast<double>(r.fft.total()) / audioSeconds;
        if (floor > 0.0) {
            std::printf("  %-24s %10.3f %12.0f %10.3f %8.2f\n", name, r.cpu * perAudio,
                        transforms, floor * perAudio, r.cpu / floor);
        } else {
            std::printf("  %-24s %10.3f %12s %10s %8s\n", name, r.cpu * perAudio, "-", "-", "-");
        }
    }
    if (entryCpu >= 0.0) {
        std::printf("  %-24s %10.3f\n", "(entry thread)", entryCpu * perAudio);
        std::printf("  %-24s %10.3f\n", "(other threads)",
                    (processCpu - stages - entryCpu) * perAudio);
    } else {
        std::printf("  %-24s %10.3f\n", "(outside the stages)", (processCpu - stages) * perAudio);
    }
    std::printf("  %-24s %10.3f %12.0f %10.3f %8.2f\n", "all", processCpu * perAudio,
                static_cast<double>(all.total()) / audioSeconds, floors * perAudio,
                floors > 0.0 ? processCpu / floors : 0.0);
    std::fflush(stdout);
    return floors / std::max(audioSeconds, 1e-9);
}

} // namespace stageclock
