#pragma once
// The lookup tables of the signal displays, shared by the window's renderers
// and the web interface's display encoders so that both draw the same
// colours: 111 colour ramps of 256 ARGB words, a logarithmic curve of 128
// floats (with the two constants that continue it), the 2 x 2 splat weights
// of a point at 1/8-pixel offsets, and the persistence decay table.
//
// The fill functions run once per window (or once per process for the web);
// readers only look values up. None of them allocates.

#include <cstdint>

namespace displaytables {

inline constexpr int kRampCount = 111;
inline constexpr int kRampLength = 256;

/// The ramps of the waveform family, by their role.
inline constexpr int kTraceRamp = 105;             // black, dark blue, bright cyan; opaque
inline constexpr int kHighlightRamp = 106;         // red; opaque
inline constexpr int kDimRamp = 107;               // dark orange; alpha 0
inline constexpr int kWeightedTraceRamp = 108;     // the trace with alpha i - 1
inline constexpr int kWeightedHighlightRamp = 109; // the highlight with alpha i
inline constexpr int kSpectrumFillRamp = 110;      // the multiplex outline; alpha 0

using RampTable = std::uint32_t[kRampCount][kRampLength];
using SplatTable = std::uint8_t[8][8][4];

/// Curve entry k = log10(max((k / 128)^2, 1e-8)) / 4.5; `constants` (which
/// must follow the curve in memory for readers that interpolate to entry
/// 129) receive 0 and 0.0015021069, the curve's values at 128 and 129.
void fillLogCurve(float (&curve)[128], float (&constants)[2]);

/// Entry [phase y][phase x] holds the bytes of the top-left, top-right,
/// bottom-left and bottom-right pixel: the bilinear weights w scaled by
/// 224 / max(w)^0.75 and capped at 207, so the brightest pixel of a point on
/// a pixel corner gets 207 and of a point between four pixels 158.
void fillSplat(SplatTable& splat);

/// Fills all 111 ramps; `ramps` must be zero on entry.
void fillRamps(RampTable& ramps);

/// The persistence decay: a map byte v becomes kDecay[v] once per frame.
/// Low values fade by about one step per frame, bright ones drop towards 120
/// at once, and 255 (never stored) becomes 0.
extern const std::uint8_t kDecay[256];

} // namespace displaytables
