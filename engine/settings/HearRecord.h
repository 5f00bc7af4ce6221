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
    /// PARAM_NCME_BASS_after_mb1, PARAM_biyf_before_mb, PARAM_bassboost_before_mb,
    /// PARAM_BassClipper_Location, PARAM_BassKestris_place, PARAM_HE_place.
    std::int32_t placement[6] = {};
};

/// A block that moves between places: the place of its own hear switch (the
/// source), the entry of HearRecord::placement that says where it sits, and
/// the place it takes in the chain for each placement value (-1: none).
struct HearMove {
    std::int32_t source;
    std::int32_t placement;
    std::int32_t places[6];
};

inline constexpr HearMove kHearMoves[] = {
    {27, 0, {28, 40, -1, -1, -1, -1}}, // bass equaliser after the first multiband
    {30, 1, {31, 42, 50, -1, -1, -1}}, // bass enhancer
    {32, 1, {33, 43, 51, -1, -1, -1}}, // its sub-bass boost equaliser
    {45, 2, {-1, 46, 53, -1, -1, -1}}, // bass boost
    {56, 3, {61, 57, -1, -1, -1, -1}}, // bass clipper
    {15, 4, {16, 20, 29, 37, 41, 49}}, // immersive bass
    {35, 5, {36, 44, 52, -1, -1, -1}}, // highs exciter
};

/// The chain place of the movable block whose hear switch sits at `source`,
/// for placement value `placement`; -1 when that value gives it none.
constexpr int hearPlaceOf(int source, int placement) {
    for (const HearMove& m : kHearMoves)
        if (m.source == source)
            return placement >= 0 && placement < 6 ? m.places[placement] : -1;
    return -1;
}
