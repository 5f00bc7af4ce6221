// The RDS bit path at 192 kHz: RDS::nextSample drawing its bits from the
// group scheduler and its builders (PS, RadioText with RT+, the clock,
// PTYN, raw groups), against the same encoder on the fixed 0A groups, timed
// in the same run.
#include "DspBenchSupport.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "platform/Clock.h"

#include <memory>
#include <vector>

namespace {

constexpr float kMultiplexRate = 192000.0f;

void BM_RdsSchedulerVsFixedGroups(benchmark::State& state) {
    platform::FakeClock clock;
    RdsGroupScheduler scheduler(clock, SystemTimeSource::instance());
    auto scheduled = std::make_unique<RDS>(&scheduler);
    auto fixed = std::make_unique<RDS>();
    scheduled->setPsText("2s:LUMIVOX/<:MORNING SHOW ON AIR", true);
    scheduled->setRadioText("\\+01Song\\- by \\+04Band\\-", true, 0);
    scheduled->setPtynText("JAZZ");
    scheduler.ptynOn = true;
    for (RDS* r : {scheduled.get(), fixed.get()})
        r->configure(true, true, false, kMultiplexRate);
    const int count = 192000; // one second
    std::vector<float> out(5 * count);
    auto run = [&](RDS& rds) {
        for (int i = 0; i < count; ++i) {
            float* o = &out[5 * i];
            rds.nextSample(o[0], o[1], o[2], o[3], o[4]);
        }
    };
    double scheduledSeconds = 0, fixedSeconds = 0;
    for (auto _ : state) {
        scheduledSeconds += dspbench::seconds([&] { run(*scheduled); });
        fixedSeconds += dspbench::seconds([&] { run(*fixed); });
        benchmark::DoNotOptimize(out.data());
    }
    scheduler.stopTexts();
    state.counters["ratio"] = scheduledSeconds / fixedSeconds;
    state.counters["realtime_factor"] = double(state.iterations()) / scheduledSeconds;
}
BENCHMARK(BM_RdsSchedulerVsFixedGroups)->Unit(benchmark::kMillisecond);

} // namespace
