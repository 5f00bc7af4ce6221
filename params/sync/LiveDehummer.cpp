/*
 * Finds the dehummer record that counts for one role and writes its training flag. The reader and
 * the setter share one selector between the microphone's and the main input's record.
 */
#include "params/sync/LiveDehummer.h"

#include "dsp/Pnr.h"
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"

#include <atomic>
#include <cstdint>

namespace {

// Called with both record types, so ProcessingSettings must stay usable as a ChainSettings.
PnrSharedState& roleOf(chain::ChainSettings& s, bool microphone) {
    return microphone ? s.micPnr : s.pnr;
}

} // namespace

PnrSharedState* liveDehummer(Common* instance, bool microphone) {
    if (instance == nullptr)
        return nullptr;
    if (instance->chainSettings != nullptr)
        return &roleOf(*instance->chainSettings, microphone);
    return instance->processingSettings != nullptr
               ? &roleOf(*instance->processingSettings, microphone)
               : nullptr;
}

void setDehummerTraining(Common* instance, bool microphone, bool on) {
    if (instance == nullptr)
        return;
    const std::uint8_t v = on ? 1 : 0;
    if (PnrSharedState* d = liveDehummer(instance, microphone))
        d->training.store(v, std::memory_order_relaxed);
    // Handled apart from the first store, so this chain follows even when no main record was
    // found.
    if (instance->secondChainSettings != nullptr)
        roleOf(*instance->secondChainSettings, microphone).training.store(v, std::memory_order_relaxed);
}
