#pragma once
// Solo listening in the availability pass. While a hear switch is on, the
// main chain sets aside every block behind the heard place, so those blocks'
// settings can do nothing: the availability pass makes them unavailable, by
// the rule the chain uses (a block at place X runs while the heard place is
// X or later). The hear switches themselves stay with their own rules, so a
// later block can still be heard; the newer switch then wins.
//
// One table gives each block's stretch of the tree (from its first element
// to the next row's, or its group's end) and the hear place it sits at; a
// movable block's stretch takes the place of its own hear switch, and the
// place it sits at follows its placement in the hear record. Each element of
// a stretch points at its block's gate (Param::heardAway), so every group's
// own availability rule is gated without a word of its own.

#include "engine/settings/HearRecord.h"

#include <cstdint>
#include <span>

class Common;
class ParSet;

/// A row of the table: the stretch that starts at `first` (an identifier)
/// belongs to the block at hear place `key`; kNoBlock ends a stretch without
/// starting another.
struct HearBlock {
    static constexpr int kNoBlock = -1;
    const char* first;
    int key;
};

/// The table, in tree order.
std::span<const HearBlock> hearBlocks();

/// For every hear place: whether the block there stands aside for `heard`
/// (the first heard place; HearRecord::kNone: nothing is), with the movable
/// blocks' entries (their switches' places) at the place their placement in
/// `record` gives them; a block with no place never stands aside.
void placesBehindHeard(const HearRecord& record, std::int32_t heard,
                       std::uint8_t (&aside)[HearRecord::kPositions]);

/// The gates for the length of one availability pass: raised from the staged
/// hear record while the hear and difference buttons are enabled (as the
/// chain hears it), lowered again afterwards (to what an enclosing pass had
/// raised). Binds the tree's elements to their gates once per tree.
class HeardAwayScope {
public:
    HeardAwayScope(ParSet& set, const Common& instance);
    ~HeardAwayScope();
    HeardAwayScope(const HeardAwayScope&) = delete;
    HeardAwayScope& operator=(const HeardAwayScope&) = delete;

private:
    std::uint8_t* gates_;
    std::uint8_t saved_[HearRecord::kPositions];
};
