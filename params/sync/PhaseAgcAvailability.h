#pragma once
// The availability rules of group 6 from the phase header to the post-AGC
// compressor's side chain: what each element needs to be available (its
// block's switch, the band counts, the AGC type, the hear switch, the other
// settings it works with). The shown and visible rules these pages share
// with every pass stay with the page rules (PhaseAgcStereoRows.cpp).
//
// Threads: runs where the availability pass runs, under ParSet::settingsLock;
// no allocation after the first call.

#include "params/Param.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Common;
class ParSet;

namespace phase_availability {

/// Sets `p`'s availability (Param::setAvailable), passing over the call
/// where it would change nothing: the availability stays, no solo gate
/// holds the element and no bypass affects it (the bypass state the call
/// refreshes is read only for the elements a bypass affects). Most elements
/// of a walk keep their availability, and the call is the walk's costliest
/// step for them.
inline void setAvailability(Param* p, bool available) {
    if (available == p->available && !p->bypassAffected &&
        (p->heardAway == nullptr || *p->heardAway == 0))
        return;
    p->setAvailable(available);
}

/// Where one position's availability comes from: its band family's rule,
/// its own, its run's (`run`, a code of this file's rules), or none (the
/// element keeps its availability); and what the walk notes of it for the
/// rules that follow (`capture`, a code of this file). Worked out once per
/// position.
struct PositionRule {
    enum Source : std::uint8_t { None, Family, Own, Run };
    Source source = None;
    std::uint8_t run = 0;
    std::uint8_t capture = 0;
};

/// What the walk reads on its way: the block switches (on and available,
/// read right after their own rule), the band counts and the AGC type.
struct Walk {
    bool hear = false;
    double blockSize = 0.0;
    bool rotatorOn = false;
    bool ncmeOn = false;
    int ncmeBands = 0;
    bool llbOn = false;
    bool llbLegacy = false;
    bool llbParametric = false;
    bool agcOn = false;
    int agcType = 0;
    int agc1Bands = 0;
    int agc2Bands = 0;
    bool agcGateInUse = false;
    bool agcParametric = false; ///< the AGC side chain in parametric mode
    bool agcPeqLegacy = false;  ///< the AGC side chain's legacy switch
    bool compressorOn = false;  ///< the post-AGC compressor, on and available
    int compressorType = 0;
    int detection = 0;          ///< the post-AGC compressor's detection type
};

/// The values read once at the start of the group's walk.
Walk start(ParSet& set, const Common& instance);

/// The rule of every position of the stretch, in its order (for the
/// group's table of steps, made when the set is built).
std::vector<PositionRule> positionRules(ParSet& set);

/// Sets element `p` at `position` its availability by its `rule` (an
/// element without one is left as it is) and notes what later rules read.
void apply(ParSet& set, Param* p, const phase_pages::Position& position, PositionRule rule,
           Walk& w);

} // namespace phase_availability

/// Makes group 6's table of steps by tree position for `set` (RuleTable.h),
/// checked against the builder's list: the set's constructor calls it, so
/// no pass allocates.
void preparePhaseAgcStereoSteps(ParSet& set);
