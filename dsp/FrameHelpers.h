#pragma once
// Data movers between interleaved stereo, channel arrays, stereo spectra and
// planar blocks, and the windowed frame copy and overlap-add steps.
//
// Each mover has a plain and an SSE2 variant. The SSE2 variants need 16-byte
// aligned buffers (every 64-byte aligned buffer and every 4,224-float plane
// is) and move whole groups: the sample movers count / 4 groups of four frames
// (nothing below 4), the spectrum movers N/4 + 1 pairs of bins (bins 0 ..
// N/2 + 1, so a stereo spectrum buffer needs room for 2N + 8 floats and a
// channel spectrum for N + 4). Both variants give the same first N/2 + 1 bins.
// All of these are for any thread, touch only the buffers given and never
// allocate.

// --- split / merge samples (frames = stereo frames) ---

/// Interleaved stereo `in` into `left` and `right` (any frame count).
void deinterleaveStereo(const float* in, float* left, float* right, int frames);
/// As deinterleaveStereo, whole groups of four frames only.
void deinterleaveStereoSse2(const float* in, float* left, float* right, int frames);
/// `left` and `right` into interleaved stereo `out` (any frame count).
void interleaveStereo(const float* left, const float* right, float* out, int frames);
/// As interleaveStereo, whole groups of four frames only.
void interleaveStereoSse2(const float* left, const float* right, float* out, int frames);

// --- merge / split spectra (n = transform length N) ---

/// Two packed spectra (N + 2 floats) into 16-byte stereo bins (L re, L im,
/// R re, R im) for bins 0 .. N/2.
void interleaveSpectra(const float* left, const float* right, float* out, int n);
/// As interleaveSpectra, two bins at a time (bins 0 .. N/2 + 1).
void interleaveSpectraSse2(const float* left, const float* right, float* out, int n);
/// 16-byte stereo bins into two packed spectra, bins 0 .. N/2.
void deinterleaveSpectra(const float* in, float* left, float* right, int n);
/// As deinterleaveSpectra, two bins at a time (bins 0 .. N/2 + 1).
void deinterleaveSpectraSse2(const float* in, float* left, float* right, int n);

// --- the same choices, picked by the process-wide vector flag ---
// These read the flag once and, on the vector path, finish a frame count that
// is not a multiple of four with the plain mover, so both paths move exactly
// the same floats.

/// Split samples with the chosen variant (all `frames`; eight frames at a
/// time on the AVX2 paths).
void splitSamples(const float* in, float* left, float* right, int frames);
/// Merge samples with the chosen variant (all `frames`; eight frames at a
/// time on the AVX2 paths).
void mergeSamples(const float* left, const float* right, float* out, int frames);

// --- planar blocks (planes of 4,224 floats) ---

/// Planar block into interleaved stereo. One channel goes to both sides of
/// each pair; otherwise the planes at 0 and 4,224 are merged.
void planarToInterleavedStereo(const float* planar, float* interleaved, int channels, int frames);
/// Interleaved stereo into a planar block. One channel receives the mono mix
/// (left + right) × 0.5; otherwise the pairs are split into the planes at 0
/// and 4,224.
void interleavedStereoToPlanar(const float* interleaved, float* planar, int channels, int frames);

// --- windowed frame steps (lengths in floats) ---

/// Copies L floats; the first `edge` are multiplied by `window` when
/// `windowHead` is set, the last `edge` when `windowTail` is set. The window
/// is indexed by frame position. Where head and tail overlap (L ≤ 2·edge) the
/// tail, written last, wins.
void copyWithEdgeWindows(float* dst, const float* src, int length, int edge, bool windowHead,
                         bool windowTail, const float* window);
/// As copyWithEdgeWindows (note the argument order), except that with
/// `addHead` set the head is added: dst[i] += window[i] × src[i] for i < edge.
void overlapAddWithEdgeWindows(const float* src, float* dst, int length, int edge, bool addHead,
                               bool windowTail, const float* window);
/// 75 % overlap-add with two windows: dst[i] += A[i] × src[i] × B[i] for the
/// first 3L/4 floats (none with `firstFrame`), dst[i] = A[i] × src[i] × B[i]
/// for the rest. The caller shifts dst by the hop L/4 between frames.
void overlapAddDoubleWindowed(const float* src, float* dst, int length, bool firstFrame,
                              const float* windowA, const float* windowB);

// --- spectrum interpolation ---

/// Zeroes a packed real spectrum of N points above its Nyquist bin (from
/// float N + 2) up to the end of a spectrum of factor × N points (float
/// factor·N + 1), so that an inverse transform of factor × N points
/// interpolates the frame by the factor.
void zeroPadSpectrum(int n, int factor, float* spectrum);
/// As zeroPadSpectrum, clearing in 16-byte blocks (16-byte aligned spectrum).
void zeroPadSpectrumSse2(int n, int factor, float* spectrum);
