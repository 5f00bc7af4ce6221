#pragma once
// The phase offsets' table of a spec, and the calling thread's two transform scratch arrays, for
// the platform's own transforms built on the plain ones (platform/FftFourTimes.cpp). Each holds
// fftScratchFloats() floats, 64-byte aligned, made at the thread's first use
// (null when that failed). The inverse scratch holds what fftInverseUnscaled
// hands out and is overwritten by every inverse of order 7 and up; the
// forward scratch by every in-place forward of order 7 and up.

#include <cstddef>

namespace platform {
struct FftSpec;
}

namespace platform {

/// The four-times transforms' table of `spec`'s order N: cos and sin of
/// 2πkr/4N for k = 0..N/2, rows r = 1..3 (cos, then sin), `stride` floats
/// apart, 64-byte aligned. Null for a null spec, above order 12 or when it
/// could not be made.
const float* fftPhaseTable(const FftSpec* spec, int& stride);

float* fftInverseScratch();
float* fftForwardScratch();
std::size_t fftScratchFloats();

} // namespace platform
