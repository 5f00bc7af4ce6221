#include "dsp/ProcessRandom.h"

#include <atomic>

namespace {

// A Weyl sequence stepped with one atomic add, each value scrambled by the
// SplitMix64 finaliser: every caller gets its own step of the sequence
// without a lock or a retry loop.
std::atomic<std::uint64_t> state{0x853c49e6748fea9bULL};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

inline std::int32_t scrambled(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<std::int32_t>(z >> 33);
}

} // namespace

std::int32_t processRandom() {
    return scrambled(state.fetch_add(kGolden, std::memory_order_relaxed) + kGolden);
}

void processRandomRun(std::int32_t* out, int count) {
    if (count <= 0) {
        return;
    }
    std::uint64_t z = state.fetch_add(kGolden * static_cast<std::uint64_t>(count),
                                      std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        z += kGolden;
        out[i] = scrambled(z);
    }
}

void seedProcessRandom(std::uint32_t seed) { state.store(seed, std::memory_order_relaxed); }
