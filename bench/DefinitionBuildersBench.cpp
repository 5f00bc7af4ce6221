// Building the parameter set of the first two groups (about 1,080 elements:
// the classes constructed, registered and adjusted, the visibility pass at
// construction) against a walk of the same rows through a target that only
// counts them, in the same run. The ratio is what the target's construction
// costs over the table walk itself; it is watched against its value before
// the processing pages' machinery (within 10 %).

#include <benchmark/benchmark.h>

#include "params/ParSet.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionBuilders.h"

#include <chrono>

namespace {

// Counts the elements; creates nothing.
class CountingTarget : public DefinitionTarget {
public:
    void addElement(const ElementSpec& spec, std::int32_t& counter) override {
        checksum += static_cast<std::uint32_t>(spec.id) + spec.nameCount;
        ++counter;
    }
    std::uint32_t checksum = 0;
};

class QuietHooks : public ConfigurationHooks {
public:
    void applySse2Target(bool) override {}
};

int walkRows() {
    CountingTarget target;
    std::int32_t counter = 0;
    ConfigurationDefaults defaults;
    DefinitionContext context(target, counter, defaults);
    QuietHooks hooks;
    InputOutputDefaults io;
    InputOutputHooks ioHooks;
    DiscoveryState discovery;
    defineConfigurationAndInputOutput(context, hooks, io, ioHooks, discovery);
    benchmark::DoNotOptimize(target.checksum);
    return counter;
}

} // namespace

static void BM_FirstTwoGroupsSetAgainstACountingWalk(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double setSeconds = 0.0;
    double walkSeconds = 0.0;
    int elements = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            ParSet set(nullptr, nullptr);
            elements = set.size();
            benchmark::DoNotOptimize(set.ordered().data());
        }
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(walkRows());
        const auto t2 = Clock::now();
        setSeconds += std::chrono::duration<double>(t1 - t0).count();
        walkSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["set_us"] = setSeconds / n * 1e6;
    state.counters["walk_us"] = walkSeconds / n * 1e6;
    state.counters["set_over_walk"] = walkSeconds > 0.0 ? setSeconds / walkSeconds : 0.0;
    state.counters["elements"] = elements;
}
BENCHMARK(BM_FirstTwoGroupsSetAgainstACountingWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
