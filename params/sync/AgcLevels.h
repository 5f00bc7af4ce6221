#pragma once
// The operating levels of the AGC pages (the AGC main page to the
// deprecated bass AGC): the level the visibility walk gives each element there.

#include <cstdint>

namespace agc_levels {

/// The operating level element `id` of the AGC pages needs (100: none
/// reaches it); an element of a current AGC band family is named by its
/// family's base id (`familyBase`, -1 for any other element).
int levelOf(std::int32_t id, std::int32_t familyBase);

} // namespace agc_levels
