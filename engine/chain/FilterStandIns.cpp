/*
 * Supplies a frame's sample count by reading its length field.
 */
#include "engine/chain/FilterStandIns.h"

#include "dsp/OverlapFrame.h"

#include <algorithm>

namespace chain {

int Emphasis::frameLength(const OverlapFrame& frame) {
    return frame.length;
}

} // namespace chain
