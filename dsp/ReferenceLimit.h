#pragma once
// Spectral limits of one signal against a reference: per bin of a packed
// spectrum, and over short overlapping frames of a block.
//
// Both are for any thread and never allocate; the caller hands in the work
// space.

/// |bin| of the first `bins` complex bins of the packed spectrum `spectrum`
/// into `magnitudes` (rounded as the plain sqrt(re² + im²)), at the widths
/// the vector flags allow.
void binMagnitudes(const float* spectrum, int bins, float* magnitudes);

/// Multiplies the real and the imaginary value of the first `bins` complex bins of `spectrum` by
/// `factors`, four bins at a time.
void scaleBins(float* spectrum, int bins, const float* factors);

/// For each of the first `bins` complex bins of the packed spectrum `spectrum`
/// (in place): gain = min((|reference bin| + 1e-8) × factor / (|bin| + 1e-8), 1),
/// applied to the real and the imaginary value of the bin. Four bins at a
/// time, eight with the AVX2 forms on; every path gives the plain floats.
void limitSpectrumToReference(int bins, float* spectrum, const float* reference, float factor);

/// Short-time limit of `signal` against `reference` (both `length` samples,
/// `length` ≥ 256): 256-sample frames at a 128-sample hop, each windowed at
/// its inner edges with `window` (256 values, the square root of a
/// raised-cosine pair, so that analysis and synthesis overlap-add to 1),
/// transformed, its bins limited to `factor` × the reference frame's bins,
/// transformed back and overlap-added into `result` (`length` samples; it
/// may be `signal`'s copy but not `signal` itself). `work` holds 2 × 272
/// floats, 64-byte aligned so that the transforms run on aligned frames.
/// A length below 256 copies `signal` into `result`.
void spectralLimitToReference(float* work, int length, const float* signal, const float* reference,
                              float* result, const float* window, float factor);
