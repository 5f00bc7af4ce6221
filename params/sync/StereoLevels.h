#pragma once
// The operating levels of group 6's stereo pages (the stereo overview,
// azimuth correction, stereo boost, stereo image, stereo delay, the L-R
// reverb with its equaliser and fake stereo), as their rows give them.

#include <cstdint>

namespace stereo_levels {

/// The level element `id` of the stereo pages needs (100: none reaches
/// it); -1 for an element that is not on them. Any thread, no allocation.
int levelOf(std::int32_t id);

} // namespace stereo_levels
