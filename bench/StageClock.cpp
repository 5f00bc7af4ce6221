/*
 * Turns the stage times collected by several threads' clocks into printed tables, and reads or
 * sets the Linux scheduling conditions that such timings depend on. Both table printers first
 * merge the threads' rows by label, then scale them to milliseconds per second of audio, so that
 * runs of different length can be compared. The single table also sets each stage's CPU time
 * against floor times for the transforms it ran, and hands the summed floors back to the caller.
 * The clocks are read without a lock, so the measured threads should have finished recording
 * before a table is printed.
 */
#include "StageClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <filesystem>
#include <fstream>
#include <vector>

namespace stageclock {

// Sums the waits of the threads alive at the moment of the call, each counted since that thread
// began. The wait during a stretch of work is therefore the difference of two readings.
double runQueueSeconds() {
    // Each thread's schedstat: time run, time waited on a run queue (both in
    // nanoseconds), time slices.
    double waited = 0.0;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty range, and
    // the result is 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long run = 0, wait = 0;
        // A thread may end between the listing and the read; its numbers then fail to parse and it
        // is left out. A wait of 2500000 ns adds 0.0025 s.
        if (stat >> run >> wait)
            waited += 1e-9 * static_cast<double>(wait);
    }
    return waited;
}

// Picks a CPU, in this order: the one named in the environment, the single one the process is
// already confined to, or the one it is running on now. Returns its number, or -1 if the choice is
// out of range or some thread could not be moved. Threads created afterwards inherit the mask of
// the thread that creates them.
int pinProcessToOneCpu() {
    int cpu = -1;
    // An empty variable counts as not set.
    if (const char* chosen = std::getenv("LUMIVOX_BENCH_CPU"); chosen != nullptr && *chosen != 0) {
        cpu = std::atoi(chosen);
    } else {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        // A process already confined to CPU 3, for example, has a mask with that one bit, and the
        // loop below finds 3.
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 1) {
            for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i) {
                if (CPU_ISSET(i, &allowed))
                    cpu = i;
            }
        } else {
            cpu = sched_getcpu();
        }
    }
    // Also catches the -1 of a failed sched_getcpu, before the number is used as a bit index in
    // the set.
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    bool pinned = true;
    std::error_code error;
    // Affinity belongs to a thread and not to the process on Linux, so each existing thread is set
    // by its id, which is the name of its directory.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const int tid = std::atoi(task.path().filename().c_str());
        // The call stands before `pinned` in the condition, so the remaining threads are still
        // tried after one has failed.
        pinned = sched_setaffinity(tid, sizeof one, &one) == 0 && pinned;
    }
    // A result of -1 does not mean that nothing changed: some threads may have been pinned before
    // or after the one that failed.
    return pinned && !error ? cpu : -1;
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    // The first number in the file is the one-minute average; an unreadable file gives 0.
    return in >> load ? load : 0.0;
}

namespace {

/// Each thread's stage CPU and wall time and its order-point waits, then the
/// waits of every thread by point, the longest first (per second of audio).
void printThreadsAndWaits(const StageClock* clocks, int count, double perAudio) {
    std::printf("  %-24s %10s %10s %10s\n", "chain thread", "CPU ms", "wall ms", "waits ms");
    std::vector<PointWait> byPoint(StageClock::kPoints);
    for (int c = 0; c < count; ++c) {
        double cpu = 0.0, wall = 0.0, waits = 0.0;
        for (int i = 0; i < clocks[c].rowCount; ++i) {
            cpu += clocks[c].rows[i].cpu;
            wall += clocks[c].rows[i].wall;
        }
        for (int k = 0; k < StageClock::kPoints; ++k) {
            waits += clocks[c].points[k].wall;
            // Added before the check on wall time below, so a thread without stage time gets no
            // line of its own but its waits still count here.
            byPoint[k].wall += clocks[c].points[k].wall;
            byPoint[k].calls += clocks[c].points[k].calls;
        }
        if (wall > 0.0)
            std::printf("  %-24d %10.3f %10.3f %10.3f\n", c, cpu * perAudio, wall * perAudio,
                        waits * perAudio);
    }
    std::vector<int> order;
    for (int k = 0; k < StageClock::kPoints; ++k) {
        // Points under 0.05 ms per second of audio are dropped: over 10 s of audio, a total wait
        // of 0.4 ms comes to 0.04 and is not shown.
        if (byPoint[k].wall * perAudio >= 0.05)
            order.push_back(k);
    }
    // Indices are sorted instead of the entries, because the index is the point's number and is
    // printed as its name.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return byPoint[a].wall > byPoint[b].wall; });
    if (order.empty())
        return;
    std::printf("  %-24s %10s %10s\n", "wait at order point", "wall ms", "calls");
    for (int k : order)
        std::printf("  %-24d %10.3f %10ld\n", k, byPoint[k].wall * perAudio, byPoint[k].calls);
}

/// The stages of every thread, merged by label.
std::vector<StageRow> mergedRows(const StageClock* clocks, int count) {
    std::vector<StageRow> rows;
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < clocks[c].rowCount; ++i) {
            const StageRow& r = clocks[c].rows[i];
            // Labels are compared by their text, so rows from different threads meet even if their
            // strings lie at different addresses.
            auto it = std::find_if(rows.begin(), rows.end(), [&](const StageRow& m) {
                return std::strcmp(m.label, r.label) == 0;
            });
            if (it == rows.end()) {
                rows.push_back(r);
            } else {
                it->cpu += r.cpu;
                it->wall += r.wall;
                it->fft.add(r.fft);
            }
        }
    }
    return rows;
}

/// The label without the main chain's prefix.
const char* shortName(const char* label) {
    // The prefix is nine characters long; the result points into the label itself, so it lives
    // only as long as the label does.
    return std::strncmp(label, "Chain_HQ ", 9) == 0 ? label + 9 : label;
}

/// A stage's transforms per second of audio by size (2^order: count), under
/// its row.
void printTransformSizes(const fftcount::Tally& t, double audioSeconds) {
    std::printf("  %-24s", "");
    // 4800 transforms of order 10 over 10 s of audio print as "1024:480".
    for (int order = 1; order < fftcount::Tally::kOrders; ++order) {
        const std::uint64_t n = t.ofOrder(order);
        if (n > 0)
            std::printf(" %d:%.0f", 1 << order, static_cast<double>(n) / audioSeconds);
    }
    for (const fftcount::Tally::Dft& d : t.dft) {
        if (d.length > 0 && d.total() > 0)
            std::printf(" dft %d:%.0f", d.length, static_cast<double>(d.total()) / audioSeconds);
    }
    std::printf("\n");
}

} // namespace

// `processCpu`, `entryCpu` and the rows are all CPU seconds over the whole run. A negative
// `entryCpu` means that the entry thread was not measured, and the remainder is then printed as
// one line. The returned floors are seconds per second of audio, not milliseconds.
TableFloors printTable(const char* title, const StageClock* clocks, int count, double processCpu,
                       double audioSeconds, double entryCpu) {
    std::vector<StageRow> rows = mergedRows(clocks, count);
    fftcount::Tally all;
    double stages = 0.0;
    for (const StageRow& r : rows) {
        all.add(r.fft);
        stages += r.cpu;
    }
    // Built once from the transforms of all stages together, then asked for each row's share.
    const fftcount::FloorTimes times(all);
    std::sort(rows.begin(), rows.end(),
              [](const StageRow& a, const StageRow& b) { return a.cpu > b.cpu; });
    // Seconds over the run become milliseconds per second of audio: 0.5 s of CPU over 10 s of
    // audio gives a factor of 100 and prints 50.
    const double perAudio = 1000.0 / std::max(audioSeconds, 1e-9);
    std::printf("\n%s: per second of audio\n", title);
    // "floor" is the older unit per size, "kind floor" times each kind of
    // transform the stage ran on its own.
    std::printf("  %-24s %10s %12s %10s %8s %10s %8s %10s\n", "stage", "CPU ms", "transforms",
                "floor ms", "ratio", "kind ms", "ratio", "wall ms");
    TableFloors floors;
    for (const StageRow& r : rows) {
        // A row skipped here is already in `stages`, so the remainder lines stay right, but its
        // floors are not added to the sums.
        if (r.cpu * perAudio < 0.005)
            continue;
        const char* name = shortName(r.label);
        const double floor = times.byOrder(r.fft), kindFloor = times.byKind(r.fft);
        floors.byOrder += floor;
        floors.byKind += kindFloor;
        const double transforms = static_cast<double>(r.fft.total()) / audioSeconds;
        // Without both floors there is nothing to divide by, so the row shows dashes.
        if (floor > 0.0 && kindFloor > 0.0) {
            std::printf("  %-24s %10.3f %12.0f %10.3f %8.2f %10.3f %8.2f %10.3f\n", name,
                        r.cpu * perAudio, transforms, floor * perAudio, r.cpu / floor,
                        kindFloor * perAudio, r.cpu / kindFloor, r.wall * perAudio);
            printTransformSizes(r.fft, audioSeconds);
        } else {
            std::printf("  %-24s %10.3f %12s %10s %8s %10s %8s %10.3f\n", name, r.cpu * perAudio,
                        "-", "-", "-", "-", "-", r.wall * perAudio);
        }
    }
    if (entryCpu >= 0.0) {
        std::printf("  %-24s %10.3f\n", "(entry thread)", entryCpu * perAudio);
        // With 5 s for the process, 3 s in stages and 1.5 s in the entry thread, 0.5 s is left for
        // the others. The subtraction relies on the entry thread's time not being part of any
        // stage.
        std::printf("  %-24s %10.3f\n", "(other threads)",
                    (processCpu - stages - entryCpu) * perAudio);
    } else {
        std::printf("  %-24s %10.3f\n", "(outside the stages)", (processCpu - stages) * perAudio);
    }
    // The ratios here use the CPU time of the whole process, including work outside the stages.
    std::printf("  %-24s %10.3f %12.0f %10.3f %8.2f %10.3f %8.2f\n", "all",
                processCpu * perAudio, static_cast<double>(all.total()) / audioSeconds,
                floors.byOrder * perAudio, floors.byOrder > 0.0 ? processCpu / floors.byOrder : 0.0,
                floors.byKind * perAudio, floors.byKind > 0.0 ? processCpu / floors.byKind : 0.0);
    printThreadsAndWaits(clocks, count, perAudio);
    std::fflush(stdout);
    // Scaled only now, because the lines above need the sums over the whole run.
    floors.byOrder /= std::max(audioSeconds, 1e-9);
    floors.byKind /= std::max(audioSeconds, 1e-9);
    return floors;
}

// Compares two runs stage by stage. `count` is the number of clocks in both arrays, and each run
// is scaled by its own length of audio.
void printComparison(const char* title, const StageClock* clocksA, double audioA,
                     const StageClock* clocksB, double audioB, int count) {
    const std::vector<StageRow> a = mergedRows(clocksA, count);
    const std::vector<StageRow> b = mergedRows(clocksB, count);
    struct Line {
        const char* label;
        double cpuA, cpuB, wallA, wallB; // per second of audio
    };
    const double perA = 1000.0 / std::max(audioA, 1e-9), perB = 1000.0 / std::max(audioB, 1e-9);
    std::vector<Line> lines;
    for (const StageRow& r : a)
        lines.push_back({r.label, r.cpu * perA, 0.0, r.wall * perA, 0.0});
    for (const StageRow& r : b) {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const Line& l) { return std::strcmp(l.label, r.label) == 0; });
        // A stage found only in b gets a line with zeros for a; the iterator is taken from insert
        // because growing the vector invalidates the old one.
        if (it == lines.end())
            it = lines.insert(lines.end(), Line{r.label, 0.0, 0.0, 0.0, 0.0});
        it->cpuB = r.cpu * perB;
        it->wallB = r.wall * perB;
    }
    // The stages that grew the most first.
    std::sort(lines.begin(), lines.end(),
              [](const Line& x, const Line& y) { return x.cpuB - x.cpuA > y.cpuB - y.cpuA; });
    std::printf("\n%s: CPU per second of audio, a against b\n", title);
    std::printf("  %-24s %10s %10s %10s %8s %10s %10s\n", "stage", "CPU ms a", "CPU ms b", "b - a",
                "b / a", "wall ms a", "wall ms b");
    double sumA = 0.0, sumB = 0.0;
    for (const Line& l : lines) {
        // Summed before the small rows are skipped, so the totals cover every stage.
        sumA += l.cpuA;
        sumB += l.cpuB;
        // The larger of the two decides, so a stage that falls from 2 ms to nothing is still
        // listed.
        if (std::max(l.cpuA, l.cpuB) < 0.005)
            continue;
        std::printf("  %-24s %10.3f %10.3f %10.3f %8.3f %10.3f %10.3f\n", shortName(l.label),
                    l.cpuA, l.cpuB, l.cpuB - l.cpuA, l.cpuA > 0.0 ? l.cpuB / l.cpuA : 0.0, l.wallA,
                    l.wallB);
    }
    std::printf("  %-24s %10.3f %10.3f %10.3f %8.3f\n", "all stages", sumA, sumB, sumB - sumA,
                sumA > 0.0 ? sumB / sumA : 0.0);
    std::fflush(stdout);
}

} // namespace stageclock
