#pragma once
// One period of the multiplex carriers, 4,096 points, read at the phase of
// the 19 kHz pilot in cycles: the pilot (sin 2 pi x), the stereo subcarrier
// (sin 4 pi x, cos 4 pi x) and the RDS subcarrier (sin 6 pi x, cos 6 pi x).
// Lookups interpolate linearly between neighbouring entries. The RDS stream
// encoder reads the pilot column at the phase of its bit clock.
//
// Built by its owner's constructor (double-precision sines rounded once);
// read-only afterwards, so any thread may read it.

#include <array>
#include <cstdint>

namespace codec {

class MpxOscillatorTable {
public:
    static constexpr int kPoints = 4096;
    /// Two entries beyond the period (copies of 0 and 1) spare the four-wide
    /// lookup its wrap-around.
    static constexpr int kEntries = kPoints + 2;

    MpxOscillatorTable();

    /// Column 0..3 (sin 2 pi x, sin 4 pi x, sin 6 pi x, cos 4 pi x) at `phase`
    /// in cycles, 0 <= phase <= 1. The entry after 4,095 is entry 0.
    float lookup(int column, float phase) const;
    /// The three sines, each interpolated as lookup() does.
    void lookupHarmonics(float phase, float& sin2, float& sin4, float& sin6) const;
    /// The four columns at once and cos 6 pi x; the neighbour of entry i is
    /// i + 1 without wrap-around (the spare entries keep it in range).
    std::array<float, 4> lookupAll(float phase, float& cos6Out) const;

    alignas(16) float entries[kEntries][4];
    float cos6[kEntries];
};

} // namespace codec
