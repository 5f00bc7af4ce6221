#pragma once
// Transform counting for the benchmarks: the benchmark program is linked with
// the platform layer's transforms wrapped (bench/CMakeLists.txt), so every
// transform a block runs is counted on the thread that ran it. The processor
// itself has no counting.

#include <cstdint>

namespace fftcount {

/// The transforms one thread ran since it started.
struct Tally {
    static constexpr int kOrders = 17;  ///< power-of-two transforms of order 1..16
    static constexpr int kLengths = 8;  ///< distinct lengths of the other real DFTs
    std::uint64_t forward[kOrders] = {};
    std::uint64_t inverse[kOrders] = {};
    struct Dft {
        int length = 0;
        std::uint64_t forward = 0;
        std::uint64_t inverse = 0;
    } dft[kLengths];

    /// What `later` holds beyond this tally (the same thread's earlier snapshot).
    Tally since(const Tally& earlier) const;
    /// Adds `other` (the DFT lengths merged by length).
    void add(const Tally& other);
    std::uint64_t total() const;
};

/// The calling thread's tally (no allocation; a copy is a snapshot).
const Tally& threadTally();

} // namespace fftcount
