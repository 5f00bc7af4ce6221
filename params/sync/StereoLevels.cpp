/*
 * Finds an element's level by searching the stereo pages' definition rows one after another,
 * keeping no table of its own.
 */
#include "params/sync/StereoLevels.h"

#include "params/definitions/StereoDelayDefinitions.h"
#include "params/definitions/StereoPagesDefinitions.h"
#include "params/definitions/StereoReverbDefinitions.h"

namespace stereo_levels {

int levelOf(std::int32_t id) {
    // The first matching row decides, should an id occur twice.
    for (const auto rows : {stereo_pages::rows(), stereo_delay::rows(), stereo_reverb::rows(),
                            stereo_delay::fakeRows()})
        for (const DefinitionRow& row : rows)
            if (row.id == id)
                return row.level;
    return -1;
}

} // namespace stereo_levels
