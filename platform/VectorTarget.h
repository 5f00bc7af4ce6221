#pragma once
// The target attribute of the AVX2 forms.

/// Marks a function that uses 256-bit AVX2 instructions. Such functions are
/// called only when the program has found AVX2 and wants it; the rest of the
/// program is built for the baseline processor (whole files are never built
/// with -mavx2, so the inline functions of shared headers keep their baseline
/// code). The build has no fused multiply-add here either: the forms keep the
/// plain floats.
#define LUMIVOX_AVX2 __attribute__((target("avx2")))
