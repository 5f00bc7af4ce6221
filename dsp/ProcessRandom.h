#pragma once
// The process-wide pseudo-random generator of the processing paths.
//
// Blocks that need random numbers while audio runs (the reverb's wall
// dispersion, the loudness histogram's dither) share this one generator. It is
// lock-free: the C library's rand() takes a lock on every call, which a
// processing thread must not do.

#include <cstdint>

/// Largest value processRandom() returns (31 bits, as RAND_MAX on this platform).
inline constexpr std::int32_t kProcessRandomMax = 0x7fffffff;

/// The next value of the shared sequence, 0 .. kProcessRandomMax. Any thread;
/// never blocks, never allocates.
std::int32_t processRandom();

/// The next `count` values of the shared sequence into `out`, taken with one
/// step of the shared state: the values `count` calls of processRandom()
/// would return when no other thread draws in between. Any thread; never
/// blocks, never allocates.
void processRandomRun(std::int32_t* out, int count);

/// Restarts the shared sequence from `seed` (start-up, tests). Any thread.
void seedProcessRandom(std::uint32_t seed);
