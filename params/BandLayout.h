#pragma once
// Band layout of the six band-split processing sections: the factory defaults
// of the per-band crossover frequencies (and, for the first section, RMS block
// sizes and limiter attack distortions) follow the band count.

#include <cstdint>

class ParSet;

/// Number of band-split sections (0 Multiband3, 1 microphone Multiband3,
/// 2 Multiband5, 3 Natural Dynamics, 4 NCME, 5 NCME bass).
inline constexpr int kBandSections = 6;

/// Recomputes the per-band defaults of `section` from its band count; with
/// `loadDefaults` the parameters go back to them (the frequencies unless
/// `keepFrequencies`). A section above 5 does nothing.
void spreadCrossovers(ParSet& set, unsigned section, bool loadDefaults, bool keepFrequencies);

/// spreadCrossovers for every section (the microphone section only while the
/// microphone chain exists), then restarts the instance's settling count.
void initBandLayout(ParSet& set, bool loadDefaults);

/// The settling restart on the instance's fields: while processing has not
/// started (count 1,920,001) nothing changes; otherwise the length becomes four
/// times the truncated rate (192,000 for a negative rate), limited to
/// 48,000 .. 1,920,000, and the count restarts at 0.
void restartSettling(float sampleRate, std::uint32_t& settlingLength, std::uint32_t& settlingCount);

/// The default centre frequencies of `section` for `bands` (1 .. 9) bands.
const float* defaultBandFrequencies(unsigned section, int bands);
