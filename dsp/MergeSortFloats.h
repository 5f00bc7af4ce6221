#pragma once
// Stable ascending sort of a range of floats with a caller's scratch array.
//
// The spectral blocks sort one frequency bin's history of magnitudes with it
// before reading percentiles (the dehummer, the FM hiss remover). It allocates
// nothing, so it runs on the audio threads.

#include <cstdint>

/// Sorts values[first..last] (both included) ascending, in place; the same
/// positions of `scratch` are overwritten and hold the sorted range too on
/// return. Nothing outside the range is read or written; last < first + 1
/// returns at once. Equal values keep their order (stable). The comparison is
/// a plain `>`, so a NaN is neither moved past nor ordered: it keeps a
/// position among the values it was merged with. Any thread; no allocation.
void mergeSortFloats(float* values, float* scratch, std::int32_t first, std::int32_t last);
