#pragma once
// Shared pieces of the settings-pass benchmarks: a parameter set over a fresh
// instance in a home of its own, cursors into its tree, the groups' places,
// the time-per-element counter, and the timing of a group's pass against
// the same pass over groups 1 and 2 in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/sync/ParamCursor.h"
#include "platform/Fft.h"

namespace passbench {

/// One pass's walk over a stretch of the tree of `elements` elements, run
/// once per iteration.
template <typename Walk> struct Timed {
    std::size_t elements;
    Walk walk;
};
template <typename Walk> Timed(std::size_t, Walk) -> Timed<Walk>;

/// A pass over one group (or over groups 1 and 2, one call per group).
using Pass = void (*)(ParSet&, Common&, ParamCursor&);
/// The visibility pass over one group.
using LevelPass = void (*)(ParSet&, ParamCursor&);

/// A parameter set over a fresh instance whose home is a temporary folder
/// named after `tag`, removed again at the end.
struct PassBenchSet {
    explicit PassBenchSet(const char* tag)
        : home((std::filesystem::temp_directory_path() /
                ("lumivox-bench-" + std::string(tag) + "-" + std::to_string(::getpid())))
                   .string()) {
        platform::initFftSpecs();
        std::filesystem::create_directories(home);
        common = std::make_unique<Common>(nullptr, false, home.c_str());
        set = std::make_unique<ParSet>(common.get(), nullptr, nullptr);
    }
    ~PassBenchSet() {
        set.reset();
        common.reset();
        std::filesystem::remove_all(home);
    }
    PassBenchSet(const PassBenchSet&) = delete;
    PassBenchSet& operator=(const PassBenchSet&) = delete;

    /// The elements of group `g` (0-based).
    std::size_t groupLength(int g) const { return static_cast<std::size_t>(set->groupLengths[g]); }
    /// The tree position of group `g`'s first element.
    std::size_t groupStart(int g) const {
        std::size_t n = 0;
        for (int k = 0; k < g; ++k)
            n += groupLength(k);
        return n;
    }
    /// The elements of the first two groups (configuration, inputs and outputs).
    std::size_t firstTwo() const { return groupStart(2); }
    /// A cursor on element `position` of the tree that ends at the settings'
    /// end, or at the tree's end with `wholeTree`.
    ParamCursor cursorAt(std::size_t position, bool wholeTree = false) const {
        ParamCursor cursor(set->ordered(), wholeTree ? set->ordered().size()
                                                     : static_cast<std::size_t>(set->settingsEnd));
        cursor.skip(position);
        return cursor;
    }

    /// `passes` run one after another from element `from` of the tree,
    /// counted as `elements` elements.
    template <typename... Passes>
    auto walkFrom(std::size_t from, std::size_t elements, Passes... passes) {
        return Timed{elements, [this, from, passes...] {
                         ParamCursor cursor = cursorAt(from, true);
                         (run(passes, cursor), ...);
                     }};
    }
    /// A pass over groups 1 and 2 (one call per group), from element `from`.
    template <typename P> auto firstTwoWalk(P configuration, P inputOutput, std::size_t from = 0) {
        return walkFrom(from, firstTwo() - from, configuration, inputOutput);
    }
    /// A pass over the whole of group `g` (0-based).
    template <typename P> auto groupWalk(int g, P pass) {
        return walkFrom(groupStart(g), groupLength(g), pass);
    }

    std::string home;
    std::unique_ptr<Common> common;
    std::unique_ptr<ParSet> set;

private:
    void run(Pass pass, ParamCursor& cursor) { pass(*set, *common, cursor); }
    void run(LevelPass pass, ParamCursor& cursor) { pass(*set, cursor); }
};

/// Reports the time per element of `elements` walked in every iteration.
inline void perElement(benchmark::State& state, std::size_t elements) {
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations() * elements),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["elements"] = static_cast<double>(elements);
}

/// The aim of every group's passes: at most this many times the time per
/// element of the same pass over groups 1 and 2.
inline constexpr double kRatioLimit = 1.5;

/// Times `reference` (the same pass over groups 1 and 2) and `measured` one
/// after the other in every iteration, after `between` (untimed: a slider
/// move, say), and reports both per element and their ratio. A run above
/// `limit` times the reference is reported as an error naming `what`.
template <typename Between, typename Reference, typename Measured>
void againstFirstTwo(benchmark::State& state, const char* what, Between&& between,
                     const Timed<Reference>& reference, const Timed<Measured>& measured,
                     double limit = kRatioLimit) {
    using Clock = std::chrono::steady_clock;
    // Warm: the first walks look up the ids of later groups and set texts.
    for (int k = 0; k < 8; ++k) {
        between();
        reference.walk();
        measured.walk();
    }
    double referenceSeconds = 0.0, measuredSeconds = 0.0;
    for (auto _ : state) {
        between();
        const auto t0 = Clock::now();
        reference.walk();
        const auto t1 = Clock::now();
        measured.walk();
        const auto t2 = Clock::now();
        referenceSeconds += std::chrono::duration<double>(t1 - t0).count();
        measuredSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    const double referenceNs = referenceSeconds / n / static_cast<double>(reference.elements) * 1e9;
    const double measuredNs = measuredSeconds / n / static_cast<double>(measured.elements) * 1e9;
    const double ratio = referenceNs > 0.0 ? measuredNs / referenceNs : 0.0;
    state.counters["groups_1_2_ns_per_element"] = referenceNs;
    state.counters["ns_per_element"] = measuredNs;
    state.counters["ratio"] = ratio;
    state.counters["elements"] = static_cast<double>(measured.elements);
    // The first, short runs only size the measured one (an error would end
    // the benchmark on a cold, short run): a tenth of a second of walks is
    // a measurement.
    if (ratio > limit && referenceSeconds + measuredSeconds >= 0.1) {
        char why[240];
        std::snprintf(why, sizeof why,
                      "%s takes %.1f ns per element, more than %.2gx the %.1f ns of groups 1 and 2",
                      what, measuredNs, limit, referenceNs);
        state.SkipWithError(why);
    }
}

/// againstFirstTwo with nothing done between two iterations.
template <typename Reference, typename Measured>
void againstFirstTwo(benchmark::State& state, const char* what, const Timed<Reference>& reference,
                     const Timed<Measured>& measured, double limit = kRatioLimit) {
    againstFirstTwo(
        state, what, [] {}, reference, measured, limit);
}

} // namespace passbench
