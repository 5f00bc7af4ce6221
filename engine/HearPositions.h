#pragma once
// Solo listening in the main chain: the blocks behind the heard one stand
// aside, so the output is what leaves the heard block.
//
// The hear record numbers the places of the chain 0 to 62 in processing
// order and names the first place whose switch is on (HearRecord::kNone when
// none is). A block at place X runs only while the heard place is X or later.
// Six blocks move between places; their place follows their placement
// setting in the chain's records (the places of kHearMoves). A block with no place (the bass boost at
// placement 0, the bass clipper at placement 2) is never set aside.

#include "engine/chain/ChainSettings.h"
#include "engine/chain/ChainSwitches.h"
#include "engine/settings/HearRecord.h"

#include <cstdint>

/// Switches off in `sw` every block whose place lies behind `heard` (a place
/// of the hear record, HearRecord::kNone or any value above 62: nothing is
/// set aside). Plain stores: runs at every block start on the audio side.
void setAsideBehindHeard(chain::ChainSwitches& sw, const chain::ChainSettings& s,
                         std::int32_t heard);

/// Places of the blocks that run without a chain switch of their own: the
/// dereverb (beside the FM hiss remover) and the bass exciter at the end of
/// the bass stages. Their stages ask standsAsideBehindHeard themselves.
inline constexpr int kDeReverbPlace = 5;
inline constexpr int kBassExciterPlace = 54;

/// True when a block at `place` lies behind the heard place in `sw` (the
/// rule setAsideBehindHeard applies to the switched blocks).
inline bool standsAsideBehindHeard(const chain::ChainSwitches& sw, int place) {
    return sw.heardPlace >= 0 && sw.heardPlace < HearRecord::kPositions && place > sw.heardPlace;
}
