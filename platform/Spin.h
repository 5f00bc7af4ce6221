#pragma once
// A short busy wait for a change another thread is about to make: cheaper
// than a sleep and a wake when the change comes within microseconds.

#include <chrono>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

/// Lets the other hardware thread of the core run while this one spins.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

/// Pause turns a thread waiting for another's hand-off spins at most before
/// it sleeps on the hand-off's semaphore. A turn takes about 33 ns on a
/// current server core (10 to 40 ns on others), so this is some 17 µs: it
/// covers an answer that is there already or comes within microseconds,
/// where a sleep and a wake would cost more than the spin. The chain's usual
/// waits for its helper run to tens or hundreds of microseconds, and a
/// thread that spun through them would burn a processor on nothing.
inline constexpr int kHandOffPauses = 512;

/// Calls `ready` until it returns true, `maxPauses` pause turns have passed,
/// or `limit` has passed since `start` (the clock is read only every 64
/// turns), pausing between calls. True when `ready` returned true; it may
/// have been called many times. A wait for a hand-off passes kHandOffPauses;
/// a look asked for by time alone (a helper told to look for its next job
/// for so long) passes none.
template <typename Ready>
bool spinUntil(Ready&& ready, std::chrono::steady_clock::time_point start,
               std::chrono::steady_clock::duration limit,
               int maxPauses = std::numeric_limits<int>::max()) {
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        if (i >= maxPauses)
            return false;
        spinPause();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() - start > limit)
            return false;
    }
}

} // namespace platform
