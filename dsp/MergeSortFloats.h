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

/// Leaves values[0..count - 1] exactly as mergeSortFloats(values, scratch,
/// 0, count - 1) leaves them, bit for bit, faster for long ranges: a radix
/// sort on the floats' bit patterns, which orders them as the comparison
/// does whenever no two different bit patterns compare equal. A range holding
/// a NaN, a -0.0, or a value other than 0.0 that compares equal to zero (a
/// denormal with denormals taken as zero) is merge sorted, since only that
/// sort says where those land. `scratch` (count floats) is overwritten and
/// does not hold the sorted range. Any thread; no allocation.
void sortFloats(float* values, float* scratch, std::int32_t count);

/// The float that mergeSortFloats(values, scratch, 0, count - 1) would leave
/// at position `k`, bit for bit (which of several equal values, such as -0.0
/// and 0.0, included), found by selection instead of a full sort: for a
/// block that reads one percentile of its values. `scratch` (count floats)
/// is overwritten; `values` is left as it was, except that a range holding a
/// NaN is sorted in place as mergeSortFloats sorts it (a NaN has no place in
/// an order, so only that sort says what lands at k).
/// `k` is clamped to the range; count < 1 returns 0. Any thread; no
/// allocation.
float sortedFloatAt(float* values, float* scratch, std::int32_t count, std::int32_t k);
