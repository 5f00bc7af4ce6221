#pragma once
// The dehummer state the settings passes read and whose training flag they
// set. A dehummer's flags (training, profile ready, restart requests) belong
// to the blocks: the chains' blocks write them into the records they run on,
// and a new version of the settings records copies only the settings
// between versions. So the passes look at the main chain's records, not at
// the staged settings, whose flags no block ever sees.

class Common;
struct PnrSharedState;

/// The dehummer state of the main input (`microphone` false) or of the
/// microphone chain: the main chain's records, or the staged settings before
/// the instance has its chain records; null without an instance. Settings
/// side.
PnrSharedState* liveDehummer(Common* instance, bool microphone);

/// Starts or stops training on every chain's dehummer of that role (the main
/// chain's and the low-latency chain's). Settings side.
void setDehummerTraining(Common* instance, bool microphone, bool on);
