#pragma once
// The hear (solo listening) record of the processing settings: one flag per
// hear position, the per-placement copies of the movable blocks' flags and
// the placements they follow.

#include <cstdint>

/// The hear record of the processing settings. The synchronisation passes
/// write it in the staged settings; the processing reads the published copy.
struct HearRecord {
    static constexpr int kPositions = 63;
    static constexpr int kNone = 99;
    std::uint8_t flags[kPositions] = {};
    std::int32_t firstActive = kNone;
    std::int32_t lastSelected = kNone;
    std::uint8_t enabled = 1;
    /// PARAM_NCME_BASS_after_mb1, PARAM_biyf_before_mb, PARAM_bassboost_before_mb,
    /// PARAM_BassClipper_Location, PARAM_BassKestris_place, PARAM_HE_place.
    std::int32_t placement[6] = {};
};
