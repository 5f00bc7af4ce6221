#pragma once
// Between the settings files' noise-profile store and the dehummer's shared
// state: what a save writes and what a load hands to the blocks.

struct NoiseProfileStore;
struct PnrSharedState;

/// Copies both profile slots of `state` (a staged profile not adopted yet
/// included) into `store`, with its new-valid-data flag set while a profile
/// is ready. Settings side, under the settings lock.
void collectNoiseProfiles(const PnrSharedState& state, NoiseProfileStore& store);

/// Stages every profile a load has marked changed in `store` into `state`
/// (the slot's block adopts it at its next block, without analysing) and
/// clears the marks. Returns the number of slots staged. Settings side,
/// under the settings lock; never called from the audio threads.
int stageLoadedNoiseProfiles(NoiseProfileStore& store, PnrSharedState& state);
