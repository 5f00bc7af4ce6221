#pragma once
// The operating levels of the AGC pages (the AGC main page to the Power
// Bass page): the level the visibility walk gives each element there.

#include <cstdint>

namespace agc_levels {

/// The operating level element `id` of the AGC pages needs (100: none
/// reaches it); an element of a current AGC band family is named by its
/// family's base id (`familyBase`, -1 for any other element).
int levelOf(std::int32_t id, std::int32_t familyBase);

/// Whether `id` is the first element the walk steps over again (the bass
/// AGC page, whose levels come with the pages after it).
bool stepsOverFrom(std::int32_t id);

} // namespace agc_levels
