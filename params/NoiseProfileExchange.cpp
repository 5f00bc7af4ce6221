/*
 * Carries noise profiles between the dehummer's shared state and the settings store, in both
 * directions. Saving copies both slots out through a scratch slot; loading stages just the slots
 * marked as changed and unmarks those that were accepted.
 */
#include "params/NoiseProfileExchange.h"

#include "dsp/Pnr.h"
#include "params/NoiseProfiles.h"

#include <algorithm>
#include <memory>

// The copies below move kBins values per array, so a size mismatch would overrun one side.
static_assert(NoiseProfile::kBins == PnrProfileSlot::kBins,
              "a stored profile holds every bin of a dehummer slot");

void collectNoiseProfiles(const PnrSharedState& state, NoiseProfileStore& store) {
    auto slot = std::make_unique<PnrProfileSlot>();
    for (int s = 0; s < 2; ++s) {
        state.copyProfile(s, *slot);
        NoiseProfile& p = store.profiles[s];
        p.blockSize = slot->length;
        p.overlap = slot->overlap;
        p.channels = slot->channels;
        p.sampleRate = slot->sampleRate;
        for (int c = 0; c < 2; ++c) {
            std::copy_n(slot->minimum[c], NoiseProfile::kBins, p.minimum[c]);
            std::copy_n(slot->average[c], NoiseProfile::kBins, p.average[c]);
            // The store keeps sigma in its signal field; stageLoadedNoiseProfiles maps it back, so
            // both places must change together.
            std::copy_n(slot->sigma[c], NoiseProfile::kBins, p.signal[c]);
        }
    }
    store.newValidData = state.ready.load(std::memory_order_relaxed) ? 1 : 0;
}

int stageLoadedNoiseProfiles(NoiseProfileStore& store, PnrSharedState& state) {
    int staged = 0;
    for (int s = 0; s < 2; ++s) {
        if (!store.profileChanged[s]) {
            continue;
        }
        const NoiseProfile& p = store.profiles[s];
        const float* minimum[2] = {p.minimum[0], p.minimum[1]};
        const float* average[2] = {p.average[0], p.average[1]};
        const float* sigma[2] = {p.signal[0], p.signal[1]};
        const int bins = p.channels > 0 ? p.storedBins() : 0;
        // A profile without channels or bins is staged with block size 0 and no bins.
        if (state.stageProfile(s, bins > 0 ? p.blockSize : 0, p.overlap, p.channels, p.sampleRate,
                               minimum, average, sigma, bins)) {
            // The mark goes only once the slot is accepted, so a refused one is tried again by the
            // next call. With two marked and one refused, the result is 1.
            store.profileChanged[s] = 0;
            ++staged;
        }
    }
    return staged;
}
