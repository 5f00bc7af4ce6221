// The sound-card layer on a real JACK server (dummy driver): the round-trip
// latency against the configured buffering, and the CPU time its threads take
// per second of audio (the overseer, the processing thread and PortAudio's
// JACK client thread that runs the callbacks).

#ifdef LUMIVOX_HAVE_JACK

#include "tests/audio_io/JackHarness.h"

#include "audio_io/SCConnection.h"
#include "audio_io/SCLoopbackInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCSplitter.h"
#include "audio_io/SoundCardLayer.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <fstream>
#include <map>

namespace {

/// CPU time of the process's threads whose names start with one of `names`,
/// per thread id, read from each thread's CPU clock (nanosecond resolution;
/// the tick counts of /proc advance only every 10 ms).
std::map<pid_t, double> threadCpuSeconds(std::initializer_list<const char*> names) {
    std::map<pid_t, double> seconds;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        return seconds;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream commFile(base + "/comm");
        std::string comm;
        std::getline(commFile, comm);
        bool wanted = false;
        for (const char* n : names) {
            wanted = wanted || comm.rfind(n, 0) == 0;
        }
        if (!wanted) {
            continue;
        }
        // The CPU clock of a thread by its id, as the kernel encodes it
        // (what pthread_getcpuclockid gives for a thread of ours).
        const pid_t tid = static_cast<pid_t>(std::stol(entry->d_name));
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0) {
            seconds[tid] = static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
        }
    }
    closedir(dir);
    return seconds;
}

/// CPU seconds the threads took between two readings (a thread that started
/// in between counts from zero).
double cpuBetween(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
    double total = 0.0;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        total += t - (was == before.end() ? 0.0 : was->second);
    }
    return total;
}

void BM_SoundCardLayerJackRoundTrip(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    // Enough audio that the threads' CPU time is many times the clock's
    // resolution and the scheduler's noise.
    const double seconds = 10.0;
    for (auto _ : state) {
        JackServer server;
        std::string why;
        if (!server.start(44100, period, why)) {
            state.SkipWithError(("JACK not available: " + why).c_str());
            return;
        }
        JackPeer peer;
        // An impulse every 0.5 s on the left channel.
        peer.source = [](int channel, long i) {
            return channel == 0 && i % 22050 == 0 ? 0.5f : 0.0f;
        };
        if (!peer.open(server.name, seconds)) {
            state.SkipWithError("the benchmark's JACK client could not connect");
            return;
        }
        SCManager manager;
        SoundCardLayer layer(manager);
        SCLoopbackInstance instance;
        instance.io().routeLatency[4] = 0.1f;
        layer.start();
        instance.startWorker();
        layer.attachInstance(instance, nullptr);
        instance.io().slowFadeIn = false;
        bool connected = false;
        for (int i = 0; i < 100 && !connected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connected = peer.connect("lumivox:in_", "lumivox:out_");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        const auto cpuBefore = threadCpuSeconds({"OverseerThread", "SCProcessingThr", "PortAudio"});
        peer.arm(0.1);
        while (peer.recorded() < static_cast<long>(peer.capture[0].size())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double cpu =
            cpuBetween(cpuBefore, threadCpuSeconds({"OverseerThread", "SCProcessingThr", "PortAudio"}));
        int offset = 0;
        if (SCSampleBuffers* set = layer.connection()->splitter(2)->target(0).active()) {
            offset = set->offset;
        }
        layer.detachInstance(std::chrono::seconds(5));
        instance.stopWorker();
        layer.stop();
        peer.close();
        server.stop();

        long lag = -1;
        for (long i = 0; i < static_cast<long>(peer.capture[0].size()) && lag < 0; ++i) {
            if (peer.capture[0][i] > 0.25f) {
                lag = i;
            }
        }
        // Configured: the output ring's target fill and one JACK period each way.
        const double configured = offset + 2.0 * period;
        state.counters["round_trip_frames"] = static_cast<double>(lag);
        state.counters["configured_frames"] = configured;
        state.counters["latency_ratio"] = lag >= 0 ? lag / configured : -1.0;
        state.counters["rtf"] = cpu > 0.0 ? seconds / cpu : 0.0;
        state.counters["xruns"] = peer.xruns.load();
    }
}
BENCHMARK(BM_SoundCardLayerJackRoundTrip)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

#endif
