#pragma once
// The processor's floating-point modes for the calling thread.

#include <xmmintrin.h>

namespace platform {

/// Denormal samples in long filter tails cost a hundred times a normal one:
/// from here on the calling thread flushes denormal results to zero (FTZ)
/// and reads denormal operands as zero (DAZ).
inline void flushDenormalsToZero() {
    _mm_setcsr(_mm_getcsr() | 0x8040u);
}

/// Whether the calling thread rounds to nearest and flushes both denormal
/// results and denormal operands to zero, or neither: the two modes the
/// program's threads run in (flushDenormalsToZero() sets the one).
inline bool nearestWithBothFlushesOrNone() {
    const unsigned csr = _mm_getcsr();
    const unsigned flush = csr & 0x8040u; // results, operands
    return (csr & 0x6000u) == 0u && (flush == 0u || flush == 0x8040u);
}

} // namespace platform
