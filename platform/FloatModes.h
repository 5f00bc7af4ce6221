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

} // namespace platform
