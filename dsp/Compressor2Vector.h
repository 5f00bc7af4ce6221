#pragma once
// The second-generation compressor's loops that have a 4-wide vector form
// beside their scalar form. The plain names pick the form from the
// process-wide vector flag (read once per call) and finish the tail of a
// vector run with the scalar form; the Scalar and Sse2 names are the forms
// themselves (the Sse2 forms handle whole groups of four only).
// Every form here gives the same floats as its scalar form.

namespace compressor2 {

/// Left/right to mid/side in place: mid = (l + r) x 0.5 replaces left,
/// side = (l - r) x (0.5 x sideFactor) replaces right.
void encodeMidSide(float* left, float* right, int frames, float sideFactor);
void encodeMidSideScalar(float* left, float* right, int frames, float sideFactor);
void encodeMidSideSse2(float* left, float* right, int frames, float sideFactor);

/// Side detector mixing: side = side x (1 - mix) + mid x (sideFactor x mix).
void mixSideDetector(float* side, const float* mid, int count, float mix, float sideFactor);
void mixSideDetectorScalar(float* side, const float* mid, int count, float mix, float sideFactor);
void mixSideDetectorSse2(float* side, const float* mid, int count, float mix, float sideFactor);

/// Mid/side back to left/right in place: left = mid + side x f,
/// right = mid - side x f.
void decodeMidSide(float* mid, float* side, int frames, float f);
void decodeMidSideScalar(float* mid, float* side, int frames, float f);
void decodeMidSideSse2(float* mid, float* side, int frames, float f);

} // namespace compressor2
