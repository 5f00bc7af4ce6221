#pragma once
// The availability rules of group 6's stereo pages (the stereo overview,
// azimuth correction, stereo boost, stereo image, stereo delay, the L-R
// reverb with its equaliser and fake stereo): what each element needs to be
// available (the stereo master switch, its block's switch, the hear switch,
// the block size, the reverb type and equaliser mode, the processing
// quality). The shown and visible rules these pages share with every pass
// stay with the pages' own walks.
//
// Threads: runs where the availability pass runs, under ParSet::settingsLock;
// no allocation.

#include <cstdint>

class Param;
class ParSet;

namespace stereo_availability {

/// What the walk reads on its way: the switches (on and available, read
/// right after their own rule), the reverb type and equaliser mode.
struct Walk {
    bool hear = false;
    double blockSize = 0.0;
    bool allStereo = false;
    bool azimuth = false, phaseLimit = false, inversionFix = false;
    bool boost = false, image = false, side = false, delay = false, reverb = false;
    double reverbType = 0.0;
    bool reverbEqualizer = false, reverbParametric = false;
    std::int32_t page = -1; ///< the page the walk is on
};

/// Sets element `p`'s availability by its rule (an element of the pages
/// without one, a page, is left as it is) and notes what later rules read.
void apply(ParSet& set, Param* p, Walk& w);

} // namespace stereo_availability
