#pragma once
// Shared pieces of the settings-pass benchmarks: a parameter set over a fresh
// instance in a home of its own, cursors into its tree, the groups' places
// and the time-per-element counter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/sync/ParamCursor.h"
#include "platform/Fft.h"

namespace passbench {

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

    std::string home;
    std::unique_ptr<Common> common;
    std::unique_ptr<ParSet> set;
};

/// Reports the time per element of `elements` walked in every iteration.
inline void perElement(benchmark::State& state, std::size_t elements) {
    state.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations() * elements),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["elements"] = static_cast<double>(elements);
}

} // namespace passbench
