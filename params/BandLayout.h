#pragma once
// Band layout of the six band-split processing sections: the factory defaults
// of the per-band crossover frequencies (and, for the first section, RMS block
// sizes and limiter attack distortions) follow the band count.

class ParSet;

/// Number of band-split sections (0 Multiband3, 1 microphone Multiband3,
/// 2 Multiband5, 3 Natural Dynamics, 4 NCME, 5 NCME bass).
inline constexpr int kBandSections = 6;

/// Recomputes the per-band defaults of `section` from its band count; with
/// `loadDefaults` the parameters go back to them (the frequencies unless
/// `keepFrequencies`). A section above 5 does nothing.
void spreadCrossovers(ParSet& set, unsigned section, bool loadDefaults, bool keepFrequencies);

/// spreadCrossovers for every section (the microphone section only while the
/// microphone chain exists), then has the instance restart its start-up
/// period once it has started processing.
void initBandLayout(ParSet& set, bool loadDefaults);

/// The default centre frequencies of `section` for `bands` (1 .. 9) bands.
const float* defaultBandFrequencies(unsigned section, int bands);
