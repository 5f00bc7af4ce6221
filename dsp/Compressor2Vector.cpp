#include "dsp/Compressor2Vector.h"

#include "dsp/VectorPaths.h"

#include <emmintrin.h>

namespace compressor2 {

namespace {

/// Runs the vector form over the whole groups of four and the scalar form
/// over the rest, or the scalar form alone without the vector paths.
template <class Vector, class Scalar>
void chosen(int count, Vector&& vector, Scalar&& scalar) {
    if (count <= 0) {
        return;
    }
    if (vectorPaths()) {
        const int done = count & ~3;
        vector(done);
        scalar(done, count - done);
    } else {
        scalar(0, count);
    }
}

} // namespace

void encodeMidSideScalar(float* left, float* right, int frames, float sideFactor) {
    const float sideScale = 0.5f * sideFactor;
    for (int i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        left[i] = (l + r) * 0.5f;
        right[i] = (l - r) * sideScale;
    }
}

void encodeMidSideSse2(float* left, float* right, int frames, float sideFactor) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 sideScale = _mm_set1_ps(0.5f * sideFactor);
    for (int i = 0; i + 4 <= frames; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(left + i, _mm_mul_ps(_mm_add_ps(l, r), half));
        _mm_storeu_ps(right + i, _mm_mul_ps(_mm_sub_ps(l, r), sideScale));
    }
}

void encodeMidSide(float* left, float* right, int frames, float sideFactor) {
    chosen(
        frames, [&](int n) { encodeMidSideSse2(left, right, n, sideFactor); },
        [&](int from, int n) { encodeMidSideScalar(left + from, right + from, n, sideFactor); });
}

void mixSideDetectorScalar(float* side, const float* mid, int count, float mix, float sideFactor) {
    const float keep = 1.0f - mix;
    const float take = sideFactor * mix;
    for (int i = 0; i < count; ++i) {
        side[i] = side[i] * keep + mid[i] * take;
    }
}

void mixSideDetectorSse2(float* side, const float* mid, int count, float mix, float sideFactor) {
    const __m128 keep = _mm_set1_ps(1.0f - mix);
    const __m128 take = _mm_set1_ps(sideFactor * mix);
    for (int i = 0; i + 4 <= count; i += 4) {
        const __m128 s = _mm_mul_ps(_mm_loadu_ps(side + i), keep);
        _mm_storeu_ps(side + i, _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(mid + i), take)));
    }
}

void mixSideDetector(float* side, const float* mid, int count, float mix, float sideFactor) {
    chosen(
        count, [&](int n) { mixSideDetectorSse2(side, mid, n, mix, sideFactor); },
        [&](int from, int n) { mixSideDetectorScalar(side + from, mid + from, n, mix, sideFactor); });
}

void decodeMidSideScalar(float* mid, float* side, int frames, float f) {
    for (int i = 0; i < frames; ++i) {
        const float m = mid[i], s = side[i] * f;
        mid[i] = m + s;
        side[i] = m - s;
    }
}

void decodeMidSideSse2(float* mid, float* side, int frames, float f) {
    const __m128 scale = _mm_set1_ps(f);
    for (int i = 0; i + 4 <= frames; i += 4) {
        const __m128 m = _mm_loadu_ps(mid + i);
        const __m128 s = _mm_mul_ps(_mm_loadu_ps(side + i), scale);
        _mm_storeu_ps(mid + i, _mm_add_ps(m, s));
        _mm_storeu_ps(side + i, _mm_sub_ps(m, s));
    }
}

void decodeMidSide(float* mid, float* side, int frames, float f) {
    chosen(
        frames, [&](int n) { decodeMidSideSse2(mid, side, n, f); },
        [&](int from, int n) { decodeMidSideScalar(mid + from, side + from, n, f); });
}

} // namespace compressor2
