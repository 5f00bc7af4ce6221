#pragma once
// Transform counting for the benchmarks: the benchmark program is linked with
// the platform layer's transforms wrapped (bench/CMakeLists.txt), so every
// transform a block runs is counted on the thread that ran it, by the kind
// of transform it was. The processor itself has no counting.
//
// The FFT floor of a run is what its transforms alone cost: for each kind
// and size the run counted, the count times FFTW's time per transform of
// that kind and size, measured now (FloorTimes).

#include <benchmark/benchmark.h>

#include <cstdint>

namespace platform {
struct FftSpec;
}

namespace fftcount {

/// The kinds of power-of-two transform the platform runs, each on its own
/// plan: the out-of-place forward, the in-place forward, the inverse that
/// keeps its input (out of place) and the in-place inverse, on arrays with
/// FFTW's SIMD alignment or (plus kUnaligned) without it.
enum Kind : int {
    kForward = 0,
    kForwardInPlace = 1,
    kInverseKeepingInput = 2,
    kInverseInPlace = 3,
    kUnaligned = 4,
    kKinds = 8,
};

/// The kinds of transform of the other real DFTs (always out of place):
/// forward or inverse, plus kDftUnaligned.
enum DftKind : int {
    kDftForward = 0,
    kDftInverse = 1,
    kDftUnaligned = 2,
    kDftKinds = 4,
};

/// A kind's name for tables ("forward", "inverse in place, unaligned", ...).
const char* kindName(int kind);

/// The transforms one thread ran since it started.
struct Tally {
    static constexpr int kOrders = 17;  ///< power-of-two transforms of order 1..16
    static constexpr int kLengths = 8;  ///< distinct lengths of the other real DFTs
    std::uint64_t count[kOrders][kKinds] = {};
    struct Dft {
        int length = 0;
        std::uint64_t count[kDftKinds] = {};
        std::uint64_t total() const;
    } dft[kLengths];

    /// What this tally holds beyond `earlier` (the same thread's earlier snapshot).
    Tally since(const Tally& earlier) const;
    /// Adds `other` (the DFT lengths merged by length).
    void add(const Tally& other);
    /// Transforms of order `order`, of every kind.
    std::uint64_t ofOrder(int order) const;
    std::uint64_t total() const;
};

/// The calling thread's tally (no allocation; a copy is a snapshot).
const Tally& threadTally();

/// FFTW's time per transform (seconds) of every kind and size a tally holds,
/// measured on the shared plans when built. Every kind is timed the same
/// way: the median of nine bursts of 400 transforms, on arrays of the
/// transform's own size that stay in cache. Not for audio threads.
struct FloorTimes {
    explicit FloorTimes(const Tally& used);

    /// The floor of `tally` by kind: each kind's count times its own time.
    double byKind(const Tally& tally) const;
    /// The floor of `tally` in the older single unit per size: every
    /// transform of an order at the mean of an aligned out-of-place forward
    /// and an aligned in-place inverse (dspbench::transformSeconds), every
    /// DFT at the mean of its aligned forward and inverse.
    double byOrder(const Tally& tally) const;

    double kind[Tally::kOrders][kKinds] = {};
    double order[Tally::kOrders] = {};
    int dftLength[Tally::kLengths] = {};
    double dftKind[Tally::kLengths][kDftKinds] = {};
};

/// Both floors of one run's transforms, in seconds.
struct Floors {
    double byKind = 0.0;
    double byOrder = 0.0;
    double transforms = 0.0;
};

/// Times what `ran` holds (FloorTimes) and returns its floors.
Floors floorsOf(const Tally& ran);

/// Sets the counter "kind_floor_ratio" of a benchmark: `spent` seconds
/// against the floor by kind of `ran`, the transforms those seconds made.
/// Returns the floors.
Floors setKindFloorRatio(benchmark::State& state, const Tally& ran, double spent);

/// Repeated inputs, to find transforms that compute what was computed
/// before: with LUMIVOX_BENCH_FFT_REPEATS=<file> in the environment, each
/// power-of-two transform's input is compared (by a 64-bit hash of its
/// floats) with the inputs of the same thread's last 2,048 transforms of the
/// same direction and size, and at the program's end <file> gets, per pair of
/// call sites, the floats of the transforms that repeated one, as lines
/// "repeat <floats> at <offsets> after <offsets>", and the floats of
/// transforms whose input was all zeros ("zero <floats> at <offsets>"). The
/// offsets are the callers' return addresses inside their modules, for
/// `addr2line -f -C -i -e lumivox_bench`. Timings are not representative
/// while it runs; without the variable nothing is compared.
void noteInput(bool inverse, const platform::FftSpec* spec, const float* data);

/// While one lives, the calling thread's transforms are not counted: the
/// floor timings' own transforms stay out of the tallies they time.
class Uncounted {
public:
    Uncounted();
    ~Uncounted();
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;
};

/// A snapshot of the calling thread's tally, and what the thread ran since.
class Window {
public:
    Window() : start_(threadTally()) {}
    Tally ran() const { return threadTally().since(start_); }

private:
    Tally start_;
};

} // namespace fftcount
