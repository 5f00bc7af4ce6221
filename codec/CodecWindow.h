#pragma once
// The codec's overlap windows, one object per frame geometry.
//
// A frame has N samples (`FrameLength`); its first and last R samples
// (`RiseLength`) are tapered and consecutive frames overlap by R, so frames
// advance by N - R. Each object holds, computed once by its constructor:
//
//   analysis               Hann edges (half a Hann of period 2R per edge), 1 between;
//   synthesis              W / analysis, where W is the product window: Hann edges
//                          raised to the power 1.71, scaled and completed by
//                          complements so that at the hop W[j] + W[j + N - R] is
//                          exactly 1 in single precision;
//   inverseProduct         1 / max(analysis x synthesis, 1e-5);
//   inverseAnalysisSquare  1 / max(analysis^2, 1e-5);
//   analysisSum, analysisSquareSum.
//
// All four tables are exactly 1.0 on [R, N - R), so every routine touches only
// the 2R edge samples of a frame. The arithmetic (double-precision Hann edges
// rounded once, single-precision power edges, the order of every sum) is part
// of what a receiver reproduces, so it is spelled out step by step below.
//
// The object allocates nothing and is written only by its constructor: once
// built, any number of threads may use it without a lock. The large sizes
// (N = 32,768 is half a megabyte) belong on the heap, inside their owner.
//
// Other names for the same things: analysisWindow = analysis, synthesisWindow
// = synthesis, inverseCombinedWindow = inverseProduct, ...Rows = ...Planes,
// compensateWindowStart = unwindowStart.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace codec {

/// The value at `index` of a raised-cosine bell of `length` samples, raised to
/// `exponent`, never below 1e-13; every step rounded to single precision with
/// the C library's single-precision cosine and power.
float raisedCosinePower(std::int32_t index, std::int32_t length, float exponent);

/// Five planes of 32,768 floats, one after another. A window's plane routines
/// treat the same edge positions of all five; the rest of each plane is left
/// alone.
struct CodecPlaneBlock {
    static constexpr std::size_t kPlanes = 5;
    static constexpr std::size_t kPlaneLength = 32768;
    float planes[kPlanes][kPlaneLength];
};

template <int RiseLength, int FrameLength> class alignas(64) CodecWindow {
public:
    static constexpr int R = RiseLength;
    static constexpr int N = FrameLength;
    static constexpr int kHop = N - R;
    static_assert(R > 0 && R % 2 == 0, "the edge length is even");
    static_assert(2 * R <= N, "the two edges must not overlap");
    static_assert(N <= static_cast<int>(CodecPlaneBlock::kPlaneLength), "a frame fits a plane");

    CodecWindow();

    /// The product window W (N floats) that analysis x synthesis reproduces:
    /// what the constructor divides by the analysis window. Not for audio
    /// threads (transcendental functions).
    static void productWindow(float* w);

    /// Multiplies the edges of `frame` (N floats) by `analysis`.
    void applyAnalysisWindow(float* frame) const { applyWindow(frame, analysis); }
    /// Multiplies the edges of `frame` by `synthesis`.
    void applySynthesisWindow(float* frame) const { applyWindow(frame, synthesis); }
    /// Multiplies the edges of `frame` by the caller's `table` (N floats, only
    /// its edge entries are read). Frame and table must not overlap.
    static void applyWindow(float* frame, const float* table) {
        for (int i = 0; i < R; ++i)
            frame[i] *= table[i];
        for (int i = N - R; i < N; ++i)
            frame[i] *= table[i];
    }

    void applyAnalysisWindowPlanes(CodecPlaneBlock& block) const {
        applyWindowPlanes(block, analysis);
    }
    void applySynthesisWindowPlanes(CodecPlaneBlock& block) const {
        applyWindowPlanes(block, synthesis);
    }
    /// The edges of all five planes by one table. Each table value is read
    /// once, before any plane is written at its position, so the table may be
    /// one of the block's own planes.
    static void applyWindowPlanes(CodecPlaneBlock& block, const float* table) {
        for (int i = 0; i < R; ++i)
            multiplyPlanes(block, i, table[i]);
        for (int i = N - R; i < N; ++i)
            multiplyPlanes(block, i, table[i]);
    }

    /// Divides the product window out of the first min(count, R) samples and
    /// limits each to [-1, 1]; NaN becomes -1 (both tests fail for it). The
    /// table value is read before the sample is written, in ascending order.
    void unwindowStart(float* samples, std::uint64_t count) const {
        const std::uint64_t m = count < static_cast<std::uint64_t>(R) ? count : R;
        for (std::uint64_t i = 0; i < m; ++i) {
            const float x = samples[i] * inverseProduct[i];
            const float y = x > 1.0f ? 1.0f : x;
            samples[i] = y > -1.0f ? y : -1.0f;
        }
    }

    float analysisSum = 0.0f;
    float analysisSquareSum = 0.0f;
    alignas(64) float analysis[N];
    alignas(64) float synthesis[N];
    alignas(64) float inverseProduct[N];
    alignas(64) float inverseAnalysisSquare[N];

private:
    static void multiplyPlanes(CodecPlaneBlock& block, int i, float w) {
        for (std::size_t p = 0; p < CodecPlaneBlock::kPlanes; ++p)
            block.planes[p][i] *= w;
    }
};

template <int RiseLength, int FrameLength>
void CodecWindow<RiseLength, FrameLength>::productWindow(float* w) {
    constexpr float kExponent = 1.71f;
    for (int i = 0; i < N; ++i)
        w[i] = 1.0f;
    // The divisor: the two bell values either side of the edge's centre, so
    // the computed quarter and its complement meet without a step.
    const float c =
        raisedCosinePower(R / 2 - 1, 2 * R, kExponent) + raisedCosinePower(R / 2, 2 * R, kExponent);
    // The outer quarters from the bell itself; the last quarter from its own
    // argument (3R/2 .. 2R - 1), not mirrored from the first.
    for (int k = 0; k < R / 2; ++k)
        w[k] = raisedCosinePower(k, 2 * R, kExponent) / c;
    for (int s = R / 2; s < R; ++s)
        w[N - R + s] = raisedCosinePower(R + s, 2 * R, kExponent) / c;
    // The inner quarters as complements of the outer ones, so each
    // overlapped pair adds to exactly 1.
    for (int j = 0; j < R / 2; ++j)
        w[N - R + j] = 1.0f - w[j];
    for (int k = R / 2; k < R; ++k)
        w[k] = 1.0f - w[k + N - R];
}

template <int RiseLength, int FrameLength> CodecWindow<RiseLength, FrameLength>::CodecWindow() {
    constexpr double kPi = 3.141592653589793;
    // Hann edges, double precision, rounded once; 1 between.
    for (int i = 0; i < N; ++i)
        analysis[i] = 1.0f;
    for (int i = 0; i < R; ++i) {
        const double x = ((i + 0.5) / R) * kPi;
        const float a = static_cast<float>(0.5 * (1.0 - std::cos(x)));
        analysis[i] = a;
        analysis[N - 1 - i] = a;
    }
    // The synthesis window turns the analysis window into W.
    productWindow(synthesis);
    for (int i = 0; i < N; ++i)
        synthesis[i] = synthesis[i] / analysis[i];
    // Reciprocals of the stored products (floored) and plain running sums in
    // index order.
    float sum = 0.0f;
    float squareSum = 0.0f;
    for (int i = 0; i < N; ++i) {
        const float p = analysis[i] * synthesis[i];
        inverseProduct[i] = 1.0f / (p > 1e-5f ? p : 1e-5f);
        const float q = analysis[i] * analysis[i];
        inverseAnalysisSquare[i] = 1.0f / (q > 1e-5f ? q : 1e-5f);
        sum += analysis[i];
        squareSum += q;
    }
    analysisSum = sum;
    analysisSquareSum = squareSum;
}

} // namespace codec
