#pragma once
// A short busy wait for a change another thread is about to make: cheaper
// than a sleep and a wake when the change comes within microseconds.

#include <chrono>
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

/// Calls `ready` until it returns true or `limit` has passed since `start`
/// (the clock is read only every 64 turns), pausing between calls. True when
/// `ready` returned true; it may have been called many times.
template <typename Ready>
bool spinUntil(Ready&& ready, std::chrono::steady_clock::time_point start,
               std::chrono::steady_clock::duration limit) {
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        spinPause();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() - start > limit)
            return false;
    }
}

} // namespace platform
