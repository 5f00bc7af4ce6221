#pragma once
// The control level a multiband gives one band's compressor, from the
// multiband's record alone.

struct Multiband3Settings;

/// Band `band`'s input gain in the multiband `s`: its tilt factor at the
/// band's crossover frequency times the record's drive and input gain
/// factor, the control level the band's engine copy runs with. Reads only
/// the record, so a reader on another thread than the multiband's needs
/// nothing the multiband writes.
float multibandBandDrive(const Multiband3Settings& s, int band);
