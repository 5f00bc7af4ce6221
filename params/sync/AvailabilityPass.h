#pragma once
// The availability pass: for every element of the tree, whether it can act in
// the current processing state (an unavailable element stays on its page,
// drawn inactive). It runs after every change and in every frame, walking
// ParSet::ordered() with the group walk of the other passes; pages get no
// call. A rule reads other parameters by id, as "available and on" unless it
// says otherwise; parameters the tree lacks (left out under a start-up
// condition) read as off.

#include "params/sync/ParamCursor.h"

class Common;
class ParSet;

/// The whole pass: the root and overview, then the nine groups in order.
/// While a hear switch is on, the settings of the blocks the chain sets
/// aside behind the heard one are unavailable (params/sync/HearPlaces.h).
void updateAvailability(ParSet& set, Common& instance);

void updateAvailabilityConfiguration(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityInputOutput(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor);
void updateAvailabilityButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor);

/// The shortest span a wave display must show to be available (seconds;
/// the minimum span of a wave is 0.0025, so a wave at its minimum is not).
inline constexpr float kWaveSpanThreshold = 0.0025025f;
